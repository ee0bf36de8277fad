// One order e-mailed through the real send window, built by the composition root with settings
// that point at a mail server on 127.0.0.1, as the user sends it:
//
//   bench_send_valdor PORT order FOLDER [OPTIONS]   writes the order file in FOLDER and sends it
//   bench_send_valdor PORT file PATH [OPTIONS]      sends PATH as the order file
//
// Once the send window is painted and idle, moves the pointer over "Wyślij" and clicks it through
// the X server, as the user's mouse does. What the user waits for runs from the press until the
// outcome line under the buttons has been painted (after QUIT's reply) and the program is idle.
// Prints, each on a line of its own:
//   clicked   the monotonic clock at the press, in nanoseconds
//   session   seconds from the press until the outcome is painted
//   arrived   seconds from the press until the button took it (the X server's round trip)
//   handler   seconds the click's handler ran: the session's dialogue, QUIT's reply included
//   shown     seconds from the handler's end until the outcome is painted
//   stall     the longest gap between two ticks of a timer probe meanwhile, in milliseconds
// Options:
//   --again          sends once first and times the second send: the difference is what the
//                    first send of the program pays for its warm-up (glyphs, first use of libraries)
//   --message PATH   also writes the message as it went out between DATA and "." for the other client
//   --firm           the firm's form of the order mail, sent from the order mailbox
//   --tls CA         TLS from the first byte to localhost:PORT, trusting the authority whose
//                    certificate is in the file CA, and AUTH with the account named by
//                    VALDOR_BENCH_USER and VALDOR_BENCH_PASSWORD in the environment
//   --watched        before clicking prints "window ID X Y WIDTH HEIGHT", the outcome line's
//                    rectangle in the window, and waits for a line on its input: time for a
//                    watcher outside the program to get ready; after its figures it waits for
//                    its input to end, keeping the window until the watcher has seen it and
//                    the event loop running for whatever the client does after the outcome
// Under callgrind, only the instructions from the press to the painted outcome are counted
// (bench/profile), and the timer probe stays off: at the speed of the simulation it would tick
// all the time.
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
#include "testpointer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <valgrind/callgrind.h>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <unistd.h>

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
    std::fprintf(stderr, "usage: bench_send_valdor PORT order FOLDER|file PATH [--again] [--message PATH] [--firm] "
                         "[--tls CA] [--endpoints PORT,PORT...] [--addresses ADDRESS,ADDRESS...] [--watched]\n");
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

// Removes `option` and its value from `args`; the value, or empty when the option is not there.
QString takeOption(QStringList &args, const QString &option)
{
    const qsizetype at = args.indexOf(option);
    if (at < 0 || at + 1 >= args.size())
        return {};
    const QString value = args[at + 1];
    args.remove(at, 2);
    return value;
}

// The firm's settings on top of the tests': its form of the order mail from the order mailbox,
// and with `authority`, one endpoint with TLS from the first byte and the program's account.
// The authority is trusted as the system's own are, whatever the client does with its settings.
bool firmSettings(Settings &settings, const QString &authority)
{
    settings.OrderReadableMail = true;
    settings.OrderSender = settings.OrderMailbox;
    if (authority.isEmpty())
        return true;
    const QList<QSslCertificate> trusted = QSslCertificate::fromPath(authority);
    const QString user = qEnvironmentVariable("VALDOR_BENCH_USER");
    const QString password = qEnvironmentVariable("VALDOR_BENCH_PASSWORD");
    if (trusted.isEmpty() || user.isEmpty() || password.isEmpty())
        return false;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(trusted);
    QSslConfiguration::setDefaultConfiguration(tls);
    settings.OrderSmtpHost = QStringLiteral("localhost");
    settings.OrderSmtpTls = SmtpTls::Implicit;
    settings.OrderSmtpEndpoints = {{settings.OrderSmtpPort, SmtpTls::Implicit}};
    settings.OrderSmtpUser = user;
    settings.OrderSmtpPassword = password;
    return true;
}

qint64 monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Calls `then` once `event` has reached `target` while `holds` was true, and the event loop is
// then about to sleep: whatever the event started (a repaint) is over.
template <class Holds, class Then>
void afterEventAndIdle(QObject *target, QEvent::Type event, Holds holds, Then then)
{
    struct Watch : QObject {
        QEvent::Type type;
        Holds holds;
        Then then;
        bool seen = false;
        Watch(QEvent::Type t, Holds h, Then f) : type(t), holds(std::move(h)), then(std::move(f)) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            seen = seen || (e->type() == type && holds());
            return false;
        }
    };
    auto *watch = new Watch(event, std::move(holds), std::move(then));
    target->installEventFilter(watch);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, watch,
                     [watch, target] {
                         if (!watch->seen)
                             return;
                         target->removeEventFilter(watch);
                         QObject::disconnect(QAbstractEventDispatcher::instance(), nullptr, watch, nullptr);
                         watch->deleteLater();
                         watch->then();
                     });
}

// Stamps of one click, on the monotonic clock.
struct ClickTimes {
    qint64 pressed = 0;     // the X event was made
    qint64 arrived = 0;     // the button took the press
    qint64 handlerFrom = 0; // the click's handler began
    qint64 handlerTo = 0;   // and ended
    qint64 shown = 0;       // the outcome was painted and the program idle
};

} // namespace

int main(int argc, char **argv)
{
    chooseEventDispatcher();
    TApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool watched = args.removeAll(QStringLiteral("--watched")) > 0;
    bool warmUp = args.removeAll(QStringLiteral("--again")) > 0;
    const bool firm = args.removeAll(QStringLiteral("--firm")) > 0;
    const QString messagePath = takeOption(args, QStringLiteral("--message"));
    const QString authority = takeOption(args, QStringLiteral("--tls"));
    const QString endpoints = takeOption(args, QStringLiteral("--endpoints"));
    const QString addresses = takeOption(args, QStringLiteral("--addresses"));
    if (args.size() != 4 || (args[2] != QLatin1String("order") && args[2] != QLatin1String("file")))
        return usage();
    Settings settings = testSettings();
    settings.OrderSmtpPort = args[1];
    if ((firm || !authority.isEmpty()) && !firmSettings(settings, authority)) {
        std::fprintf(stderr, "no certificate in %s, or VALDOR_BENCH_USER or VALDOR_BENCH_PASSWORD empty\n",
                     qPrintable(authority));
        return 2;
    }
    // The road: the endpoints, TLS from the first byte each, in place of the one; the addresses
    // the server's name has, in place of the system's answer.
    if (!endpoints.isEmpty()) {
        settings.OrderSmtpEndpoints.clear();
        for (const QString &port : endpoints.split(u','))
            settings.OrderSmtpEndpoints.append({port, SmtpTls::Implicit});
    }
    if (!addresses.isEmpty()) {
        TAsyncSocket::Lookup() = [addresses](const QString &, QObject *context,
                                             std::function<void(const QList<QHostAddress> &)> found) {
            QList<QHostAddress> list;
            for (const QString &address : addresses.split(u','))
                list << QHostAddress(address);
            QTimer::singleShot(0, context, [found, list] { found(list); });
        };
    }
    Registry registry(settings);
    registry.createWindows();

    QFileInfo orderFile(args[3] + QStringLiteral("/Formularz 1.txt"));
    if (args[2] == QLatin1String("order"))
        WriteOrderFile(orderFile.filePath(), fullOrder(), settings);
    else
        orderFile = QFileInfo(args[3]);
    control<QLineEdit>(registry.Form4, "Edit1")->setText(orderFile.absolutePath());
    control<QLineEdit>(registry.Form4, "Edit2")->setText(orderFile.fileName());
    // The warm-up sends a copy under the same name, so that the measured send is the file's first
    // and the window asks nothing before it.
    QTemporaryDir warmUpFolder;
    if (warmUp) {
        if (!warmUpFolder.isValid() || !QFile::copy(orderFile.filePath(), warmUpFolder.filePath(orderFile.fileName()))) {
            std::fprintf(stderr, "cannot copy %s for the warm-up\n", qPrintable(orderFile.filePath()));
            return 1;
        }
        control<QLineEdit>(registry.Form4, "Edit1")->setText(warmUpFolder.path());
    }
    control<QLineEdit>(registry.Form7, "Edit1")->setText(QStringLiteral("zaneta@example.pl"));

    MessageRecorder recorder;
    if (!messagePath.isEmpty()) {
        auto *client = registry.Form7->findChild<TSmtpClient *>();
        client->OnDisplay = [&recorder, shown = client->OnDisplay](TCustomSmtpClient *sender, const QString &msg) {
            shown(sender, msg);
            recorder.display(msg);
        };
    }

    auto *button = control<QToolButton>(registry.Form7, "SpeedButton1");
    auto *outcome = control<QLabel>(registry.Form7, "Label3");
    TestPointer pointer;
    StallProbe probe;
    ClickTimes times;
    // Connected after the window's own handler, so these run around it.
    QObject::connect(button, &QToolButton::pressed, [&] { times.arrived = monotonicNow(); });
    QObject::connect(button, &QToolButton::released, [&] { times.handlerFrom = monotonicNow(); });
    QObject::connect(button, &QToolButton::clicked, [&] { times.handlerTo = monotonicNow(); });

    std::function<void()> click;
    const auto finish = [&] {
        if (warmUp) {
            // Once more, as the first; the outcome line is emptied so that its next text shows.
            warmUp = false;
            control<QLineEdit>(registry.Form4, "Edit1")->setText(orderFile.absolutePath());
            probe.stopMilliseconds();
            afterEventAndIdle(outcome, QEvent::Paint, [] { return true; }, click);
            outcome->clear();
            return;
        }
        times.shown = monotonicNow();
        CALLGRIND_DUMP_STATS_AT("click to outcome shown");
        const double stall = RUNNING_ON_VALGRIND ? 0 : probe.stopMilliseconds();
        int status = 0;
        if (!outcome->text().startsWith(QStringLiteral("Formularz został wysłany"))) {
            std::fprintf(stderr, "send failed: %s\n", qPrintable(outcome->text()));
            status = 1;
        }
        const auto seconds = [](qint64 from, qint64 to) { return (to - from) / 1e9; };
        std::printf("clicked %lld\nsession %.6f\narrived %.6f\nhandler %.6f\nshown %.6f\nstall %.3f\n",
                    (long long)times.pressed, seconds(times.pressed, times.shown),
                    seconds(times.pressed, times.arrived), seconds(times.handlerFrom, times.handlerTo),
                    seconds(times.handlerTo, times.shown), stall);
        if (status == 0 && !messagePath.isEmpty()) {
            QFile out(messagePath);
            if (!out.open(QIODevice::WriteOnly) || out.write(recorder.bytes()) != recorder.bytes().size())
                status = 1;
        }
        if (!watched) {
            QCoreApplication::exit(status);
            return;
        }
        // The event loop runs on until the input ends, so that what the client does after the
        // outcome is shown (its QUIT) goes on as at the user's.
        std::fflush(stdout);
        auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        QObject::connect(input, &QSocketNotifier::activated, input, [input, status] {
            char ignored[256];
            if (::read(STDIN_FILENO, ignored, sizeof ignored) > 0)
                return;
            input->setEnabled(false);
            QCoreApplication::exit(status);
        });
    };

    click = [&] {
        if (watched && !warmUp) {
            const QPoint at = outcome->mapTo(registry.Form7, QPoint(0, 0));
            std::printf("window %llu %d %d %d %d\n", (unsigned long long)registry.Form7->winId(), at.x(), at.y(),
                        registry.Form7->width() - at.x(), outcome->height());
            std::fflush(stdout);
            std::string go;
            std::getline(std::cin, go);
        }
        // The user sees the outcome once its line has been painted with the text the send left.
        afterEventAndIdle(outcome, QEvent::Paint, [outcome] { return !outcome->text().isEmpty(); }, finish);
        if (!RUNNING_ON_VALGRIND)
            probe.start();
        CALLGRIND_ZERO_STATS;
        times.pressed = monotonicNow();
        pointer.click();
    };

    // The user moves the mouse onto the button once the window is up, and clicks once the
    // button has shown that the pointer is over it. The pointer first leaves the window: the X
    // server keeps it where an earlier run left it.
    whenPaintedAndIdle(registry.Form7, [&] {
        afterEventAndIdle(button, QEvent::Enter, [] { return true; }, click);
        pointer.moveTo(0, 0);
        const QPoint centre = button->mapToGlobal(button->rect().center());
        pointer.moveTo(centre.x(), centre.y());
    });
    showWindow(registry.Form7);
    return app.exec();
}
