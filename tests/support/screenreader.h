#pragma once

#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>

// A screen reader's ears for tests: screenreader.py on the AT-SPI bus of the test (run the test
// inside own-display and own-a11y-bus), out of the process as a reader is. It keeps, in order,
// what the bus tells of objects becoming showing or hidden and of the keyboard's moves. What it
// hears comes while the test processes events (the reader asks the program back over the bus).
class ScreenReader : public QObject {
    Q_OBJECT
public:
    struct Heard {
        QString event; // the AT-SPI event, e.g. "object:state-changed:showing"
        int detail1 = 0; // for a state: 1 set, 0 cleared
        QString role;  // the object's role as a reader names it, e.g. "alert"
        QString name;
    };

    ScreenReader();
    ~ScreenReader() override;

    // Starts listening and waits until the bus has taken the reader; false with the reason in error().
    bool start();
    QString error() const { return m_error; }

    const QList<Heard> &heard() const { return m_heard; }
    // The first event from `from` on that shows an object (detail1 1) of one of `roles` named
    // `name`, or -1.
    qsizetype findShown(qsizetype from, const QStringList &roles, const QString &name) const;
    // The first event from `from` on in which an object takes the keyboard, or -1.
    qsizetype findFocus(qsizetype from) const;
    static bool isFocus(const Heard &heard);

private:
    void read();

    QProcess m_process;
    QList<Heard> m_heard;
    bool m_ready = false;
    QString m_error;
};
