#include "kit/countdown.h"
#include "mail/asyncsocket.h"
#include "scriptedpeer.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {

// A socket whose waits count fast, with a record of waits that ran out.
struct Fixture {
    Fixture()
    {
        countdown.SetInterval(10); // a "second" of 10 ms: time-outs here need not take long
        countdown.OnTimeout = [this] { ++timeouts; };
        socket.SetCountdownCtrl(&countdown);
    }
    // Connects to 127.0.0.1 and waits; true when connected.
    bool connectTo(quint16 port)
    {
        socket.SetPort(QString::number(port));
        socket.SetAddr("127.0.0.1");
        socket.Connect();
        return connected();
    }
    // Waits until the connection is made or has failed, as the road does; true when connected.
    bool connected()
    {
        countdown.WaitFor([this] { return socket.State() != TSocketState::ssConnecting; }, 100);
        return socket.State() == TSocketState::ssConnected;
    }
    TCountdown countdown;
    TAsyncSocket socket;
    int timeouts = 0;
};

} // namespace

class TestAsyncSocket : public QObject {
    Q_OBJECT
private slots:
    void port_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("number");
        QTest::newRow("number") << "2525" << 2525;
        QTest::newRow("service name") << "smtp" << 25;
        QTest::newRow("unknown service") << "no-such-service" << -1;
        QTest::newRow("out of range") << "70000" << -1;
        QTest::newRow("zero") << "0" << -1;
        QTest::newRow("digits then text") << "25x" << -1;
    }
    void port()
    {
        QFETCH(QString, port);
        QFETCH(int, number);
        TAsyncSocket socket;
        if (number < 0) {
            QVERIFY_THROWS_EXCEPTION(ESocketError, socket.SetPort(port));
        } else {
            socket.SetPort(port);
            QCOMPARE(int(socket.PortNumber()), number);
        }
    }

    // Literal addresses of both kinds; a name the machine knows itself is looked up first.
    void resolvableHost_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("IPv4") << "127.0.0.1";
        QTest::newRow("IPv6") << "::1";
        QTest::newRow("IPv4, short form") << "127.1";
    }
    void resolvableHost()
    {
        QFETCH(QString, name);
        TAsyncSocket socket;
        socket.SetAddr(name);
        QCOMPARE(socket.Addr(), name);
        QVERIFY(TAsyncSocket::UnresolvableName(QStringLiteral("localhost")).isEmpty());
        QVERIFY(TAsyncSocket::LiteralAddress(QStringLiteral("localhost")).isNull());
        QVERIFY_THROWS_EXCEPTION(ESocketError, socket.SetAddr(QStringLiteral("localhost")));
    }

    void unresolvableHost_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("malformed") << "bad..name";
        // Reserved never to resolve (RFC 6761): refused without asking a name server.
        QTest::newRow("reserved name") << "poczta.valdor.invalid";
        QTest::newRow("reserved name, absolute") << "POCZTA.INVALID.";
    }
    void unresolvableHost()
    {
        QFETCH(QString, name);
        TAsyncSocket socket;
        try {
            socket.SetAddr(name);
            QFAIL("resolved");
        } catch (const ESocketError &error) {
            QCOMPARE(error.message(), QString("Can't resolve hostname '%1'").arg(name));
        }
    }

    // Lines come one at a time with the rest kept queued; a line cut short by a time-out
    // comes as far as it got.
    void readLine()
    {
        ScriptedPeer peer({"S: 250-first\r\n250 last", "P: 22"});
        Fixture f;
        QVERIFY(f.connectTo(peer.port()));
        QString line;
        f.socket.ReadLine(f.countdown.DeadlineAfter(15), line);
        QCOMPARE(line, QString("250-first"));
        f.socket.ReadLine(f.countdown.DeadlineAfter(15), line);
        QCOMPARE(line, QString("250 last"));
        QCOMPARE(f.timeouts, 0);
        f.socket.ReadLine(f.countdown.DeadlineAfter(1), line);
        QCOMPARE(line, QString("22"));
        QCOMPARE(f.timeouts, 1);
        QVERIFY_THROWS_EXCEPTION(ESocketError, f.socket.SetProto("udp")); // not while open
    }

    // A line without an end is cut at the bound that RFC 5321 sets for reply lines, and the rest
    // of it is passed over: a peer cannot make a read hold more, and the next line comes whole.
    void overlongLineIsCut()
    {
        const QString megabyte(1 << 20, u'x');
        ScriptedPeer peer({"P: " + megabyte, "S: ", "S: 250 ok", "P: " + megabyte});
        Fixture f;
        QVERIFY(f.connectTo(peer.port()));
        QString line;
        // A megabyte passed over under the sanitizers, on a busy machine, takes its time.
        f.socket.ReadLine(f.countdown.DeadlineAfter(100), line);
        QCOMPARE(line, QString(kMaxReplyLineOctets, u'x'));
        f.socket.ReadLine(f.countdown.DeadlineAfter(100), line);
        QCOMPARE(line, QString("250 ok"));
        f.socket.ReadLine(f.countdown.DeadlineAfter(100), line);
        QCOMPARE(line, QString(kMaxReplyLineOctets, u'x'));
        f.socket.ReadLine(f.countdown.DeadlineAfter(1), line); // the rest of the second megabyte never ends
        QCOMPARE(line, QString());
        QCOMPARE(f.timeouts, 1);
    }

    // After Close nothing is held: a read gives an empty line at once, and no warning.
    // A connection made in the clear (no TLS wanted, so no TLS socket and no TLS library) cannot
    // be upgraded: the attempt is refused and the connection closed.
    void startTlsNeedsTlsWanted()
    {
        ScriptedPeer peer({"S: 220 ready"});
        Fixture f;
        QVERIFY(f.connectTo(peer.port()));
        QVERIFY(!f.socket.StartTls("127.0.0.1", 1));
        QCOMPARE(f.socket.TlsError(), QStringLiteral("TLS was not asked for on this connection"));
        QCOMPARE(f.socket.State(), TSocketState::ssClosed);
        QVERIFY(!f.socket.Encrypted());
    }

    void readAfterClose()
    {
        ScriptedPeer peer({"S: 220 ready"});
        Fixture f;
        QVERIFY(f.connectTo(peer.port()));
        QTRY_VERIFY(f.socket.State() == TSocketState::ssConnected);
        f.socket.Close();
        QTest::failOnWarning(QRegularExpression("device not open"));
        QString line = "x";
        f.socket.ReadLine(f.countdown.DeadlineAfter(1000), line);
        QCOMPARE(line, QString());
        QCOMPARE(f.timeouts, 0);
    }

    // A close by the server ends a read at once and is reported once.
    void serverClose()
    {
        ScriptedPeer peer({"S: 421 closing", "X"});
        Fixture f;
        QSignalSpy closed(&f.socket, &TAsyncSocket::SessionClosed);
        QVERIFY(f.connectTo(peer.port()));
        QString line;
        f.socket.ReadLine(f.countdown.DeadlineAfter(1000), line);
        QCOMPARE(line, QString("421 closing"));
        f.socket.ReadLine(f.countdown.DeadlineAfter(1000), line);
        QCOMPARE(line, QString());
        QCOMPARE(f.timeouts, 0);
        QCOMPARE(f.socket.State(), TSocketState::ssClosed);
        QCOMPARE(closed.count(), 1);
        f.socket.Close();
        QCOMPARE(closed.count(), 1);
        QVERIFY_THROWS_EXCEPTION(ESocketError, f.socket.SendText("QUIT\r\n"));
    }

    // A connection that fails ends the wait at once and counts as a closed session, whether the
    // peer refuses it or the system turns it down before anything is sent.
    void refused_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("refused by the peer") << "127.0.0.1";
        QTest::newRow("turned down at once (broadcast)") << "255.255.255.255";
    }
    void refused()
    {
        QFETCH(QString, address);
        Fixture f;
        QSignalSpy closed(&f.socket, &TAsyncSocket::SessionClosed);
        f.socket.SetPort(QString::number(ScriptedPeer::closedPort()));
        f.socket.SetAddr(address);
        f.socket.Connect();
        QVERIFY(!f.connected());
        QCOMPARE(f.timeouts, 0);
        QCOMPARE(closed.count(), 1);
        QCOMPARE(f.socket.State(), TSocketState::ssClosed);
    }

    // Text goes out as code page 1250 bytes, and DataSent tells when it left.
    void sendText()
    {
        ScriptedPeer peer({"C*"});
        Fixture f;
        QSignalSpy sent(&f.socket, &TAsyncSocket::DataSent);
        QSignalSpy received(&peer, &ScriptedPeer::lineReceived);
        QVERIFY(f.connectTo(peer.port()));
        f.socket.SendText(QString::fromUtf8("Subject: zamówienie usługi\r\n"));
        QVERIFY(sent.count() == 1 || sent.wait());
        QVERIFY(received.count() == 1 || received.wait());
        QCOMPARE(peer.received().value(0), QByteArray("Subject: zam\xf3wienie us\xb3ugi"));
    }
};

QTEST_MAIN(TestAsyncSocket)
#include "tst_asyncsocket.moc"
