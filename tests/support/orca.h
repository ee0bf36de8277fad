#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// The screen reader itself for tests: Orca on the AT-SPI bus of the test (run the test inside
// own-display and own-a11y-bus), with speech and braille off and its settings in a folder of its
// own. What it would speak is read from its debug log, where Orca writes every utterance whether
// a voice speaks it or not.
class Orca {
public:
    Orca();
    ~Orca();

    // Starts Orca and waits until it listens on the bus; false with the reason in error(), also
    // where Orca is not installed.
    bool start();
    QString error() const { return m_error; }

    // Where Orca's log ends now: what it does later is logged from here on.
    qsizetype logEnd() const { return logText().size(); }
    // What Orca has spoken from `from` in its log on, one utterance a line, oldest first.
    QStringList spoken(qsizetype from = 0) const;
    // Where Orca had the keyboard's place after each event it handled from `from` on, as it names
    // objects: "[text | Twój adres e-mail]".
    QStringList foci(qsizetype from = 0) const;

private:
    QString logText() const;

    QTemporaryDir m_home;
    QProcess m_process;
    QString m_error;
};
