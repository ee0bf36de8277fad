#include "kit/endsignals.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A signal handler may only write to a descriptor; the event loop reads the other end.
int endPipe[2] = {-1, -1};
QPointer<QWidget> closedWindow;

void endRequested(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(endPipe[0], &byte, 1);
}

} // namespace

void closeOnEndSignals(QWidget *mainWindow)
{
    closedWindow = mainWindow;
    if (endPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, endPipe) != 0)
        return; // the program still ends on the signal, as it would without this
    auto *notifier = new QSocketNotifier(endPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(endPipe[1], bytes, sizeof bytes) > 0) {
        }
        if (closedWindow)
            closedWindow->close();
    });
    struct sigaction action {};
    action.sa_handler = endRequested;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(signal, &action, nullptr);
}
