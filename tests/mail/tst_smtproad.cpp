#include "droppinglistener.h"
#include "mail/smtpclient.h"
#include "mail/smtproad.h"
#include "scriptedpeer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <memory>

Q_DECLARE_METATYPE(SmtpFailure)

namespace {

// A whole session in the clear, the message taken.
QStringList takesTheOrder()
{
    return {"S: 220 ready",  "C~ EHLO .+",      "S: 250 peer", "C: MAIL FROM:<jan@klient.test>", "S: 250 ok",
            "C~ RCPT TO:.+", "S: 250 ok",       "C: DATA",     "S: 354 go ahead",                "D",
            "S: 250 queued", "C: QUIT",         "S: 221 bye"};
}

// Connections still trying to reach `port` of 127.0.0.1 (SYN sent), read from the system's table.
int attemptsTo(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray remote = QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    int found = 0;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[2] == remote && fields[3] == "02") // 02: SYN_SENT
            ++found;
    }
    return found;
}

} // namespace

// The road to the firm's server: endpoints and addresses raced, the first connection in order of
// preference taken, the others closed before a byte of SMTP.
class TestSmtpRoad : public QObject {
    Q_OBJECT

    // A client in the clear with the given endpoints on `host`.
    static void setUp(TCustomSmtpClient &client, TCountdown &wait, const QList<quint16> &ports,
                      const QString &host = QStringLiteral("127.0.0.1"))
    {
        QList<SmtpEndpoint> endpoints;
        for (const quint16 port : ports)
            endpoints.append({QString::number(port), SmtpTls::Opportunistic});
        client.SetWait(&wait);
        client.SetHost(host);
        client.SetEndpoints(endpoints);
        client.SetSignOn(QStringLiteral("klient.test"));
        client.SetFromName(QStringLiteral("jan@klient.test"));
        client.SetRcptName({QStringLiteral("zamowienia@valdor.test")});
        client.SetHdrFrom(QStringLiteral("jan@klient.test"));
        client.SetHdrTo(QStringLiteral("zamowienia@valdor.test"));
        client.SetHdrSubject(QStringLiteral("Formularz"));
    }

private slots:
    // Which attempt wins, by what each has done: C connected, P under way within its head start,
    // L under way past it, F failed.
    void winner_data()
    {
        QTest::addColumn<QString>("attempts");
        QTest::addColumn<int>("winner");
        QTest::newRow("the first connects") << "C" << 0;
        QTest::newRow("the first still has its head start") << "P" << -1;
        QTest::newRow("a later one waits out the better one's head start") << "PC" << -1;
        QTest::newRow("the better one's head start is over") << "LC" << 1;
        QTest::newRow("both connected: the better one") << "CC" << 0;
        QTest::newRow("the first refused at once") << "FC" << 1;
        QTest::newRow("past a failed and a slow one, within a third's head start") << "FLPC" << -1;
        QTest::newRow("none connected") << "LLF" << -1;
    }
    void winner()
    {
        QFETCH(QString, attempts);
        QFETCH(int, winner);
        QList<SmtpRoad::Contender> contenders;
        for (const QChar state : attempts)
            contenders.append({state == u'C', state == u'F', state != u'P'});
        QCOMPARE(SmtpRoad::Winner(contenders), winner);
    }

    // RFC 8305: the first address's family first, then the families by turns.
    void interleaved()
    {
        const QList<QHostAddress> found{QHostAddress("2001:db8::1"), QHostAddress("2001:db8::2"),
                                        QHostAddress("192.0.2.1"), QHostAddress("192.0.2.2"), QHostAddress("192.0.2.3")};
        QCOMPARE(SmtpRoad::Interleaved(found),
                 (QList<QHostAddress>{QHostAddress("2001:db8::1"), QHostAddress("192.0.2.1"), QHostAddress("2001:db8::2"),
                                      QHostAddress("192.0.2.2"), QHostAddress("192.0.2.3")}));
    }

    // Two endpoints, the first of which behaves as `first` says; the second takes the order
    // unless the first does. Only the winner's server ever hears a command.
    void race_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("firstWins");
        QTest::newRow("refuses at once") << "refuses" << false;
        QTest::newRow("drops the SYNs") << "drops" << false;
        QTest::newRow("answers at once") << "answers" << true;
        // The second's SYNs are dropped too: the first connects on its own SYN's second try.
        QTest::newRow("answers late, before the second") << "late" << true;
    }
    void race()
    {
        QFETCH(QString, first);
        QFETCH(bool, firstWins);
        std::unique_ptr<DroppingListener> dropping;
        std::unique_ptr<ScriptedPeer> firstPeer;
        quint16 firstPort = 0;
        if (first == "refuses") {
            firstPort = ScriptedPeer::closedPort();
        } else if (first == "answers") {
            firstPeer = std::make_unique<ScriptedPeer>(takesTheOrder());
            firstPort = firstPeer->port();
        } else {
            dropping = std::make_unique<DroppingListener>();
            firstPort = dropping->port();
        }
        std::unique_ptr<DroppingListener> secondDropping;
        std::unique_ptr<ScriptedPeer> second;
        quint16 secondPort = 0;
        if (first == "late") {
            secondDropping = std::make_unique<DroppingListener>();
            secondPort = secondDropping->port();
            // Past the head start, the first port answers its SYN's next try.
            QTimer::singleShot(SmtpRoad::kHeadStartMs * 2, this, [&] {
                dropping->release();
                firstPeer = std::make_unique<ScriptedPeer>(takesTheOrder(), firstPort);
            });
        } else {
            second = std::make_unique<ScriptedPeer>(takesTheOrder());
            secondPort = second->port();
        }

        TCountdown wait;
        TCustomSmtpClient client;
        setUp(client, wait, {firstPort, secondPort});
        QStringList shown;
        client.OnDisplay = [&](TCustomSmtpClient *, const QString &msg) { shown << msg; };
        QVERIFY2(client.Connect() && client.Mail(), qPrintable(shown.join('\n')));
        client.Quit();
        ScriptedPeer *winner = firstWins ? firstPeer.get() : second.get();
        QVERIFY(winner);
        QVERIFY2(winner->scriptDone(), qPrintable(winner->receivedLines().join('\n') + "\n--\n" + shown.join('\n')));
        QCOMPARE(winner->messages().size(), 1);
        ScriptedPeer *loser = firstWins ? second.get() : firstPeer.get();
        if (loser)
            QCOMPARE(loser->received().size(), 0);
        // Each endpoint is announced once, and the loser's failure is never shown as the road's.
        QCOMPARE(shown.filter(QString::fromUtf8("Łączenie z 127.0.0.1:%1").arg(firstPort)).size(), 1);
        QCOMPARE(client.Failure(), SmtpFailure::None);
    }

    // A stop during the race ends every attempt at once: no SYN of the client's is still out.
    void stopDuringTheRace()
    {
        DroppingListener first;
        DroppingListener second;
        TCountdown wait;
        TCustomSmtpClient client;
        setUp(client, wait, {first.port(), second.port()});
        // The listeners' own fillers wait there too.
        const int fillersFirst = attemptsTo(first.port());
        const int fillersSecond = attemptsTo(second.port());
        bool stopped = false;
        QTimer watch;
        watch.callOnTimeout([&] {
            if (!stopped && attemptsTo(second.port()) > fillersSecond)
                stopped = client.Stop();
        });
        watch.start(5);
        QVERIFY(!client.Connect());
        QVERIFY(stopped);
        QCOMPARE(client.Failure(), SmtpFailure::Stopped);
        QCOMPARE(attemptsTo(first.port()), fillersFirst);
        QCOMPARE(attemptsTo(second.port()), fillersSecond);
        client.Quit();
    }

    // A name whose first address is dead and whose second answers is reached once the first has
    // had its head start, not once its connect bound has run out.
    void deadFirstAddress()
    {
        ScriptedPeer peer(takesTheOrder());
        const QHostAddress dead(QStringLiteral("127.0.0.2"));
        DroppingListener dropping(dead, peer.port());
        TAsyncSocket::HostLookup &lookup = TAsyncSocket::Lookup();
        const TAsyncSocket::HostLookup system = lookup;
        const auto restore = qScopeGuard([&] { lookup = system; });
        lookup = [&](const QString &, QObject *context, std::function<void(const QList<QHostAddress> &)> found) {
            QTimer::singleShot(0, context, [found, dead] { found({dead, QHostAddress(QHostAddress::LocalHost)}); });
        };
        TCountdown wait;
        TCustomSmtpClient client;
        setUp(client, wait, {peer.port()}, QStringLiteral("poczta.valdor.test"));
        QElapsedTimer took;
        took.start();
        QVERIFY(client.Connect() && client.Mail());
        QVERIFY(took.elapsed() < TCustomSmtpClient::kConnectSeconds * 1000);
        client.Quit();
        QVERIFY(peer.scriptDone());
    }
};

QTEST_MAIN(TestSmtpRoad)
#include "tst_smtproad.moc"
