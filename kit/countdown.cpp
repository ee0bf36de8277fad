/*
 * Blocks the caller in a nested event loop while a label counts down, so timers and sockets are
 * still served. WaitFor turns steps into a deadline for WaitUntil, which calls RunFor until the
 * condition holds or time is up; RunFor and Run both rely on count, which runs the loop. While it
 * runs, the label filters the whole application's events and m_loop is set, which is how Stop and
 * Settle recognise a running count.
 */
#include "kit/countdown.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <limits>

TCountdown::TCountdown(QWidget *parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
}

// "  12 s" gives 12; "abc", "0" and a number too large for int all give kDefaultCount.
int TCountdown::StartCount(const QString &caption)
{
    qsizetype i = 0;
    while (i < caption.size() && caption[i] == u' ')
        ++i;
    qsizetype end = i;
    while (end < caption.size() && caption[end].isDigit() && caption[end].unicode() < 128)
        ++end;
    bool ok = false;
    const int count = caption.mid(i, end - i).toInt(&ok);
    return ok && count > 0 ? count : kDefaultCount;
}

bool TCountdown::Run()
{
    return count(StartCount(text()));
}

bool TCountdown::count(int start)
{
    // With start 3 the captions go 3, 2, 1, 0, and the count runs out on the third tick.
    int left = start;
    setText(QString::number(left));

    QEventLoop loop;
    bool ranOut = false;
    QTimer step;
    step.setInterval(m_interval);
    connect(&step, &QTimer::timeout, this, [&] {
        setText(QString::number(--left));
        if (left <= 0) {
            ranOut = true;
            loop.quit();
        }
    });

    m_loop = &loop;
    qApp->installEventFilter(this);
    step.start();
    loop.exec();
    step.stop();
    qApp->removeEventFilter(this);
    // The loop is a local object, so the pointer must not outlive this call.
    m_loop = nullptr;

    // Called only after the filter and m_loop are cleared, so the handler gets normal input again.
    if (ranOut && OnTimeout)
        OnTimeout();
    return !ranOut;
}

bool TCountdown::RunFor(int seconds)
{
    setText(QString::number(seconds));
    // Being local, this timer dies with the call, so a count stopped early leaves no late show()
    // behind.
    QTimer showing;
    showing.setSingleShot(true);
    connect(&showing, &QTimer::timeout, this, &QWidget::show);
    showing.start(kShowAfterMilliseconds);
    const bool stopped = count(seconds);
    hide();
    return stopped;
}

void TCountdown::Stop()
{
    if (m_loop)
        m_loop->quit();
}

bool TCountdown::WaitFor(const std::function<bool()> &done, int steps)
{
    return WaitUntil(DeadlineAfter(steps), done);
}

bool TCountdown::WaitUntil(const QDeadlineTimer &deadline, const std::function<bool()> &done)
{
    const int interval = qMax(1, m_interval);
    // Stop() only wakes the wait; the condition decides whether it is over.
    while (!done()) {
        // Negative means the deadline never passes. Otherwise the division rounds up: 2500 ms at
        // an interval of 1000 gives 3 steps, and 1 ms still gives one.
        const qint64 left = deadline.remainingTime();
        if (left == 0) {
            if (OnTimeout)
                OnTimeout();
            return false;
        }
        // A deadline that never passes counts down from the longest caption there is.
        const qint64 steps = left < 0 ? std::numeric_limits<int>::max() : (left + interval - 1) / interval;
        if (!RunFor(int(qMin<qint64>(steps, std::numeric_limits<int>::max()))))
            return done(); // ran out: OnTimeout has fired
    }
    return true;
}

QDeadlineTimer TCountdown::DeadlineAfter(int steps) const
{
    return QDeadlineTimer(qint64(steps) * qMax(1, m_interval));
}

void TCountdown::Settle()
{
    // Installing and removing the filter here would strip it from the running wait.
    if (Running()) {
        QCoreApplication::processEvents(); // the running wait's filter is in place
        return;
    }
    qApp->installEventFilter(this);
    QCoreApplication::processEvents();
    qApp->removeEventFilter(this);
}

void TCountdown::LetThrough(QWidget *control)
{
    // Held as a QPointer, so a control destroyed later reads as null and is skipped.
    m_passingControls << control;
}

void TCountdown::LetThrough(QKeySequence::StandardKey key)
{
    m_passingKeys << key;
}

// Expects a key press or a mouse press; the casts depend on it.
bool TCountdown::letsThrough(QObject *watched, QEvent *event) const
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        return std::any_of(m_passingKeys.begin(), m_passingKeys.end(),
                           [key](QKeySequence::StandardKey passing) { return key->matches(passing); });
    }
    // A press from the window system reaches the window first, and only then the control under it.
    const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
    return std::any_of(m_passingControls.begin(), m_passingControls.end(), [watched, at](const QPointer<QWidget> &control) {
        if (!control)
            return false;
        if (control == watched)
            return true;
        // When the window's handle is the receiver, the position is in window coordinates and is
        // mapped into the control before the hit test.
        QWidget *window = control->window();
        return window->windowHandle() == watched && control->rect().contains(control->mapFrom(window, at));
    });
}

bool TCountdown::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
        if ((button != Qt::LeftButton && button != Qt::RightButton) || letsThrough(watched, event))
            break;
        QApplication::beep();
        // Returning true consumes the event, so its receiver never sees it.
        return true;
    }
    case QEvent::KeyPress:
        if (letsThrough(watched, event))
            break;
        QApplication::beep();
        return true;
    case QEvent::Shortcut: // a key with Alt that names a control arrives as a shortcut
        QApplication::beep();
        return true;
    default:
        break;
    }
    return QLabel::eventFilter(watched, event);
}
