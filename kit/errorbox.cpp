/*
 * Turns a caught exception into text and shows it in a modal box, blocking until the user closes
 * it.
 */
#include "kit/errorbox.h"

#include "core/errors.h"
#include "kit/application.h"

#include <QCoreApplication>
#include <QMessageBox>

QString errorBoxText(const QString &message)
{
    // "Disk full" gains a full stop; "Really?" does too, since "?" sorts after ".".
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

QString exceptionMessage(const std::exception_ptr &error)
{
    // Rethrowing is how the stored exception's type is recovered; the pointer must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QCoreApplication::translate("ErrorBox", "Unknown error");
    }
}

void showErrorBox(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle),
                    errorBoxText(message), QMessageBox::Ok);
    box.exec();
}
