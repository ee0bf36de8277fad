// One message sent by the send window's component to a mail server on 127.0.0.1, every line
// shown in a memo by the send window's rule, as in the program:
//
//   bench_send_valdor PORT order FOLDER [MESSAGE]   composes the order file in FOLDER, sends it
//   bench_send_valdor PORT file PATH [MESSAGE]      sends PATH as the attachment
//
// Prints the session time from connecting to the end of QUIT ("session", seconds) and the
// longest gap between two ticks of a timer probe meanwhile ("stall", milliseconds). With
// MESSAGE, also writes the message as it went out between DATA and "." for the other client.
#include "core/codepage.h"
#include "core/orderfile.h"
#include "coretest.h"
#include "kit/servermemo.h"
#include "kit/windowlook.h"
#include "mail/smtpclient.h"
#include "settings_builtin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <cstdio>

namespace {

// The longest time between two ticks of a fast timer: how long the event loop was held up.
class StallProbe : public QObject {
public:
    void start()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    double stopMilliseconds()
    {
        tick();
        m_timer.stop();
        return m_longest / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = qMax(m_longest, now - m_last);
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Keeps the lines sent from the one after DATA's 354 up to the final ".", without their
// dot-stuffing: the other client stuffs them itself.
class MessageRecorder {
public:
    void display(const QString &msg)
    {
        if (msg.startsWith(QLatin1String("< 354"))) {
            m_inData = true;
            return;
        }
        if (!m_inData || !msg.startsWith(QLatin1String("> ")))
            return;
        QString line = msg.mid(2);
        if (line == QLatin1String(".")) {
            m_inData = false;
            return;
        }
        if (line.startsWith(QLatin1Char('.')))
            line.remove(0, 1);
        m_bytes += toCodePage1250(line) + "\r\n";
    }
    const QByteArray &bytes() const { return m_bytes; }

private:
    bool m_inData = false;
    QByteArray m_bytes;
};

int usage()
{
    std::fprintf(stderr, "usage: bench_send_valdor PORT order FOLDER|file PATH [MESSAGE]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4 || (args[2] != QLatin1String("order") && args[2] != QLatin1String("file")))
        return usage();
    const Settings settings = builtInSettings();
    QString attachment = args[3];
    if (args[2] == QLatin1String("order")) {
        attachment = args[3] + QStringLiteral("/Formularz 1.txt");
        WriteOrderFile(attachment, fullOrder(), settings);
    }
    const QString messagePath = args.size() > 4 ? args[4] : QString();

    // The send window's countdown and memo, at their places and sizes.
    QWidget window;
    window.setFont(defaultFont());
    window.resize(374, 331);
    TCountdown wait(&window);
    wait.setGeometry(104, 32, 121, 25);
    wait.setText(QStringLiteral("60"));
    wait.SetInterval(1000);
    TServerMemo memo(&window);
    memo.setGeometry(2, 133, 357, 230);
    memo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window.show();

    TSmtpClient client;
    client.SetWait(&wait);
    client.SetCharSet(QStringLiteral("iso-8859-2"));
    client.SetTimeOut(15);
    MessageRecorder recorder;
    client.OnDisplay = [&](TCustomSmtpClient *, const QString &msg) {
        memo.appendMessage(msg);
        if (!messagePath.isEmpty())
            recorder.display(msg);
    };

    StallProbe probe;
    int status = 1;
    // The session starts once the window has been shown and painted, as when the user clicks.
    QTimer::singleShot(200, &app, [&] {
        probe.start();
        QElapsedTimer clock;
        clock.start();
        client.SetHost(QStringLiteral("127.0.0.1"));
        client.SetPort(args[1]);
        client.Connect();
        client.RcptName() = QStringList{settings.OrderMailbox};
        client.EmailFiles() = QStringList{attachment};
        client.SetHdrFrom(QStringLiteral("zaneta@example.pl"));
        client.SetHdrTo(settings.OrderMailbox);
        client.SetHdrSubject(QString::fromUtf8("Formularz zamówienia usługi"));
        const bool sent = client.Mail();
        const bool closed = client.Quit();
        const qint64 elapsed = clock.nsecsElapsed();
        const double stall = probe.stopMilliseconds();

        if (!sent || !closed) {
            std::fprintf(stderr, "send failed: %s\n", qPrintable(client.ErrorMessage()));
        } else {
            std::printf("session %.6f\nstall %.3f\n", elapsed / 1e9, stall);
            status = 0;
        }
        if (status == 0 && !messagePath.isEmpty()) {
            QFile out(messagePath);
            if (!out.open(QIODevice::WriteOnly) || out.write(recorder.bytes()) != recorder.bytes().size())
                status = 1;
        }
        QCoreApplication::exit(status);
    });
    return app.exec();
}
