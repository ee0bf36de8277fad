#pragma once

#include <QObject>
#include <QStringList>

class QProcess;
class QTimer;

// A program of the desktop (xdg-email, xdg-open), started without a shell and watched without
// holding the window. It failed when it could not start, crashed or ended with a status other
// than 0 (xdg-utils' "no method available" is 3); one that has not failed within kHandOverMs has
// taken over (a mail program stays open while the customer writes), which is no failure. What it
// says goes to the program's standard error, never into a window. A program still running when
// its watch ends goes on by itself, and outlives this object.
class TDesktopProgram : public QObject {
    Q_OBJECT
public:
    static constexpr int kHandOverMs = 10000;

    // `name` names this object and its hand-over timer (name + "HandOver").
    TDesktopProgram(const QString &name, QObject *parent);
    ~TDesktopProgram() override;

    // Starts `program` (a full path) with `arguments`; Ended follows once. Does nothing while an
    // earlier start is still watched.
    void Start(const QString &program, const QStringList &arguments);
    bool Watching() const { return m_watched != nullptr; }

signals:
    void Started(); // the program runs
    void Ended(bool failed);

private:
    void end(bool failed);

    QProcess *m_watched = nullptr;
    QTimer *m_handOver;
};
