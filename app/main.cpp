#include "app/registry.h"
#include "app/valdor.h"
#include "kit/application.h"
#include "settings_builtin.h"

int main(int argc, char **argv)
{
    chooseEventDispatcher();
    TApplication app(argc, argv);
    // Lets the desktop match the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(VALDOR_APP_ID));
    Registry registry(builtInSettings());
    registry.createWindows();
    registry.Form1->show();
    return app.exec();
}
