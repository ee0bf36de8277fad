// The SMTP client's whole dialogue against a server whose part the input scripts: what it says,
// in what pieces, when it pauses and when it closes. Properties: the session ends within its
// bound; every line the client sends ends in CR LF and holds no other CR or LF; after a DATA
// that was not answered 354, nothing of a message follows.
//
// Input: the first byte picks the client's TLS mode (off, opportunistic, required); then steps,
// each a byte b: b % 4 == 0 sends the next b / 4 bytes, 1 waits for a line of the client's, 2
// closes the connection, 3 pauses b / 4 % 4 milliseconds. After the last step the server says
// nothing more; a client that connects again continues the script.

#include "fuzzcheck.h"
#include "mail/smtpclient.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

constexpr int kStepMs = 2;      // one step of the countdown: the client's "second" here
constexpr int kTimeOut = 3;     // the client's TimeOut, in such steps
constexpr qint64 kSlackMs = 5000; // the event loop's own delays on a busy machine, under the sanitizers

struct Step {
    enum Kind { Send, AwaitLine, Close, Pause } kind;
    QByteArray bytes;
    int ms = 0;
};

QList<Step> readScript(const uint8_t *data, size_t size)
{
    QList<Step> steps;
    for (size_t i = 0; i < size;) {
        const uint8_t b = data[i++];
        switch (b % 4) {
        case 0: {
            const size_t n = qMin<size_t>(b / 4, size - i);
            steps.append(Step{Step::Send, QByteArray(reinterpret_cast<const char *>(data + i), qsizetype(n))});
            i += n;
            break;
        }
        case 1:
            steps.append(Step{Step::AwaitLine, {}});
            break;
        case 2:
            steps.append(Step{Step::Close, {}});
            break;
        default:
            steps.append(Step{Step::Pause, {}, b / 4 % 4});
            break;
        }
    }
    return steps;
}

// Plays the script to whoever connects, and keeps every byte the client sent.
struct Server {
    explicit Server(QList<Step> script) : steps(std::move(script))
    {
        listener.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&listener, &QTcpServer::newConnection, &listener, [this] {
            while (QTcpSocket *next = listener.nextPendingConnection()) {
                if (peer)
                    peer->abort();
                peer = next;
                QObject::connect(next, &QTcpSocket::readyRead, &listener, [this, next] {
                    const QByteArray bytes = next->readAll();
                    received += bytes;
                    linesPending += bytes.count('\n');
                    play();
                });
                play();
            }
        });
    }

    void play()
    {
        while (peer && peer->state() == QAbstractSocket::ConnectedState && at < steps.size()) {
            const Step &step = steps[at];
            switch (step.kind) {
            case Step::Send:
                peer->write(step.bytes);
                peer->flush();
                break;
            case Step::AwaitLine:
                if (linesPending == 0)
                    return;
                --linesPending;
                break;
            case Step::Close:
                ++at;
                peer->abort();
                return;
            case Step::Pause:
                ++at;
                QTimer::singleShot(step.ms, &listener, [this] { play(); });
                return;
            }
            ++at;
        }
    }

    QTcpServer listener;
    QPointer<QTcpSocket> peer;
    QList<Step> steps;
    qsizetype at = 0;
    qsizetype linesPending = 0;
    QByteArray received;
};

QApplication &application()
{
    static int argc = 1;
    static char name[] = "fuzz_smtpdialogue";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: it would go after the threads Qt keeps, which the process end takes.
    static auto *app = [] {
        auto *made = new QApplication(argc, argv);
        // The countdown shows itself in every wait: the font database is loaded here, once,
        // and not counted as a slow input.
        TCountdown warm;
        warm.adjustSize();
        return made;
    }();
    return *app;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    application();
    Server server(readScript(data + 1, size - 1));

    // On a window, as in the program: a countdown of its own would be a top-level window that
    // every wait shows and hides.
    QWidget window;
    TCountdown wait(&window);
    wait.SetInterval(kStepMs);
    TSmtpClient client;
    QStringList shown;
    client.OnDisplay = [&](TCustomSmtpClient *, const QString &msg) { shown << msg; };
    client.SetWait(&wait);
    client.SetTimeOut(kTimeOut);
    client.SetTls(data[0] % 3 == 0 ? SmtpTls::Off : data[0] % 3 == 1 ? SmtpTls::Opportunistic : SmtpTls::Required);
    client.SetHost(QStringLiteral("127.0.0.1"));
    client.SetPort(QString::number(server.listener.serverPort()));
    client.SetSignOn(QStringLiteral("klient.test"));
    client.SetFromName(QStringLiteral("jan@klient.test"));
    client.SetRcptName({QStringLiteral("zamowienia@valdor.test")});
    client.SetHdrFrom(QStringLiteral("jan@klient.test"));
    client.SetHdrTo(QStringLiteral("zamowienia@valdor.test"));
    client.SetHdrSubject(QStringLiteral("Formularz"));
    const QStringList body{QStringLiteral("Dzien dobry"), QStringLiteral(".ukryta"), QStringLiteral(".")};
    client.OnGetData = [&](TCustomSmtpClient *, int lineNum, QString &msgLine, int, bool &more) {
        more = lineNum <= body.size();
        if (more)
            msgLine = body[lineNum - 1];
    };

    QElapsedTimer clock;
    clock.start();
    // As the send window runs them: an error the client passes on as an exception (the socket
    // told to send after the server closed) ends the session, and shows in the error box.
    try {
        client.Connect();
        client.Mail();
        client.Quit();
    } catch (const AppError &) {
        client.Abort();
    }
    const qint64 elapsed = clock.elapsed();
    QCoreApplication::processEvents(); // what is still on its way to the server

    // Each line the client sent is a wait of at most TimeOut for its reply or its sending, as are
    // the connection and the TLS handshake, twice (Mail connects again after a failed Connect).
    qsizetype sent = 0;
    for (const QString &text : std::as_const(shown))
        sent += text.startsWith(QLatin1String("> ")) ? 2 : 0;
    FUZZ_CHECK(elapsed <= kSlackMs + (sent + 8) * (kTimeOut + 1) * kStepMs);

    // Lines end in CR LF, with no CR or LF elsewhere; a last line may be cut short by a close.
    // After a STARTTLS answered 220 the client speaks TLS records: the lines are those before.
    QByteArray clear = server.received;
    const qsizetype startTls = shown.indexOf(QStringLiteral("> STARTTLS"));
    if (startTls >= 0 && startTls + 1 < shown.size() && shown[startTls + 1].startsWith(QLatin1String("< "))
        && ReplyCode(shown[startTls + 1].mid(2)) == 220) {
        const qsizetype end = clear.indexOf("STARTTLS\r\n");
        if (end >= 0)
            clear.truncate(end + 10);
    }
    const QList<QByteArray> lines = clear.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        FUZZ_CHECK(lines[i].endsWith('\r'));
        FUZZ_CHECK(!lines[i].chopped(1).contains('\r'));
    }

    // The reply to DATA as the client read it: when it was not 354, only QUIT may follow.
    const qsizetype dataAt = shown.indexOf(QStringLiteral("> DATA"));
    if (dataAt >= 0) {
        qsizetype i = dataAt + 1;
        while (i < shown.size() && shown[i].startsWith(QLatin1String("< ")) && IsContinuationLine(shown[i].mid(2)))
            ++i;
        const bool accepted = i < shown.size() && shown[i].startsWith(QLatin1String("< "))
                              && ReplyCode(shown[i].mid(2)) == 354;
        if (!accepted) {
            for (qsizetype j = i + 1; j < shown.size(); ++j)
                FUZZ_CHECK(!shown[j].startsWith(QLatin1String("> ")) || shown[j] == QLatin1String("> QUIT"));
        }
    }
    return 0;
}
