// One order e-mailed through the real send window, built by the composition root with settings
// that point at a mail server on 127.0.0.1, as the user sends it:
//
//   bench_send_valdor PORT order FOLDER [MESSAGE]   writes the order file in FOLDER and sends it
//   bench_send_valdor PORT file PATH [MESSAGE]      sends PATH as the order file
//
// Once the send window is painted and idle, clicks "Wyślij" and prints the time until the click
// has been handled, QUIT's reply included ("session", seconds), and the longest gap between two
// ticks of a timer probe meanwhile ("stall", milliseconds). With MESSAGE, also writes the
// message as it went out between DATA and "." for the other client.
#include "app/registry.h"
#include "core/codepage.h"
#include "core/orderfile.h"
#include "coretest.h"
#include "kit/application.h"
#include "kit/windowlook.h"
#include "mail/smtpclient.h"
#include "mail/wyslij.h"
#include "orderfile/zapisz.h"
#include "probe.h"
#include "testsettings.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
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
        m_bytes += ToCodePage1250(line) + "\r\n";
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

template <class T>
T *control(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

} // namespace

int main(int argc, char **argv)
{
    chooseEventDispatcher();
    TApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4 || (args[2] != QLatin1String("order") && args[2] != QLatin1String("file")))
        return usage();
    Settings settings = testSettings();
    settings.OrderSmtpPort = args[1];
    Registry registry(settings);
    registry.createWindows();

    QFileInfo orderFile(args[3] + QStringLiteral("/Formularz 1.txt"));
    if (args[2] == QLatin1String("order"))
        WriteOrderFile(orderFile.filePath(), fullOrder(), settings);
    else
        orderFile = QFileInfo(args[3]);
    control<QLineEdit>(registry.Form4, "Edit1")->setText(orderFile.absolutePath());
    control<QLineEdit>(registry.Form4, "Edit2")->setText(orderFile.fileName());
    control<QLineEdit>(registry.Form7, "Edit1")->setText(QStringLiteral("zaneta@example.pl"));

    const QString messagePath = args.size() > 4 ? args[4] : QString();
    MessageRecorder recorder;
    if (!messagePath.isEmpty()) {
        auto *client = registry.Form7->findChild<TSmtpClient *>();
        client->OnDisplay = [&recorder, shown = client->OnDisplay](TCustomSmtpClient *sender, const QString &msg) {
            shown(sender, msg);
            recorder.display(msg);
        };
    }

    StallProbe probe;
    int status = 1;
    // The user clicks once the window is up.
    whenPaintedAndIdle(registry.Form7, [&] {
        probe.start();
        QElapsedTimer clock;
        clock.start();
        control<QToolButton>(registry.Form7, "SpeedButton1")->click();
        const qint64 elapsed = clock.nsecsElapsed();
        const double stall = probe.stopMilliseconds();

        const QString lastText = control<QPlainTextEdit>(registry.Form7, "Memo1")->toPlainText().section(u'\n', -1);
        if (!lastText.startsWith(QLatin1String("< 221"))) {
            std::fprintf(stderr, "send failed, last text: %s\n", qPrintable(lastText));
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
    showWindow(registry.Form7);
    return app.exec();
}
