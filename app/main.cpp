#include "app/registry.h"
#include "app/valdor.h"
#include "kit/application.h"
#include "kit/language.h"
#include "settings_builtin.h"

#include <cstdio>

int main(int argc, char **argv)
{
    chooseEventDispatcher();
    TApplication app(argc, argv);
    // Before any window or text is made, so that all of them come in the build's language.
    if (!installLanguage(QString::fromLatin1(kBuiltInUiLanguage)))
        std::fputs("valdor: a translation is missing; texts stay in their original words\n", stderr);
    // Lets the desktop match the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(VALDOR_APP_ID));
    Registry registry(builtInSettings());
    registry.createWindows();
    registry.Form1->show();
    return app.exec();
}
