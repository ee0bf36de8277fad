// The program's real start-up: all seven windows, the main window shown; reports when the main
// window is painted and the event loop idle, then quits.
#include "app/registry.h"
#include "app/valdor.h"
#include "kit/application.h"
#include "probe.h"
#include "settings_builtin.h"

int main(int argc, char **argv)
{
    chooseEventDispatcher();
    TApplication app(argc, argv);
    Registry registry(builtInSettings());
    registry.createWindows();
    registry.Form1->show();
    reportStartUp(registry.Form1);
    return app.exec();
}
