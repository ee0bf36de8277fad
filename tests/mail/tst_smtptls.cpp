/*
 * Runs a table of sessions against three real servers: one without STARTTLS, one with a matching
 * certificate and one with a certificate for another host. Each row sets the client's TLS mode,
 * the server and whether the test's authority is trusted, then states whether the message must
 * arrive. The session is judged from three sides: the client's result and error, the order of the
 * texts it showed, and what the server kept on disk. The servers are shared by all rows, so
 * messages are counted relative to the start of each row.
 */
#include "mail/smtpclient.h"
#include "realmailserver.h"
#include "testauthority.h"

#include <QDir>
#include <QTest>

// Lets SmtpTls travel through the QVariant behind the test table. It has to stand outside any
// namespace and before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(SmtpTls)

namespace {

// The host the client names: a name, so that it is looked up as the firm's would be, and the
// name the good certificate is issued for.
const QString kHost = QStringLiteral("localhost");

} // namespace

// STARTTLS against a real server (Debian's aiosmtpd) with certificates of the test's own
// authority, which the client trusts in place of the system's store.
class TestSmtpTls : public QObject {
    Q_OBJECT

    TestAuthority m_authority;
    RealMailServer m_plain;        // no STARTTLS
    RealMailServer m_tls;          // STARTTLS with a certificate for kHost
    RealMailServer m_otherHost;    // STARTTLS with a certificate for another host name

    // Any name other than "plain" and "tls" gives the server with the other host's certificate, so
    // a row has to spell those two exactly.
    RealMailServer &server(const QString &name)
    {
        return name == "plain" ? m_plain : name == "tls" ? m_tls : m_otherHost;
    }

private slots:
    // The authority has to exist before it can issue certificates, and both pairs before the
    // servers that present them start. A failure here keeps the sessions from running at all.
    void initTestCase()
    {
        QVERIFY2(m_authority.create(), qPrintable(m_authority.error()));
        QString certificate, key, otherCertificate, otherKey;
        QVERIFY2(m_authority.issue(kHost, certificate, key), qPrintable(m_authority.error()));
        QVERIFY2(m_authority.issue("poczta.valdor.example", otherCertificate, otherKey), qPrintable(m_authority.error()));
        QVERIFY2(m_plain.start(), qPrintable(m_plain.error()));
        QVERIFY2(m_tls.start(certificate, key), qPrintable(m_tls.error()));
        QVERIFY2(m_otherHost.start(otherCertificate, otherKey), qPrintable(m_otherHost.error()));
    }

    // `shown` lists, in order, texts that must be among those the client showed (a trailing "*"
    // matches any text that begins so); `notShown` texts that must not be. A message that
    // arrives is kept with the TLS version it came under.
    void session_data()
    {
        QTest::addColumn<SmtpTls>("mode");
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("error");     // what ErrorMessage begins with
        QTest::addColumn<QString>("arrivedTls"); // the kept message's tls.txt
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("notShown");
        // EHLO stands here twice on purpose: what was learnt in the clear does not count after the
        // handshake, so the client has to greet again. As texts are matched in order, the second
        // EHLO must come after the "established" line.
        const QStringList upgrade{"> EHLO klient.test", "< 250-*", "> STARTTLS", "< 220 *",
                                  "TLS 1.3 established, certificate verified for localhost", "> EHLO klient.test",
                                  "< 250-*", "> MAIL FROM:<jan@klient.test>"};

        QTest::newRow("opportunistic upgrades") << SmtpTls::Opportunistic << "tls" << true << true << "" << "TLSv1.3"
                                                << upgrade << QStringList{"> HELO*"};
        QTest::newRow("required upgrades") << SmtpTls::Required << "tls" << true << true << "" << "TLSv1.3" << upgrade
                                           << QStringList{"> HELO*"};
        QTest::newRow("opportunistic without STARTTLS goes in the clear")
            << SmtpTls::Opportunistic << "plain" << true << true << "" << "none"
            << QStringList{"> EHLO klient.test", "< 250*", "> MAIL FROM:<jan@klient.test>"}
            << QStringList{"> STARTTLS", "TLS*"};
        // The refusal is orderly: the client still says QUIT and reads the 221 reply. The empty
        // arrivedTls is never compared, because the row expects no message.
        QTest::newRow("required without STARTTLS sends nothing after EHLO")
            << SmtpTls::Required << "plain" << true << false << "TLS required, but the server does not offer STARTTLS"
            << "" << QStringList{"> EHLO klient.test", "< 250 *", "> QUIT", "< 221*", "TLS required*"}
            << QStringList{"> MAIL*", "> STARTTLS"};
        QTest::newRow("certificate for another host name is refused")
            << SmtpTls::Opportunistic << "other host" << true << false << "TLS certificate not accepted: " << ""
            << QStringList{"> STARTTLS", "< 220 *", "TLS certificate not accepted: *"}
            << QStringList{"> MAIL*", "*established*"};
        // Same server as in the rows that succeed; only the trust differs, so the refusal can come
        // from nothing but the unknown authority.
        QTest::newRow("certificate of an authority not trusted is refused")
            << SmtpTls::Required << "tls" << false << false << "TLS certificate not accepted: " << ""
            << QStringList{"> STARTTLS", "TLS certificate not accepted: *"} << QStringList{"> MAIL*", "*established*"};
        // This server requires STARTTLS, and refuses HELO without it.
        QTest::newRow("off speaks HELO in the clear, as ever")
            << SmtpTls::Off << "tls" << true << false << "530 " << ""
            << QStringList{"Connected with SMTP server", "< 220 *", "> HELO klient.test", "< 530 *"}
            << QStringList{"> EHLO*", "> STARTTLS", "> MAIL*"};
        QTest::newRow("off against a plain server") << SmtpTls::Off << "plain" << true << true << "" << "none"
                                                    << QStringList{"> HELO klient.test", "< 250 *", "> DATA"}
                                                    << QStringList{"> EHLO*", "> STARTTLS"};
    }
    void session()
    {
        QFETCH(SmtpTls, mode);
        QFETCH(QString, server);
        QFETCH(bool, trusted);
        QFETCH(bool, sent);
        QFETCH(QString, error);
        QFETCH(QString, arrivedTls);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, notShown);
        // The fetched QString named server hides the method of the same name, hence the explicit
        // this.
        RealMailServer &peer = this->server(server);
        // Folder 1 serves only to find the parent directory, so it need not exist yet. Earlier
        // rows may have left messages there: the second row on the "tls" server starts with before
        // = 1.
        const QDir kept(QFileInfo(peer.messageFolder(1)).path());
        const qsizetype before = kept.entryList({"message-*"}, QDir::Dirs).size();

        TCountdown wait;
        TSmtpClient client;
        QStringList texts;
        client.OnDisplay = [&](TCustomSmtpClient *, const QString &msg) { texts << msg; };
        client.SetWait(&wait);
        client.SetHost(kHost);
        client.SetPort(QString::number(peer.port()));
        client.SetTls(mode);
        if (trusted)
            client.SetTrustedCertificates(m_authority.certificates());
        client.SetSignOn("klient.test");
        client.SetFromName("jan@klient.test");
        client.SetRcptName({"zamowienia@valdor.test"});
        client.SetHdrFrom("jan@klient.test");
        client.SetHdrTo("zamowienia@valdor.test");
        client.SetHdrSubject("Formularz");
        const QStringList body{"Zamowienie", "koniec"};
        client.OnGetData = [&](TCustomSmtpClient *, int lineNum, QString &msgLine, int, bool &more) {
            more = lineNum <= body.size();
            if (more)
                msgLine = body[lineNum - 1];
        };

        // Mail runs only if Connect succeeded, while Quit is called either way. Its result is not
        // checked, since several rows expect a session that broke off early.
        const bool mailed = client.Connect() && client.Mail();
        client.Quit();
        const QString all = texts.join('\n');
        QCOMPARE(mailed, sent);
        // An empty error column demands an empty ErrorMessage, rather than accepting whatever it
        // holds.
        QVERIFY2(error.isEmpty() ? client.ErrorMessage().isEmpty() : client.ErrorMessage().startsWith(error),
                 qPrintable(client.ErrorMessage() + "\n" + all));

        // A leading "*" means "contains", and such a pattern must end in "*" too, because its
        // first and last characters are both cut off: "*established*" looks for "established"
        // anywhere. Without a star the whole text must be equal.
        const auto matches = [](const QString &text, const QString &pattern) {
            if (pattern.startsWith('*'))
                return text.contains(pattern.mid(1).chopped(1));
            return pattern.endsWith('*') ? text.startsWith(pattern.chopped(1)) : text == pattern;
        };
        // The position only moves forward, and a matched text is used up, so two equal patterns
        // need two separate texts. Texts between the matches are skipped.
        qsizetype at = 0;
        for (const QString &pattern : shown) {
            while (at < texts.size() && !matches(texts[at], pattern))
                ++at;
            QVERIFY2(at < texts.size(), qPrintable("not shown in order: " + pattern + "\n" + all));
            ++at;
        }
        // Here order plays no part: each forbidden pattern is held against the whole conversation.
        for (const QString &pattern : notShown) {
            for (const QString &text : texts)
                QVERIFY2(!matches(text, pattern), qPrintable("shown: " + text + "\n" + all));
        }

        // A new QDir is made because one that has already listed its entries may answer from its
        // cache.
        const QStringList messages = QDir(kept.path()).entryList({"message-*"}, QDir::Dirs);
        QCOMPARE(messages.size(), before + (sent ? 1 : 0));
        if (sent) {
            // The newest message has the highest number, so the total is also its index: with one
            // message before and one sent, folder 2 is read.
            const QString folder = peer.messageFolder(int(messages.size()));
            QCOMPARE(RealMailServer::readFile(folder + "/tls.txt"), arrivedTls.toLatin1());
            QCOMPARE(RealMailServer::readFile(folder + "/parts/text").replace("\r\n", "\n"),
                     QByteArray("Zamowienie\nkoniec\n"));
        }
    }
};

QTEST_MAIN(TestSmtpTls)
#include "tst_smtptls.moc"
