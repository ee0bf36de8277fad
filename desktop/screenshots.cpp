// Writes a picture of each of the seven windows into a folder, as PNG files:
//   valdor_screenshots <folder>
// The windows are those of the program as it starts, with its built-in settings; the viewer shows
// an order saved by the save window into a temporary folder. tools/screenshots runs it offscreen.

#include "app/formularz2.h"
#include "app/registry.h"
#include "app/valdor.h"
#include "app/wybor.h"
#include "kit/application.h"
#include "kit/windowlook.h"
#include "mail/wyslij.h"
#include "order/formularz1.h"
#include "orderfile/zapisz.h"
#include "orderfile/zawartosc.h"
#include "settings_builtin.h"

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <cstdio>

namespace {

// The folder the save window shows in the picture: the saved order itself goes to a temporary one.
constexpr char kShownFolder[] = "/home/klient";

bool shoot(QWidget *window, const QString &path)
{
    showWindow(window);
    QCoreApplication::processEvents(); // the first-show sizing of labels and frame
    return window->grab().toImage().save(path, "PNG", 0); // 0: smallest file
}

} // namespace

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTemporaryDir orders;
    if (args.size() != 2 || !QDir().mkpath(args[1]) || !orders.isValid()) {
        std::fprintf(stderr, "usage: valdor_screenshots <folder>\n");
        return 2;
    }
    const QDir out(args[1]);
    Registry registry(builtInSettings());
    registry.createWindows();

    auto *folder = registry.Form4->findChild<QLineEdit *>(QStringLiteral("Edit1"));
    folder->setText(orders.path());
    registry.Form4->findChild<QToolButton *>(QStringLiteral("SpeedButton1"))->click();
    registry.Form6->OpenViewer();
    folder->setText(QString::fromLatin1(kShownFolder));

    const std::pair<QWidget *, const char *> shots[] = {
        {registry.Form1, "main-window"}, {registry.Form2, "chooser"},   {registry.Form3, "order-form"},
        {registry.Form4, "save-window"}, {registry.Form5, "notice"},    {registry.Form6, "viewer"},
        {registry.Form7, "send-window"},
    };
    for (const auto &[window, name] : shots) {
        const QString path = out.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
        if (!shoot(window, path)) {
            std::fprintf(stderr, "valdor_screenshots: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
