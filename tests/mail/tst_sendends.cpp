#include "kit/countdown.h"
#include "mail/firmorder.h"
#include "mail/smtpclient.h"
#include "mail/wyslij.h"
#include "orderfile/zapisz.h"
#include "modalwatcher.h"
#include "scriptedpeer.h"
#include "testauthority.h"
#include "windowtest.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <optional>

Q_DECLARE_METATYPE(SmtpTls)

namespace {

const QString kSent = QString::fromUtf8("Formularz został wysłany.");
const QString kLost = QString::fromUtf8("Nie udało się wysłać formularza: połączenie zostało przerwane");
const QString kLostAfterTheMessage =
    QString::fromUtf8("Nie wiadomo, czy formularz doszedł do firmy: połączenie zostało przerwane.");
const QString kStoppedAfterTheMessage =
    QString::fromUtf8("Nie wiadomo, czy formularz doszedł do firmy: przerwano na żądanie.");
const QString kStopped = QString::fromUtf8("Nie udało się wysłać formularza: przerwano na żądanie");

// Long enough that a session which ends by a time-out instead of the event a row waits for is
// told apart, short enough that such a fault does not hold the suite for long.
constexpr int kTimeOut = 20;
constexpr qint64 kWithinTimeOutMs = kTimeOut * 1000 / 2;

// The greeting and HELO, or EHLO with the upgrade to TLS and EHLO again.
QStringList hello(SmtpTls tls)
{
    if (tls == SmtpTls::Off)
        return {"S: 220 ready", "C~ HELO .+", "S: 250 hello"};
    return {"S: 220 ready",       "C~ EHLO .+", "S: 250-hello\r\n250 STARTTLS", "C: STARTTLS",
            "S: 220 go ahead",    "TLS",        "C~ EHLO .+",                  "S: 250 hello"};
}

QStringList envelope()
{
    return {"C: MAIL FROM:<>", "S: 250 ok", "C: RCPT TO:<zamowienia@valdor.test>", "S: 250 ok", "C: DATA"};
}

// Counts the events of `type` that reach `watched` while it lives.
class EventCounter : public QObject {
public:
    EventCounter(QObject *watched, QEvent::Type type, int &count) : m_type(type), m_count(count)
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++m_count;
        return false;
    }

private:
    QEvent::Type m_type;
    int &m_count;
};

} // namespace

// However a send ends, the send window's outcome line says what became of the order, and the
// customer can stop a send while it waits.
class TestSendEnds : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    TestAuthority authority;
    QString certificate, key;
    std::unique_ptr<Registry> registry;
    TForm7 *form = nullptr;

    TSmtpClient *client() const { return form->findChild<TSmtpClient *>(); }
    TCountdown *countdown() const { return control<TCountdown>(form, "Wait1"); }
    QString outcome() const { return control<QLabel>(form, "Label3")->text(); }
    QString memo() const { return control<QPlainTextEdit>(form, "Memo1")->toPlainText(); }

    // `key`: the firm's, which makes the window send the firm's encrypted form. `authorities`:
    // the firm's own (PEM), built in as VALDOR_ORDER_CA_FILE builds it; none: the test's
    // authority is handed to the client, as the system's store would vouch for a public one.
    void startWith(quint16 port, SmtpTls tls, const QString &host = QStringLiteral("localhost"),
                   const QByteArray &key = QByteArray(), const std::optional<QByteArray> &authorities = std::nullopt)
    {
        Settings settings = testSettings();
        settings.OrderSmtpHost = host; // the name the test authority's certificate is for
        settings.OrderSmtpPort = QString::number(port);
        settings.OrderSmtpTls = tls;
        settings.OrderOpenPgpKey = key;
        settings.OrderCaCertificates = authorities.value_or(QByteArray());
        registry = std::make_unique<Registry>(settings);
        registry->createWindows();
        control<QLineEdit>(registry->Form4, "Edit1")->setText(folder.path());
        form = registry->Form7;
        client()->SetTimeOut(kTimeOut);
        if (!authorities)
            client()->SetTrustedCertificates(authority.certificates());
        control<QLineEdit>(form, "Edit1")->setText("jan@klient.test");
        form->show();
    }
    ScriptedPeer *peerFor(const QStringList &script)
    {
        auto *peer = new ScriptedPeer(script, 0, this);
        peer->useCertificate(certificate, key);
        return peer;
    }
    // One click on "Wyślij"; returns when the send has ended.
    void send() { click(form, "SpeedButton1"); }

    // Runs `act` once, as soon as the client waits in its countdown with `ready` true.
    void whileWaiting(std::function<bool()> ready, std::function<void()> act)
    {
        auto *poll = new QTimer(form);
        poll->setInterval(1);
        connect(poll, &QTimer::timeout, form, [this, poll, ready, act] {
            if (!countdown()->Running() || !ready())
                return;
            poll->stop();
            act();
        });
        poll->start();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        QVERIFY2(authority.create(), qPrintable(authority.error()));
        QVERIFY2(authority.issue("localhost", certificate, key), qPrintable(authority.error()));
        QFile order(folder.filePath("Formularz 1.txt"));
        QVERIFY(order.open(QIODevice::WriteOnly));
        order.write("Imi\xea: Jan\r\n--- END OF MESSAGE ---\r\n");
    }
    void cleanup()
    {
        registry.reset();
        qDeleteAll(findChildren<ScriptedPeer *>());
    }

    // The server closes at each point of the dialogue: one stated line, never an error box, and
    // no second connection once the first got past HELO. Once the message's end has left, the
    // order may have arrived: whether it left before the close was seen depends on the order in
    // which the two cross, once the server has said 354.
    void earlyClose_data()
    {
        QTest::addColumn<SmtpTls>("tls");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("connections");
        QTest::addColumn<QStringList>("outcomes");
        const QStringList lost{kLost};
        const QStringList crossing{kLost, kLostAfterTheMessage};
        for (const SmtpTls tls : {SmtpTls::Off, SmtpTls::Required}) {
            const char *mode = tls == SmtpTls::Off ? "plain" : "STARTTLS";
            const QStringList again{"A", "X"}; // Mail's second attempt, closed at once
            QTest::addRow("%s: after the greeting", mode) << tls << QStringList{"S: 220 ready", "X"} + again << 2 << lost;
            QTest::addRow("%s: after HELO or EHLO", mode)
                << tls << QStringList{"S: 220 ready", "C~ (HELO|EHLO) .+", "X"} + again << 2 << lost;
            QTest::addRow("%s: after MAIL", mode) << tls << hello(tls) + QStringList{"C: MAIL FROM:<>", "X"} << 1 << lost;
            QTest::addRow("%s: after RCPT", mode) << tls << hello(tls) + envelope().mid(0, 3) + QStringList{"X"} << 1 << lost;
            QTest::addRow("%s: 354 with the close in its segment", mode)
                << tls << hello(tls) + envelope() + QStringList{"S+X: 354 go ahead"} << 1 << crossing;
            QTest::addRow("%s: 354, then the close", mode)
                << tls << hello(tls) + envelope() + QStringList{"S: 354 go ahead", "X"} << 1 << crossing;
            QTest::addRow("%s: in the middle of the body", mode)
                << tls << hello(tls) + envelope() + QStringList{"S: 354 go ahead", "C*", "C*", "X"} << 1 << crossing;
            QTest::addRow("%s: after the final dot", mode)
                << tls << hello(tls) + envelope() + QStringList{"S: 354 go ahead", "D", "X"} << 1
                << QStringList{kLostAfterTheMessage};
        }
    }
    void earlyClose()
    {
        QFETCH(SmtpTls, tls);
        QFETCH(QStringList, script);
        QFETCH(int, connections);
        QFETCH(QStringList, outcomes);
        ScriptedPeer *peer = peerFor(script);
        startWith(peer->port(), tls);
        ModalWatcher boxes;
        QElapsedTimer clock;
        clock.start();
        send();
        QVERIFY(clock.elapsed() < kWithinTimeOutMs); // ended by the close, not by a time-out
        QVERIFY2(outcomes.contains(outcome()), qPrintable(outcome()));
        // An order that may have arrived is not offered a second road.
        QCOMPARE(control<QToolButton>(form, "SpeedButton3")->isVisibleTo(form), outcome() == kLost);
        QVERIFY2(boxes.boxes().isEmpty(), qPrintable(boxes.texts().join('\n')));
        QVERIFY(!form->Sending());
        QCOMPARE(peer->connections(), connections);
    }

    // "Anuluj", Esc and the close box stop a send in any wait at once: the connection goes
    // without another line, Mail does not connect again, and the window stays open.
    void stopWhileWaiting_data()
    {
        QTest::addColumn<SmtpTls>("tls");
        QTest::addColumn<QString>("wait");
        QTest::addColumn<QString>("how");
        for (const char *how : {"Anuluj", "Esc", "close box"}) {
            QTest::addRow("connect, %s", how) << SmtpTls::Off << "connect" << how;
            QTest::addRow("greeting, %s", how) << SmtpTls::Off << "greeting" << how;
            QTest::addRow("STARTTLS handshake, %s", how) << SmtpTls::Required << "handshake" << how;
            QTest::addRow("reply to DATA, %s", how) << SmtpTls::Off << "DATA" << how;
        }
    }
    void stopWhileWaiting()
    {
        QFETCH(SmtpTls, tls);
        QFETCH(QString, wait);
        QFETCH(QString, how);
        QStringList script; // empty: the server is never reached
        if (wait == "greeting")
            script = {"C: never"};
        else if (wait == "handshake")
            script = hello(tls).mid(0, 5); // "220 go ahead" to STARTTLS, and no handshake
        else if (wait == "DATA")
            script = hello(tls) + envelope();
        ScriptedPeer *peer = script.isEmpty() ? nullptr : peerFor(script);
        // A name that is never found: the client waits for the lookup as for the connection.
        startWith(peer ? peer->port() : ScriptedPeer::closedPort(), tls,
                  peer ? QStringLiteral("localhost") : QStringLiteral("poczta.valdor.test"));
        TAsyncSocket::HostLookup &lookup = TAsyncSocket::Lookup();
        const TAsyncSocket::HostLookup system = lookup;
        const auto restore = qScopeGuard([&] { lookup = system; });
        int lookups = 0;
        if (!peer) {
            lookup = [&lookups](const QString &, QObject *, std::function<void(const QList<QHostAddress> &)>) {
                ++lookups;
            };
        }
        const std::function<bool()> ready = [&]() -> bool {
            if (wait == "connect")
                return lookups == 1;
            if (wait == "greeting")
                return client()->Stage() == TSmtpStage::Connected;
            if (wait == "handshake")
                return client()->LastResponse() == "220 go ahead";
            return !peer->received().isEmpty() && peer->received().last() == "DATA";
        };
        QLineEdit *address = control<QLineEdit>(form, "Edit1");
        bool othersDiscarded = false;
        bool stoppedAtOnce = false;
        qsizetype linesBefore = 0;
        whileWaiting(ready, [&] {
            // Every other key is still discarded meanwhile.
            QTest::keyClick(address, Qt::Key_X);
            othersDiscarded = address->text() == "jan@klient.test";
            linesBefore = peer ? peer->received().size() : 0;
            if (how == "Anuluj")
                QTest::mouseClick(control<QToolButton>(form, "SpeedButton2"), Qt::LeftButton);
            else if (how == "Esc")
                QTest::keyClick(address, Qt::Key_Escape);
            else
                form->close();
            stoppedAtOnce = client()->Stage() == TSmtpStage::NotConnected;
        });
        std::unique_ptr<QSignalSpy> closed;
        if (peer)
            closed = std::make_unique<QSignalSpy>(peer, &ScriptedPeer::clientClosed);
        QElapsedTimer clock;
        clock.start();
        send();
        QVERIFY(clock.elapsed() < kWithinTimeOutMs);
        QVERIFY(othersDiscarded);
        QVERIFY(stoppedAtOnce);
        QCOMPARE(outcome(), kStopped);
        QVERIFY(form->isVisible());
        QVERIFY(!form->Sending());
        if (peer) {
            QCOMPARE(peer->connections(), 1);
            QTRY_VERIFY_WITH_TIMEOUT(closed->count() > 0, 5000);
            // Nothing more of the dialogue (the TLS handshake's own bytes, sent before the stop,
            // may still be read after it).
            static const QRegularExpression command("^(QUIT|\\.|MAIL |RCPT |DATA|EHLO |HELO |RSET)");
            for (const QString &line : peer->receivedLines().mid(linesBefore))
                QVERIFY2(!command.match(line).hasMatch(), qPrintable(line));
        } else {
            QCOMPARE(lookups, 1);
        }
        // With no send in progress, "Anuluj" hides the window as before.
        click(form, "SpeedButton2");
        QVERIFY(!form->isVisible());
    }

    // A server that takes the connection and never answers holds a send at most 2 × TimeOut:
    // the greeting's wait, then the same again for Mail's second attempt (the README states it).
    void serverThatNeverAnswers()
    {
        ScriptedPeer *peer = peerFor({"C: never"});
        startWith(peer->port(), SmtpTls::Off);
        const int timeOut = 1;
        client()->SetTimeOut(timeOut);
        QElapsedTimer clock;
        clock.start();
        send();
        const qint64 took = clock.elapsed();
        QCOMPARE(peer->connections(), 2);
        QCOMPARE(outcome(), QString::fromUtf8("Nie udało się wysłać formularza: serwer nie odpowiedział na czas"));
        QVERIFY2(took < 2 * timeOut * 1000 + 1500, qPrintable(QString::number(took)));
    }

    // Once the whole message has gone out, the server may take its time to answer (ten minutes,
    // not TimeOut): a late 250 is a sent order. "Anuluj" in that wait ends it at once, and what
    // became of the order is not known; once the reply is in, a stop comes too late, and the
    // window stays open with the sent outcome, also when the click was only queued behind the
    // reply. Neither a sent nor an unknown order is offered a second road.
    void afterTheFinalDot_data()
    {
        QTest::addColumn<QStringList>("tail"); // the script after the message
        QTest::addColumn<QString>("stopAt");   // the line after which "Anuluj" is clicked; empty: none
        QTest::addColumn<bool>("queued");      // the click queued behind the line shown, not made in a wait
        QTest::addColumn<QString>("outcome");
        // A "second" of 10 ms: TimeOut is 200 ms, the wait after the message 6 s.
        const QStringList slowReply{"T: 1000", "S: 250 queued", "C: QUIT", "S: 221 bye"};
        QTest::newRow("reply after five TimeOuts") << slowReply << "" << false << kSent;
        QTest::newRow("Anuluj while the reply is awaited")
            << QStringList{"C: never"} << "." << false << kStoppedAfterTheMessage;
        QTest::newRow("Anuluj while QUIT is answered")
            << QStringList{"S: 250 queued", "C: QUIT", "T: 200", "S: 221 bye"} << "QUIT" << false << kSent;
        QTest::newRow("Anuluj queued behind the reply")
            << QStringList{"S: 250 queued\r\n221 bye", "C: QUIT"} << "< 250 queued" << true << kSent;
    }
    void afterTheFinalDot()
    {
        QFETCH(QStringList, tail);
        QFETCH(QString, stopAt);
        QFETCH(bool, queued);
        QFETCH(QString, outcome);
        ScriptedPeer *peer = peerFor(hello(SmtpTls::Off) + envelope() + QStringList{"S: 354 go ahead", "D"} + tail);
        startWith(peer->port(), SmtpTls::Off);
        countdown()->SetInterval(10);
        auto *cancel = control<QToolButton>(form, "SpeedButton2");
        if (queued) {
            // The click is in the queue when the reply is shown: it is handled once the send is over.
            client()->OnDisplay = [cancel, stopAt, shown = client()->OnDisplay](TCustomSmtpClient *sender, const QString &msg) {
                shown(sender, msg);
                if (msg != stopAt)
                    return;
                const QPointF at = QRectF(cancel->rect()).center();
                for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                    QCoreApplication::postEvent(cancel, new QMouseEvent(type, at, cancel->mapToGlobal(at), Qt::LeftButton,
                                                                        type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                                         : Qt::NoButton,
                                                                        Qt::NoModifier));
                }
            };
        } else if (!stopAt.isEmpty()) {
            whileWaiting([peer, stopAt] { return !peer->received().isEmpty() && peer->received().last() == stopAt.toLatin1(); },
                         [cancel] { QTest::mouseClick(cancel, Qt::LeftButton); });
        }
        std::unique_ptr<QSignalSpy> closed = std::make_unique<QSignalSpy>(peer, &ScriptedPeer::clientClosed);
        send();
        QCoreApplication::processEvents(); // what was still queued when the send ended
        QCOMPARE(this->outcome(), outcome);
        QCOMPARE(peer->messages().size(), 1);
        QVERIFY(form->isVisible());
        QVERIFY(!control<QToolButton>(form, "SpeedButton3")->isVisibleTo(form));
        QCOMPARE(memo().contains("Stopped by the user"), outcome == kStoppedAfterTheMessage);
        QTRY_VERIFY_WITH_TIMEOUT(closed->count() > 0, 5000);
        // The ordinary close comes with the next click.
        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(!form->isVisible());
    }

    // An order whose fate is not known is not sent again unasked: the next "Wyślij" of the same
    // file asks, and "Nie" sends nothing.
    void unknownOrderAsksBeforeItGoesAgain()
    {
        ScriptedPeer *peer = peerFor(hello(SmtpTls::Off) + envelope() + QStringList{"S: 354 go ahead", "D", "X"});
        startWith(peer->port(), SmtpTls::Off);
        send();
        QCOMPARE(outcome(), kLostAfterTheMessage);
        BoxAnswer answer(QStringLiteral("Valdor"), BoxAnswer::press(QStringLiteral("Nie")));
        send();
        QCOMPARE(answer.boxes().size(), 1);
        QCOMPARE(answer.boxes().first().text,
                 QString::fromUtf8("Nie wiadomo, czy ten formularz doszedł do firmy. Wysłać go jeszcze raz?"));
        QCOMPARE(peer->connections(), 1);
        QCOMPARE(outcome(), kLostAfterTheMessage);
    }

    // The firm's own authority (VALDOR_ORDER_CA_FILE) vouches for its mail server, and alone: the
    // system's authorities do not know it, and another authority's certificate is refused with it.
    void ownAuthority_data()
    {
        QTest::addColumn<bool>("given");
        QTest::addColumn<bool>("another");
        QTest::addColumn<QString>("outcome");
        const QString refused = QString::fromUtf8("Nie udało się wysłać formularza: nieudane szyfrowanie połączenia (TLS)");
        QTest::newRow("the firm's authority given") << true << false << kSent;
        QTest::newRow("no authority given") << false << false << refused;
        QTest::newRow("another authority given") << true << true << refused;
    }
    void ownAuthority()
    {
        QFETCH(bool, given);
        QFETCH(bool, another);
        QFETCH(QString, outcome);
        TestAuthority other;
        QVERIFY2(other.create(), qPrintable(other.error()));
        QByteArray pem;
        for (const QSslCertificate &certificate : (another ? other : authority).certificates())
            pem += certificate.toPem();
        const bool sent = outcome == kSent;
        // Refused, the certificate is refused again at Mail's second connection.
        const QStringList upgrade{"S: 220 ready", "C~ EHLO .+", "S: 250-hello\r\n250 STARTTLS", "C: STARTTLS",
                                  "S: 220 go ahead", "TLS"};
        ScriptedPeer *peer = peerFor(sent ? hello(SmtpTls::Required) + envelope()
                                                + QStringList{"S: 354 go ahead", "D", "S: 250 queued", "C: QUIT", "S: 221 bye"}
                                          : upgrade + QStringList{"A"} + upgrade);
        startWith(peer->port(), SmtpTls::Required, QStringLiteral("localhost"), QByteArray(), given ? pem : QByteArray());
        send();
        QCOMPARE(this->outcome(), outcome);
        if (sent)
            QTRY_VERIFY(peer->scriptDone());
        QCOMPARE(peer->mismatches(), QStringList());
    }

    // The firm's key encrypts the order on a worker thread: the window is painted meanwhile, and
    // "Anuluj" ends the send at once, with nothing sent, while the encryption still runs.
    void stopWhileEncrypting()
    {
        ScriptedPeer *peer = peerFor({"S: 220 ready"});
        auto gate = std::make_shared<QSemaphore>();
        auto encrypting = std::make_shared<QAtomicInt>(0);
        OrderEncryption &encryption = Encryption();
        const OrderEncryption engine = encryption;
        encryption = [gate, encrypting](const QByteArray &, const QByteArray &) {
            encrypting->storeRelease(1);
            gate->acquire(); // stalls until the test lets it go
            return QByteArray();
        };
        const auto restore = qScopeGuard([&] {
            encryption = engine;
            gate->release();
            QThreadPool::globalInstance()->waitForDone();
        });
        startWith(peer->port(), SmtpTls::Off, QStringLiteral("localhost"), QByteArray("the firm's key"));
        int paints = 0;
        EventCounter painted(countdown(), QEvent::Paint, paints);
        bool stillEncrypting = false;
        whileWaiting([&] { return encrypting->loadAcquire() == 1 && paints > 0; }, [&] {
            QTest::mouseClick(control<QToolButton>(form, "SpeedButton2"), Qt::LeftButton);
        });
        send();
        stillEncrypting = QThreadPool::globalInstance()->activeThreadCount() > 0;
        QVERIFY(stillEncrypting);
        QCOMPARE(outcome(), kStopped);
        QCOMPARE(peer->connections(), 0);
        QVERIFY(form->isVisible());
    }
};

QTEST_MAIN(TestSendEnds)
#include "tst_sendends.moc"
