#include "kit/countdown.h"
#include "mail/smtpclient.h"
#include "mail/wyslij.h"
#include "modalwatcher.h"
#include "orderfile/zapisz.h"
#include "realmailserver.h"
#include "scriptedpeer.h"
#include "testauthority.h"
#include "windowtest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

const QString kUser = QStringLiteral("zamowienia-program");
const QString kPassword = QString::fromUtf8("Tajne+hasło/42");
const QString kSender = QStringLiteral("zamowienia@valdor.test");
const QString kCustomer = QStringLiteral("jan@klient.test");

quint16 freePort()
{
    return ScriptedPeer::closedPort();
}

} // namespace

// The firm's road of an order: endpoints tried in order (TLS from the first byte, STARTTLS),
// AUTH with the program's account, the firm's sender, and the customer's own mail program when
// nothing can be reached. Through the real send window against real servers on 127.0.0.1.
class TestMailRoute : public QObject {
    Q_OBJECT

    QTemporaryDir folder;  // the order file
    QTemporaryDir kept;    // what the servers keep
    TestAuthority authority;
    QProcess servers;
    QMap<QString, quint16> ports; // by listener name
    std::unique_ptr<Registry> registry;
    TForm7 *form = nullptr;

    QString memo() const { return control<QPlainTextEdit>(form, "Memo1")->toPlainText(); }
    QString outcome() const { return control<QLabel>(form, "Label3")->text(); }
    QString keptFile(const QString &listener, const QString &file) const
    {
        return QString::fromUtf8(RealMailServer::readFile(kept.filePath(listener + "/message-1/" + file)));
    }
    bool arrivedAt(const QString &listener) const { return QFile::exists(kept.filePath(listener + "/message-1")); }

    // The send window of a firm-like build: host "localhost", the given endpoints, the account
    // (with `password`) and the firm's sender.
    void start(const QList<SmtpEndpoint> &endpoints, const QString &password = kPassword)
    {
        Settings settings = testSettings();
        settings.OrderSmtpHost = QStringLiteral("localhost");
        settings.OrderSmtpEndpoints = endpoints;
        settings.OrderSmtpUser = kUser;
        settings.OrderSmtpPassword = password;
        settings.OrderSender = kSender;
        registry = std::make_unique<Registry>(settings);
        registry->createWindows();
        control<QLineEdit>(registry->Form4, "Edit1")->setText(folder.path());
        form = registry->Form7;
        auto *client = form->findChild<TSmtpClient *>();
        client->SetTimeOut(10);
        client->SetTrustedCertificates(authority.certificates());
        control<QLineEdit>(form, "Edit1")->setText(kCustomer);
        form->show();
    }
    // One click on "Wyślij"; the milliseconds until the outcome line stood.
    qint64 send()
    {
        QElapsedTimer clock;
        clock.start();
        click(form, "SpeedButton1");
        const qint64 took = clock.elapsed();
        qInfo("click to outcome: %lld ms", took);
        return took;
    }
    static SmtpEndpoint endpoint(quint16 port, SmtpTls tls) { return {QString::number(port), tls}; }

    // No line shown carries the password, in clear or in any form AUTH sends it.
    void verifyPasswordNeverShown()
    {
        const QString shown = memo() + '\n' + outcome();
        for (const QString &secret : {kPassword, QString::fromLatin1(kPassword.toUtf8().toBase64()),
                                      QString::fromLatin1(("\0" + kUser.toUtf8() + '\0' + kPassword.toUtf8()).toBase64())})
            QVERIFY2(!shown.contains(secret), qPrintable(shown));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid() && kept.isValid());
        QFile order(folder.filePath("Formularz 1.txt"));
        QVERIFY(order.open(QIODevice::WriteOnly));
        order.write("Imi\xea: Jan\r\n--- END OF MESSAGE ---\r\n");
        order.close();

        QVERIFY2(authority.create(), qPrintable(authority.error()));
        QString certificate, key, otherCertificate, otherKey;
        QVERIFY2(authority.issue("localhost", certificate, key), qPrintable(authority.error()));
        QVERIFY2(authority.issue("poczta.valdor.example", otherCertificate, otherKey), qPrintable(authority.error()));
        const QString files = ":" + certificate + ":" + key;
        QStringList listeners;
        for (const QString &name : QStringList{"implicit", "submission", "plain-auth-less", "dropping", "other-name"})
            ports[name] = freePort();
        listeners << "implicit:implicit-auth:" + QString::number(ports["implicit"]) + files
                  << "submission:starttls-auth:" + QString::number(ports["submission"]) + files
                  << "plain-auth-less:starttls:" + QString::number(ports["plain-auth-less"]) + files
                  << "dropping:drop:" + QString::number(ports["dropping"])
                  << "other-name:starttls-auth:" + QString::number(ports["other-name"]) + ":" + otherCertificate + ":"
                         + otherKey;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PYTHONPATH", VALDOR_TEST_SUPPORT_DIR);
        env.insert("PYTHONDONTWRITEBYTECODE", "1");
        env.insert("ROUTE_USER", kUser);
        env.insert("ROUTE_PASSWORD", kPassword);
        servers.setProcessEnvironment(env);
        servers.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Debian's own interpreter: it is the one that has the server package.
        servers.start("/usr/bin/python3", QStringList{QString(VALDOR_TEST_SUPPORT_DIR) + "/mailroute.py", kept.path()} + listeners);
        QVERIFY(servers.waitForStarted());
        QSignalSpy said(&servers, &QProcess::readyReadStandardOutput);
        QVERIFY2(said.wait(30000), "the mail servers did not start");
        QCOMPARE(servers.readAllStandardOutput().trimmed(), QByteArray("ready"));
    }
    void cleanupTestCase()
    {
        servers.terminate();
        servers.waitForFinished(10000);
    }
    void cleanup()
    {
        registry.reset();
        for (const QString &name : ports.keys())
            QDir(kept.filePath(name)).removeRecursively();
    }

    // Every endpoint up: the order arrives at the first, authenticated, from the firm's sender
    // with the customer in the name and in Reply-To.
    void arrivesAtTheFirst()
    {
        start({endpoint(ports["implicit"], SmtpTls::Implicit), endpoint(ports["submission"], SmtpTls::Required),
               endpoint(ports["plain-auth-less"], SmtpTls::Required)});
        send();
        QCOMPARE(outcome(), QString::fromUtf8("Formularz został wysłany."));
        QVERIFY(arrivedAt("implicit"));
        QVERIFY(!arrivedAt("submission"));
        QCOMPARE(keptFile("implicit", "auth.txt"), kUser);
        QCOMPARE(keptFile("implicit", "tls.txt"), QString("TLS (implicit)"));
        QCOMPARE(keptFile("implicit", "envelope.txt"), kSender);
        const QString message = keptFile("implicit", "message.eml");
        QVERIFY2(message.contains("From: \"Formularz od jan@klient.test\" <zamowienia@valdor.test>\r\n"), qPrintable(message));
        QVERIFY(message.contains("Reply-To: jan@klient.test\r\n"));
        QVERIFY(message.contains("Komentarz: "));
        QVERIFY(memo().contains(QString::fromUtf8("Łączenie z localhost:%1 (TLS)…").arg(ports["implicit"])));
        QVERIFY(memo().contains("> AUTH PLAIN ****"));
        QVERIFY(!control<QToolButton>(form, "SpeedButton3")->isVisible());
        verifyPasswordNeverShown();
    }

    // The first endpoint drops the SYN: after the connect bound the second takes the order.
    void firstSilentlyDropping()
    {
        start({endpoint(ports["dropping"], SmtpTls::Implicit), endpoint(ports["submission"], SmtpTls::Required),
               endpoint(ports["plain-auth-less"], SmtpTls::Required)});
        const qint64 took = send();
        QCOMPARE(outcome(), QString::fromUtf8("Formularz został wysłany."));
        QVERIFY(arrivedAt("submission"));
        QCOMPARE(keptFile("submission", "auth.txt"), kUser);
        QCOMPARE(keptFile("submission", "tls.txt"), QString("TLSv1.3"));
        QVERIFY(took < (TCustomSmtpClient::kConnectSeconds + 5) * 1000);
        verifyPasswordNeverShown();
    }

    // The first refuses at once, the second shows a certificate for another name: the third
    // takes the order, under TLS, and nothing went in the clear.
    void refusedThenWrongCertificate()
    {
        start({endpoint(freePort(), SmtpTls::Implicit), endpoint(ports["other-name"], SmtpTls::Required),
               endpoint(ports["plain-auth-less"], SmtpTls::Required)});
        send();
        QCOMPARE(outcome(), QString::fromUtf8("Formularz został wysłany."));
        QVERIFY(!arrivedAt("other-name"));
        QVERIFY(arrivedAt("plain-auth-less"));
        QCOMPARE(keptFile("plain-auth-less", "tls.txt"), QString("TLSv1.3"));
        QCOMPARE(keptFile("plain-auth-less", "auth.txt"), QString("none"));
        QVERIFY(memo().contains("TLS certificate not accepted: "));
        verifyPasswordNeverShown();
    }

    // The account refused: its own outcome, and the password is not shown.
    void accountRefused()
    {
        start({endpoint(ports["implicit"], SmtpTls::Implicit)}, QStringLiteral("zle-haslo"));
        send();
        QCOMPARE(outcome(), QString::fromUtf8("Nie udało się wysłać formularza: serwer odrzucił logowanie"));
        QVERIFY(!arrivedAt("implicit"));
        QVERIFY(memo().contains("> AUTH PLAIN ****"));
        QVERIFY(!memo().contains("zle-haslo"));
    }

    // Refused after 354: no other endpoint is tried, so the order never arrives twice.
    void refusedAfterTheDataBegan()
    {
        ScriptedPeer first({"S: 220 ready", "C~ HELO .+", "S: 250 hello", "C: MAIL FROM:<zamowienia@valdor.test>",
                            "S: 250 ok", "C: RCPT TO:<zamowienia@valdor.test>", "S: 250 ok", "C: DATA",
                            "S: 354 go ahead", "D", "S: 421 closing", "C: QUIT", "S: 221 bye"});
        ScriptedPeer second({"S: 220 ready"});
        start({endpoint(first.port(), SmtpTls::Off), endpoint(second.port(), SmtpTls::Off)});
        send();
        QCOMPARE(outcome(), QString::fromUtf8("Nie udało się wysłać formularza: serwer odrzucił wiadomość"));
        QCOMPARE(second.connections(), 0);
        QVERIFY2(first.mismatches().isEmpty(), qPrintable(first.mismatches().join('\n')));
    }

    // Nothing reachable: the customer's own mail program gets the order file, through a
    // stand-in xdg-email that records what it was given; never reported as sent.
    void nothingReachable()
    {
        start({endpoint(freePort(), SmtpTls::Implicit), endpoint(freePort(), SmtpTls::Required)});
        send();
        QCOMPARE(outcome(), QString::fromUtf8("Nie udało się wysłać formularza: brak połączenia z serwerem"));
        auto *button = control<QToolButton>(form, "SpeedButton3");
        QVERIFY(button->isVisible());
        QVERIFY(control<QLabel>(form, "Label5")->isVisible());
        QVERIFY(!button->geometry().intersects(control<QGroupBox>(form, "GroupBox1")->geometry()));

        QTemporaryDir bin;
        QFile standIn(bin.filePath("xdg-email"));
        QVERIFY(standIn.open(QIODevice::WriteOnly));
        standIn.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
        standIn.close();
        QVERIFY(standIn.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toLocal8Bit() + ":" + path);
        click(form, "SpeedButton3");
        qputenv("PATH", path);
        const QString recorded = bin.filePath("xdg-email.args");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recorded), 10000);
        QCOMPARE(QString::fromUtf8(RealMailServer::readFile(recorded)).split('\n', Qt::SkipEmptyParts),
                 (QStringList{"--subject", QString::fromUtf8("Formularz zamówienia usługi"), "--attach",
                              registry->Form4->OrderFilePath(), "zamowienia@valdor.test"}));
        QCOMPARE(outcome(), QString::fromUtf8("Nie udało się wysłać formularza: brak połączenia z serwerem"));

        // Without a mail program the error box names the file and the mailbox. The button starts
        // nothing until the watch of the first program has ended.
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 10000);
        qputenv("PATH", bin.filePath("none").toLocal8Bit());
        ModalWatcher boxes;
        click(form, "SpeedButton3");
        qputenv("PATH", path);
        QCOMPARE(boxes.texts().size(), 1);
        QVERIFY(boxes.texts().first().contains(registry->Form4->OrderFilePath()));
        QVERIFY(boxes.texts().first().contains("zamowienia@valdor.test"));
    }
};

QTEST_MAIN(TestMailRoute)
#include "tst_mailroute.moc"
