#include "kit/application.h"

#include "kit/errorbox.h"

#include <cstdio>

void chooseEventDispatcher()
{
    qputenv("QT_NO_GLIB", "1");
}

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // No display name: the window system would add it to every caption. The standard error box
    // names the program itself.
    setApplicationName(QString::fromLatin1(kApplicationTitle));
    // Only closing the main window ends the program.
    setQuitOnLastWindowClosed(false);
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportException(std::current_exception());
        return false;
    }
}

void TApplication::reportException(const std::exception_ptr &error) noexcept
{
    try {
        showErrorBox(exceptionMessage(error));
    } catch (...) {
        std::fputs("valdor: an error could not be shown\n", stderr);
    }
}
