// The program's real start-up: all seven windows, the main window shown; reports when the event
// loop is idle for the first time, then quits.
#include "app/registry.h"
#include "app/valdor.h"
#include "kit/application.h"
#include "probe.h"
#include "settings_builtin.h"

#include <QTimer>

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    Registry registry(builtInSettings());
    registry.createWindows();
    registry.Form1->show();
    QTimer::singleShot(0, &app, [] {
        printMonotonicNow("idle");
        QCoreApplication::quit();
    });
    return app.exec();
}
