#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QWidget>
#include <cstdio>
#include <ctime>

// Prints the monotonic clock in nanoseconds: the runner subtracts the moment it started the
// process (the same clock) to get the time from process start to this point.
inline void printMonotonicNow(const char *label)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("%s %lld\n", label, (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
}

// The process's peak resident memory so far (VmHWM), in KiB; 0 when the system does not say.
inline long long peakMemoryKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Calls `then` once the window has been painted and the event loop is about to sleep with
// nothing left to do: what the user sees as "the window is up". A zero timer would fire before
// the first paint, which under a real display server waits for the window to be exposed.
template <class Then>
void whenPaintedAndIdle(QWidget *window, Then then)
{
    struct Watch : QObject {
        Then then;
        bool painted = false;
        explicit Watch(Then t) : then(std::move(t)) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                painted = true;
            return false;
        }
    };
    auto *watch = new Watch(std::move(then));
    watch->setParent(window);
    window->installEventFilter(watch);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, watch, [watch] {
        if (!watch->painted)
            return;
        // Once only, also when `then` runs event loops of its own.
        QObject::disconnect(QAbstractEventDispatcher::instance(), nullptr, watch, nullptr);
        watch->parent()->removeEventFilter(watch);
        Then then = std::move(watch->then);
        watch->deleteLater(); // `then` may run an event loop that deletes the watch
        then();
    });
}

// Prints when the window is painted and idle, with the peak memory then, and quits.
inline void reportStartUp(QWidget *window)
{
    whenPaintedAndIdle(window, [] {
        printMonotonicNow("idle");
        std::printf("peak %lld\n", peakMemoryKiB());
        std::fflush(stdout);
        QCoreApplication::quit();
    });
}
