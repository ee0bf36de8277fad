// The send window of the program: made by the mail part, loaded at the first need.
#include "app/sendwindow.h"

#include "core/errors.h"

#include <QCoreApplication>
#include <QLibrary>

namespace {

struct MailPart {
    MakeSendWindowFunction *make = nullptr;
    AbortSendFunction *abort = nullptr;
    OnOrderSentFunction *onSent = nullptr;
    QString error; // why it could not be loaded
};

// Installed, the module stands in a folder of the program's own under the library folder; in
// the build tree, beside the program. Once loaded it stays until the program ends.
const MailPart &mailPart()
{
    static const MailPart part = [] {
        const QString folder = QCoreApplication::applicationDirPath();
        MailPart found;
        for (const QString &path : {folder + QStringLiteral("/" VALDOR_MAILPART_FOLDER "/" VALDOR_MAILPART_FILE),
                                    folder + QStringLiteral("/" VALDOR_MAILPART_FILE)}) {
            QLibrary library(path);
            found.make = reinterpret_cast<MakeSendWindowFunction *>(library.resolve(kMakeSendWindowName));
            found.abort = reinterpret_cast<AbortSendFunction *>(library.resolve(kAbortSendName));
            found.onSent = reinterpret_cast<OnOrderSentFunction *>(library.resolve(kOnOrderSentName));
            if (found.make && found.abort && found.onSent)
                return found;
            if (found.error.isEmpty())
                found.error = library.errorString(); // the installed place's reason tells most
        }
        found.make = nullptr;
        return found;
    }();
    if (!part.make)
        throw AppError(QCoreApplication::translate("SendWindow", "Can't load the mail part of the program: ") + part.error);
    return part;
}

} // namespace

TForm7 *makeSendWindow(const Settings &settings, std::function<QString()> orderFilePath,
                      std::function<QString()> customerAddress)
{
    return mailPart().make(settings, std::move(orderFilePath), std::move(customerAddress));
}

void abortSend(TForm7 *window)
{
    mailPart().abort(window);
}

void onOrderSent(TForm7 *window, QObject *context, std::function<void()> handler)
{
    mailPart().onSent(window, context, std::move(handler));
}
