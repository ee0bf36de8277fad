#include "mail/firmorder.h"
#include "mail/smtpclient.h"
#include "mimedecode.h"
#include "scriptedpeer.h"
#include "testauthority.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

Q_DECLARE_METATYPE(SmtpFailure)
Q_DECLARE_METATYPE(TSmtpStage)
Q_DECLARE_METATYPE(Delivery)

namespace {

const QString kUser = QStringLiteral("zamowienia-program");
const QString kSender = QStringLiteral("zamowienia@valdor.test");
const QString kLoginRefused = QStringLiteral("535 5.7.8 Error: authentication failed: authentication failure");

// TLS from the first byte, EHLO offering AUTH, and the account refused; the session ends with QUIT.
QStringList refusesLogin()
{
    return {"TLS",         "S: 220 ready",        "C~ EHLO .+", "S: 250-peer\r\n250 AUTH PLAIN LOGIN",
            "C~ AUTH PLAIN .+", "S: " + kLoginRefused, "C: QUIT",    "S: 221 bye"};
}

// STARTTLS and EHLO without AUTH (a server's port 25), ready for the envelope.
QStringList withoutLogin()
{
    return {"S: 220 ready",    "C~ EHLO .+", "S: 250-peer\r\n250 STARTTLS", "C: STARTTLS",
            "S: 220 go ahead", "TLS",        "C~ EHLO .+",                 "S: 250 peer"};
}

QStringList envelopeFrom(const QString &rcptReply = QStringLiteral("250 ok"))
{
    return {"C: MAIL FROM:<" + kSender + ">", "S: 250 ok", "C: RCPT TO:<" + kSender + ">", "S: " + rcptReply};
}

QStringList messageAccepted()
{
    return {"C: DATA", "S: 354 go ahead", "D", "S: 250 queued", "C: QUIT", "S: 221 bye"};
}

} // namespace

// The walk of endpoints as the firm's server meets it: a refused login ends its session politely
// and is never hidden, and the failure a failed walk reports is its most telling one.
class TestSmtpWalk : public QObject {
    Q_OBJECT

    TestAuthority authority;
    QString certificate, key;

    std::unique_ptr<ScriptedPeer> peer(const QStringList &script)
    {
        auto made = std::make_unique<ScriptedPeer>(script);
        made->useCertificate(certificate, key);
        return made;
    }

    // The firm's client: account, sender, the given endpoints on "localhost", a body of two lines.
    void setUp(TSmtpClient &client, TCountdown &wait, const QList<SmtpEndpoint> &endpoints)
    {
        client.SetWait(&wait);
        client.SetHost(QStringLiteral("localhost"));
        client.SetEndpoints(endpoints);
        client.SetTrustedCertificates(authority.certificates());
        client.SetTimeOut(10);
        client.SetUser(kUser);
        client.SetPassword(QStringLiteral("stare-haslo"));
        client.SetFromName(kSender);
        client.SetRcptName({kSender});
        client.SetHdrFrom(kSender);
        client.SetHdrTo(kSender);
        client.SetHdrSubject(QStringLiteral("Formularz"));
        client.OnGetData = [](TCustomSmtpClient *, int lineNum, QString &msgLine, int, bool &more) {
            more = lineNum <= 2;
            msgLine = lineNum == 1 ? QStringLiteral("Zamowienie") : QStringLiteral("koniec");
        };
    }

    static void verifyScript(const ScriptedPeer &peer)
    {
        QVERIFY2(peer.mismatches().isEmpty(), qPrintable(peer.mismatches().join('\n')));
        QVERIFY2(peer.scriptDone(), qPrintable(peer.receivedLines().join('\n')));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(authority.create(), qPrintable(authority.error()));
        QVERIFY2(authority.issue("localhost", certificate, key), qPrintable(authority.error()));
    }

    // Two endpoints refuse the login, the third takes the order without one: the text tells the
    // firm so, naming each refusal, ahead of the owner's text; the send itself succeeded.
    void refusedLoginsNoted()
    {
        const auto first = peer(refusesLogin());
        const auto second = peer({"S: 220 ready", "C~ EHLO .+", "S: 250-peer\r\n250 STARTTLS", "C: STARTTLS",
                                  "S: 220 go ahead", "TLS", "C~ EHLO .+", "S: 250-peer\r\n250 AUTH LOGIN",
                                  "C: AUTH LOGIN", "S: 334 VXNlcm5hbWU6", "C*", "S: 334 UGFzc3dvcmQ6", "C*",
                                  "S: 535 5.7.8 Error: authentication failed", "C: QUIT", "S: 221 bye"});
        const auto third = peer(withoutLogin() + envelopeFrom() + messageAccepted());
        TCountdown wait;
        TSmtpClient client;
        setUp(client, wait,
              {{first->portText(), SmtpTls::Implicit}, {second->portText(), SmtpTls::Required},
               {third->portText(), SmtpTls::Required}});
        QVERIFY(client.Connect());
        QVERIFY(client.Mail());
        QCOMPARE(client.Failure(), SmtpFailure::None);
        client.Quit();
        verifyScript(*first);
        verifyScript(*second);
        verifyScript(*third);
        QCOMPARE(third->messages().size(), 1);
        const QStringList data = third->messages().first();
        const qsizetype text = data.indexOf(QString()) + 1; // the first line after the header block
        QCOMPARE(data.mid(text),
                 (QStringList{QString::fromUtf8("Uwaga: serwer odrzucił logowanie programu (%1: %2; %3: 535 5.7.8 Error: "
                                                "authentication failed); zamówienie doszło bez logowania.")
                                  .arg(first->portText(), kLoginRefused, second->portText()),
                              "", "Zamowienie", "koniec"}));
        // The identifier is on the sender's domain, which the firm owns.
        QVERIFY2(data.filter(QRegularExpression("^Message-ID: <[0-9a-f]{32}@valdor\\.test>$")).size() == 1,
                 qPrintable(data.join('\n')));
    }

    // The firm's composer makes the message again with the note: it stands at the top of the
    // order's own text part, not before the first boundary where no mail program shows it.
    void refusedLoginNotedInFirmOrder()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("Formularz 1.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("Imi\xea: Jan\r\nNazwisko: Nowak\r\n") > 0);
        file.close();
        Settings settings;
        settings.OrderSender = kSender;
        settings.OrderMailbox = kSender;
        settings.OrderReadableMail = true;
        const OrderMailPlan plan = PlanOrderMail(settings, kSender, path);

        const auto first = peer(refusesLogin());
        const auto second = peer(withoutLogin() + envelopeFrom() + messageAccepted());
        TCountdown wait;
        TSmtpClient client;
        setUp(client, wait, {{first->portText(), SmtpTls::Implicit}, {second->portText(), SmtpTls::Required}});
        client.SetComposer(std::make_shared<FirmOrderComposer>(plan, QStringLiteral("Formularz 1.txt"), FirmKeySource(),
                                                               QDateTime::currentDateTime()));
        QVERIFY(client.Connect() && client.Mail());
        client.Quit();
        verifyScript(*second);
        const QStringList data = second->messages().value(0);
        const QStringList body = data.mid(data.indexOf(QString()) + 1);
        const qsizetype text = body.indexOf(QStringLiteral("Content-Transfer-Encoding: quoted-printable"));
        QVERIFY2(text > 0, qPrintable(data.join('\n')));
        const QString note = QStringLiteral("Uwaga: serwer odrzuci=C5=82 logowanie programu (%1: 535").arg(first->portText());
        QVERIFY2(body.value(text + 2).startsWith(note), qPrintable(body.join('\n')));
        QVERIFY(body.mid(text + 2).contains(QStringLiteral("Imi=C4=99: Jan")));
        // The inbox's list says so too.
        QString subject;
        for (qsizetype i = 0; i < data.indexOf(QString()); ++i) {
            if (data[i].startsWith("Subject: ") || (!subject.isEmpty() && data[i].startsWith(' ')))
                subject += (subject.isEmpty() ? data[i].mid(9) : "\r\n" + data[i]);
            else if (!subject.isEmpty())
                break;
        }
        QVERIFY2(DecodeHeaderText(subject).endsWith(QStringLiteral("(bez logowania)")), qPrintable(subject));
        QVERIFY2(!body.mid(0, text).join('\n').contains(QStringLiteral("Uwaga")), qPrintable(body.join('\n')));
    }

    // A login refused at one endpoint and accepted at the next: nothing to tell.
    void loginAcceptedLater()
    {
        const auto first = peer(refusesLogin());
        const auto second = peer(QStringList{"TLS", "S: 220 ready", "C~ EHLO .+", "S: 250-peer\r\n250 AUTH PLAIN",
                                  "C~ AUTH PLAIN .+", "S: 235 2.7.0 Authentication successful"}
                                 + envelopeFrom() + messageAccepted());
        TCountdown wait;
        TSmtpClient client;
        setUp(client, wait, {{first->portText(), SmtpTls::Implicit}, {second->portText(), SmtpTls::Implicit}});
        QVERIFY(client.Connect() && client.Mail());
        client.Quit();
        verifyScript(*second);
        const QStringList data = second->messages().value(0);
        QCOMPARE(data.mid(data.indexOf(QString()) + 1), (QStringList{"Zamowienie", "koniec"}));
    }

    // A walk that fails reports a refusal by a server over an endpoint that was not reached, and
    // the first refusal over later ones (the sender refused where no login was made).
    void walkFailure_data()
    {
        QTest::addColumn<QList<QStringList>>("scripts"); // empty: a port where nothing listens
        QTest::addColumn<QList<SmtpTls>>("modes");
        QTest::addColumn<SmtpFailure>("failure");
        QTest::addColumn<QString>("error");
        const QString senderRefused =
            QStringLiteral("553 5.7.1 <zamowienia@valdor.test>: Sender address rejected: not owned by user x");
        QTest::newRow("login refused, then nothing reached")
            << QList<QStringList>{refusesLogin(), {}} << QList<SmtpTls>{SmtpTls::Implicit, SmtpTls::Required}
            << SmtpFailure::Auth << kLoginRefused;
        QTest::newRow("nothing reached, then the sender refused at RCPT")
            << QList<QStringList>{{}, withoutLogin() + envelopeFrom(senderRefused) + QStringList{"C: QUIT", "S: 221 bye"}}
            << QList<SmtpTls>{SmtpTls::Implicit, SmtpTls::Required} << SmtpFailure::Sender << senderRefused;
        QTest::newRow("login refused, then the sender refused without login")
            << QList<QStringList>{refusesLogin(), withoutLogin() + envelopeFrom(senderRefused) + QStringList{"C: QUIT", "S: 221 bye"}}
            << QList<SmtpTls>{SmtpTls::Implicit, SmtpTls::Required} << SmtpFailure::Auth << kLoginRefused;
        QTest::newRow("greeting refused, then nothing reached")
            << QList<QStringList>{{"TLS", "S: 554 5.7.1 no service"}, {}}
            << QList<SmtpTls>{SmtpTls::Implicit, SmtpTls::Required} << SmtpFailure::Greeting
            << "554 5.7.1 no service";
    }
    void walkFailure()
    {
        QFETCH(QList<QStringList>, scripts);
        QFETCH(QList<SmtpTls>, modes);
        QFETCH(SmtpFailure, failure);
        QFETCH(QString, error);
        std::vector<std::unique_ptr<ScriptedPeer>> peers;
        QList<SmtpEndpoint> endpoints;
        for (qsizetype i = 0; i < scripts.size(); ++i) {
            if (scripts[i].isEmpty()) {
                endpoints.append({QString::number(ScriptedPeer::closedPort()), modes[i]});
                continue;
            }
            peers.push_back(peer(scripts[i]));
            endpoints.append({peers.back()->portText(), modes[i]});
        }
        TCountdown wait;
        TSmtpClient client;
        setUp(client, wait, endpoints);
        client.Connect();
        QVERIFY(!client.Mail());
        QCOMPARE(client.Failure(), failure);
        QCOMPARE(client.ErrorMessage(), error);
        client.Quit();
        for (const auto &each : peers)
            QVERIFY2(each->mismatches().isEmpty(), qPrintable(each->mismatches().join('\n')));
    }

    // A stop at any step of the first endpoint, up to the message's last line, ends the whole
    // walk: the next endpoint is never tried and the order is not sent. `at`: the line of the
    // client after which the peer stalls and the user stops (empty: the connection alone).
    void stopEndsTheWalk_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("at");
        const QStringList greeted{"TLS", "S: 220 ready", "C~ EHLO .+", "S: 250-peer\r\n250 AUTH PLAIN"};
        const QStringList loggedIn = greeted + QStringList{"C~ AUTH PLAIN .+", "S: 235 ok"};
        const QString mail = "C: MAIL FROM:<" + kSender + ">";
        const QString rcpt = "C: RCPT TO:<" + kSender + ">";
        QTest::newRow("greeting") << QStringList{"TLS"} << "";
        QTest::newRow("EHLO") << greeted.mid(0, 3) << "EHLO";
        QTest::newRow("AUTH") << greeted + QStringList{"C~ AUTH PLAIN .+"} << "AUTH";
        QTest::newRow("QUIT after a refused login") << refusesLogin().mid(0, 7) << "QUIT";
        QTest::newRow("MAIL") << loggedIn + QStringList{mail} << "MAIL";
        QTest::newRow("RCPT") << loggedIn + QStringList{mail, "S: 250 ok", rcpt} << "RCPT";
        QTest::newRow("QUIT after a refused recipient")
            << loggedIn + QStringList{mail, "S: 250 ok", rcpt, "S: 550 5.1.1 no such user", "C: QUIT"} << "QUIT";
        QTest::newRow("DATA") << loggedIn + envelopeFrom() + QStringList{"C: DATA"} << "DATA";
        // From the owner's hook, between two lines of the body.
        QTest::newRow("body") << loggedIn + envelopeFrom() + QStringList{"C: DATA", "S: 354 go ahead", "D"} << "body";
    }
    void stopEndsTheWalk()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, at);
        const auto first = peer(script);
        const auto second = peer(withoutLogin() + envelopeFrom() + messageAccepted());
        TCountdown wait;
        TSmtpClient client;
        setUp(client, wait, {{first->portText(), SmtpTls::Implicit}, {second->portText(), SmtpTls::Required}});
        bool stopped = false;
        QTimer watch;
        watch.callOnTimeout([&] {
            const QStringList lines = first->receivedLines();
            if (!stopped && first->connections() > 0 && (at.isEmpty() || (!lines.isEmpty() && lines.last().startsWith(at))))
                stopped = client.Stop();
        });
        if (at == QLatin1String("body")) {
            client.OnGetData = [&](TCustomSmtpClient *, int lineNum, QString &msgLine, int, bool &more) {
                if (lineNum == 2)
                    stopped = client.Stop();
                msgLine = QStringLiteral("Zamowienie");
                more = true;
            };
        } else {
            watch.start(1);
        }
        const bool sent = client.Connect() && client.Mail();
        QVERIFY(stopped);
        QVERIFY(!sent);
        QCOMPARE(client.Failure(), SmtpFailure::Stopped);
        client.Quit();
        QCOMPARE(second->connections(), 0);
        QVERIFY(first->messages().isEmpty() || !first->scriptDone());
    }

    // The envelope on a protected session whose server offers PIPELINING goes in one flight, with
    // each reply matched to its command; with CHUNKING the message rides in the same flight as one
    // BDAT. `order` tells, after the login, each command sent (M, R, D, B) and reply read (r)
    // up to QUIT, in the order the client showed them.
    void flights_data()
    {
        QTest::addColumn<QString>("offered"); // the last lines of the EHLO reply
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<bool>("walk");       // a second endpoint follows the first
        QTest::addColumn<QString>("order");
        QTest::addColumn<SmtpFailure>("failure");
        QTest::addColumn<bool>("messageSeen"); // the first endpoint saw a message
        const QString mail = "C: MAIL FROM:<" + kSender + ">";
        const QString rcpt = "C: RCPT TO:<" + kSender + ">";
        const QString bdat = "C~ BDAT \\d+ LAST";
        const QString pipelining = "250 PIPELINING";
        const QString chunking = "250-PIPELINING\r\n250 CHUNKING";
        const QStringList quit{"C: QUIT", "S: 221 bye"};
        QTest::newRow("replies in one segment")
            << pipelining << QStringList{mail, rcpt, "C: DATA", "S: 250 ok\r\n250 ok\r\n354 go ahead", "D", "S: 250 queued"} + quit
            << false << "MRDrrrr" << SmtpFailure::None << true;
        QTest::newRow("replies split anyhow")
            << pipelining
            << QStringList{mail, rcpt, "C: DATA", "P: 250 o", "P: k\r\n250 ok\r\n35", "T: 20", "S: 4 go ahead", "D", "S: 250 queued"} + quit
            << false << "MRDrrrr" << SmtpFailure::None << true;
        QTest::newRow("sender refused at MAIL: nothing of the message")
            << pipelining
            << QStringList{mail, rcpt, "C: DATA",
                           "S: 553 5.7.1 <zamowienia@valdor.test>: Sender address rejected: not owned by user x\r\n"
                           "503 5.5.1 Error: need MAIL command\r\n503 5.5.1 Error: need RCPT command"} + quit
            << false << "MRDrrr" << SmtpFailure::Sender << false;
        QTest::newRow("recipient refused, DATA still answered 354: dropped")
            << pipelining << QStringList{mail, rcpt, "C: DATA", "S: 250 ok\r\n550 5.1.1 no such user\r\n354 go ahead"}
            << false << "MRDrrr" << SmtpFailure::Recipient << false;
        QTest::newRow("refused in a flight, the next endpoint takes the order")
            << pipelining << QStringList{mail, rcpt, "C: DATA", "S: 250 ok\r\n550 5.1.1 no such user\r\n554 5.5.1 no valid recipients"} + quit
            << true << "MRDrrr" << SmtpFailure::None << false;
        QTest::newRow("no PIPELINING offered: one command a reply")
            << "250 8BITMIME" << QStringList{mail, "S: 250 ok", rcpt, "S: 250 ok", "C: DATA", "S: 354 go ahead", "D", "S: 250 queued"} + quit
            << false << "MrRrDrr" << SmtpFailure::None << true;
        QTest::newRow("message in one BDAT")
            << chunking << QStringList{mail, rcpt, bdat, "B", "S: 250 ok\r\n250 ok\r\n250 2.0.0 queued"} + quit
            << false << "MRBrrr" << SmtpFailure::None << true;
        QTest::newRow("BDAT without PIPELINING")
            << "250 CHUNKING" << QStringList{mail, "S: 250 ok", rcpt, "S: 250 ok", bdat, "B", "S: 250 queued"} + quit
            << false << "MrRrBr" << SmtpFailure::None << true;
        QTest::newRow("BDAT refused: no other endpoint after the message went out")
            << chunking << QStringList{mail, rcpt, bdat, "B", "S: 250 ok\r\n250 ok\r\n554 5.7.1 message rejected"} + quit
            << true << "MRBrrr" << SmtpFailure::EndOfData << true;
        QTest::newRow("recipient refused in a BDAT flight: the next endpoint takes the order")
            << chunking
            << QStringList{mail, rcpt, bdat, "B", "S: 250 ok\r\n550 5.1.1 no such user\r\n554 5.5.1 Error: no valid recipients"} + quit
            << true << "MRBrrr" << SmtpFailure::None << true;
    }
    void flights()
    {
        QFETCH(QString, offered);
        QFETCH(QStringList, script);
        QFETCH(bool, walk);
        QFETCH(QString, order);
        QFETCH(SmtpFailure, failure);
        QFETCH(bool, messageSeen);
        const auto first = peer(QStringList{"TLS", "S: 220 ready", "C~ EHLO .+", "S: 250-peer\r\n250-AUTH PLAIN\r\n" + offered,
                                            "C~ AUTH PLAIN .+", "S: 235 ok"}
                                + script);
        const auto second = peer(withoutLogin() + envelopeFrom() + messageAccepted());
        TCountdown wait;
        TSmtpClient client;
        QStringList shown;
        QList<SmtpEndpoint> endpoints{{first->portText(), SmtpTls::Implicit}};
        if (walk)
            endpoints.append({second->portText(), SmtpTls::Required});
        setUp(client, wait, endpoints);
        client.OnDisplay = [&](TCustomSmtpClient *, const QString &msg) { shown << msg; };
        const bool sent = client.Connect() && client.Mail();
        QCOMPARE(client.Failure(), failure);
        QCOMPARE(sent, failure == SmtpFailure::None);
        client.Quit();
        QVERIFY2(first->mismatches().isEmpty(), qPrintable(first->mismatches().join('\n') + "\n" + shown.join('\n')));

        QString seen;
        for (qsizetype i = shown.indexOf("< 235 ok") + 1; i < shown.size() && !shown[i].startsWith("> QUIT")
                                                         && !shown[i].startsWith(QString::fromUtf8("Łączenie"));
             ++i) {
            static const QList<std::pair<QString, QChar>> kinds{
                {"> MAIL", 'M'}, {"> RCPT", 'R'}, {"> DATA", 'D'}, {"> BDAT", 'B'}, {"< ", 'r'}};
            for (const auto &[prefix, letter] : kinds) {
                if (shown[i].startsWith(prefix))
                    seen += letter;
            }
        }
        QVERIFY2(seen == order, qPrintable(seen + "\n" + shown.join('\n')));
        QCOMPARE(!first->messages().isEmpty(), messageSeen);
        // The message arrives once, whole, where it was taken.
        const ScriptedPeer &taker = walk && second->connections() > 0 ? *second : *first;
        if (failure == SmtpFailure::None) {
            QCOMPARE(taker.messages().size(), 1);
            const QStringList data = taker.messages().first();
            QCOMPARE(data.mid(data.indexOf(QString()) + 1), (QStringList{"Zamowienie", "koniec"}));
        }
        if (failure == SmtpFailure::EndOfData)
            QCOMPARE(second->connections(), 0);
    }

    // Every step of a session, each ended four ways: refused, no reply in time, the connection
    // lost, the user's stop. The failure follows from the step, and so does whether the
    // connection stays for QUIT; once the whole message has gone out, only a refusal says it was
    // not taken.
    void stateTable_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("end");
        QTest::addColumn<SmtpFailure>("failure");
        QTest::addColumn<bool>("open"); // still connected when Mail has returned
        QTest::addColumn<Delivery>("delivery");
        const QStringList session{"TLS",       "S: 220 ready",
                                  "C~ EHLO .+", "S: 250-peer\r\n250 AUTH PLAIN",
                                  "C~ AUTH PLAIN .+", "S: 235 ok",
                                  "C: MAIL FROM:<" + kSender + ">", "S: 250 ok",
                                  "C: RCPT TO:<" + kSender + ">", "S: 250 ok",
                                  "C: DATA", "S: 354 go ahead",
                                  "D", "S: 250 queued"};
        struct Row {
            const char *step;
            SmtpFailure refused;
            bool staysOpen;
        };
        const QList<Row> steps{{"greeting", SmtpFailure::Greeting, false}, {"EHLO", SmtpFailure::Hello, false},
                               {"AUTH", SmtpFailure::Auth, false},        {"MAIL", SmtpFailure::Sender, true},
                               {"RCPT", SmtpFailure::Recipient, true},    {"DATA", SmtpFailure::Data, true},
                               {"end of data", SmtpFailure::EndOfData, true}};
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const Row &row = steps[i];
            const QStringList before = session.mid(0, 1 + 2 * i);
            const bool login = QByteArray(row.step) == "AUTH";
            const Delivery unanswered = QByteArray(row.step) == "end of data" ? Delivery::Unknown : Delivery::NotSent;
            QTest::addRow("%s refused", row.step)
                << before + QStringList{"S: 554 5.0.0 refused"} + (login ? QStringList{"C: QUIT", "S: 221 bye"} : QStringList())
                << "refused" << row.refused << row.staysOpen << Delivery::NotSent;
            QTest::addRow("%s timed out", row.step)
                << before << "timed out" << SmtpFailure::TimeOut << row.staysOpen << unanswered;
            QTest::addRow("%s connection lost", row.step)
                << before + QStringList{"X"} << "lost" << SmtpFailure::ConnectionLost << false << unanswered;
            // Also while the reply to the whole message is awaited.
            QTest::addRow("%s stopped", row.step)
                << before << "stopped" << SmtpFailure::Stopped << false << unanswered;
        }
    }
    void stateTable()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, end);
        QFETCH(SmtpFailure, failure);
        QFETCH(bool, open);
        QFETCH(Delivery, delivery);
        const auto first = peer(script);
        TCountdown wait;
        TSmtpClient client;
        setUp(client, wait, {{first->portText(), SmtpTls::Implicit}});
        // Short steps, so that a reply that never comes runs out soon.
        wait.SetInterval(20);
        client.SetTimeOut(25);
        QTimer watch;
        bool stopTried = false;
        watch.callOnTimeout([&] {
            if (!stopTried && first->scriptDone() && wait.Running()) {
                stopTried = true;
                client.Stop();
            }
        });
        if (end == QLatin1String("stopped"))
            watch.start(1);
        const bool sent = client.Connect() && client.Mail();
        QVERIFY(!sent);
        QCOMPARE(client.Failure(), failure);
        QCOMPARE(client.Stage() != TSmtpStage::NotConnected, open);
        QCOMPARE(client.MessageDelivery(), delivery);
        client.Quit();
        QStringList faults = first->mismatches();
        faults.removeAll(QStringLiteral("unexpected 'QUIT'")); // the script ends before the session does
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }
};

QTEST_MAIN(TestSmtpWalk)
#include "tst_smtpwalk.moc"
