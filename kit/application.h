#pragma once

#include <QApplication>
#include <exception>
#include <utility>

inline constexpr char kApplicationTitle[] = "Valdor";

// Every line a send shows costs one pass of the event loop, and Qt's own event dispatcher makes a
// pass several times cheaper than the GLib one it takes by default. Call before the application
// object is made; the tests run with the same dispatcher.
void chooseEventDispatcher();

// The application object: the last guard against an exception that escapes an event handler.
class TApplication : public QApplication {
public:
    TApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // Shows the error in the standard error box; the program goes on.
    static void reportException(const std::exception_ptr &error) noexcept;
};

// Runs one event handler: whatever it throws is reported and the program goes on with the state
// that the handler left. Handlers never let an exception unwind through the toolkit.
template <class Handler>
void runHandler(Handler &&handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        TApplication::reportException(std::current_exception());
    }
}

// Connects a control's signal to a handler of its window, guarded by runHandler.
template <class Sender, class Signal, class Window>
void onEvent(Sender *sender, Signal signal, Window *window, void (Window::*handler)())
{
    QObject::connect(sender, signal, window, [window, handler] { runHandler([&] { (window->*handler)(); }); });
}
