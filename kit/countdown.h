#pragma once

#include <QDeadlineTimer>
#include <QKeySequence>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <functional>

class QEventLoop;

// A label that counts seconds down from its caption while the program waits for the network.
// Run() processes window messages meanwhile (a nested event loop), so socket events and
// repainting go on, but the user's mouse presses and key presses are discarded with a beep:
// the waiting operation must not be started again from under itself. Stop() ends a wait at
// once, so a wait never lasts longer than the thing it waits for.
class TCountdown : public QLabel {
    Q_OBJECT
public:
    // A caption that gives no start count above 0 counts this many.
    static constexpr int kDefaultCount = 15;
    // One frame of a 60 Hz screen: a shorter wait could not be seen anyway.
    static constexpr int kShowAfterMilliseconds = 16;

    explicit TCountdown(QWidget *parent = nullptr);

    int Interval() const { return m_interval; }
    void SetInterval(int milliseconds) { m_interval = milliseconds; }

    // Fired when the count has run out, after the control has stopped counting.
    std::function<void()> OnTimeout;

    // Counts down from the number in the caption. True when stopped, false when the count ran out.
    bool Run();
    // Runs the control with `seconds` as its caption, shown while it runs and hidden again. A
    // wait that ends within kShowAfterMilliseconds is never drawn: on a fast network every
    // reply line would otherwise flash the control and cost two paints of the window.
    bool RunFor(int seconds);
    // Ends a running count at once; does nothing when not counting. Wakes a WaitFor, which then
    // looks at what it waits for again.
    void Stop();

    // The one wait of a mail session: counts `steps` down (shown as RunFor shows them) until
    // `done` holds, looking at it again whenever Stop() wakes the wait. True when `done` holds;
    // false when the steps ran out (OnTimeout fired). User input is discarded meanwhile, but for
    // what LetThrough names.
    bool WaitFor(const std::function<bool()> &done, int steps);
    // The same wait up to `deadline`: the steps shown are what is left of it. The one place where
    // a span of time becomes the countdown's steps.
    bool WaitUntil(const QDeadlineTimer &deadline, const std::function<bool()> &done);
    // The moment `steps` of this countdown from now.
    QDeadlineTimer DeadlineAfter(int steps) const;

    // Lets in the input that is already waiting, as a wait does (all but what LetThrough names is
    // discarded), without waiting for more: what the user did while an operation ran counts as
    // done while it ran, also when the operation ended before its events were handled.
    void Settle();

    // The ways to stop what is waited for: presses on `control` (a cancel button) and the key
    // `key` still reach the window during a wait. Everything else is discarded as before.
    void LetThrough(QWidget *control);
    void LetThrough(QKeySequence::StandardKey key);
    bool Running() const { return m_loop != nullptr; }

    // The start count a caption gives: its leading digits after blanks, or kDefaultCount.
    static int StartCount(const QString &caption);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool count(int start);
    bool letsThrough(QObject *watched, QEvent *event) const;

    int m_interval = 1000;
    QEventLoop *m_loop = nullptr;
    QList<QPointer<QWidget>> m_passingControls;
    QList<QKeySequence::StandardKey> m_passingKeys;
};
