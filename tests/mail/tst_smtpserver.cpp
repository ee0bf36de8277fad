/*
 * Sends one message with four attachments through TSmtpClient to a real mail server and compares
 * the parts that the server stored on disk with the original bytes. The server starts once, before
 * the test. During the session the client asks OnGetData for the body line by line, and the texts
 * given to OnDisplay are collected so that a failed step can print the conversation.
 */
#include "mail/smtpclient.h"
#include "realmailserver.h"

#include <QTemporaryDir>
#include <QTest>

// One message with attachments through a real SMTP server, read back by a real MIME parser.
class TestSmtpServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.error())); }

    void attachmentsArriveByteForByte()
    {
        QTemporaryDir dir;
        struct Attachment {
            QString name;
            QByteArray bytes;
        };
        QByteArray binary;
        // The i / 256 term shifts the pattern in each block: byte 0 is 0, but byte 256 is (9472 +
        // 1) % 256 = 1. As 37 is odd, a full block of 256 holds every byte value once.
        for (int i = 0; i < 1000; ++i)
            binary.append(char((i * 37 + i / 256) % 256));
        // A hex escape takes in all hex digits after it, so each one here is followed by another
        // kind of character, or by the closing quote.
        const QList<Attachment> files{
            {"Formularz 1.txt", QByteArray("Imi\xea i nazwisko: \xa3ukasz \x8cwi\xeatek\r\n--- END OF MESSAGE ---\r\n")},
            {"dane.bin", binary},
            {"pusty.txt", QByteArray()},
            {"rowno45.bin", QByteArray(45, '\x80')},
        };
        QStringList paths;
        for (const Attachment &attachment : files) {
            // The file is closed, and so flushed, when it goes out of scope at the end of each
            // pass, before the client needs it.
            QFile file(dir.filePath(attachment.name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(attachment.bytes);
            paths << file.fileName();
        }

        TCountdown wait;
        TSmtpClient client;
        QStringList shown;
        client.OnDisplay = [&](TCustomSmtpClient *, const QString &msg) { shown << msg; };
        client.SetWait(&wait);
        client.SetHost("127.0.0.1");
        client.SetPort(QString::number(m_server.port()));
        client.SetFromName("jan@klient.test");
        client.SetRcptName({"zamowienia@valdor.test"});
        client.SetHdrFrom("jan@klient.test");
        client.SetHdrTo("zamowienia@valdor.test");
        client.SetHdrSubject(QString::fromUtf8("Formularz zamówienia usługi"));
        client.SetCharSet("iso-8859-2");
        client.SetEmailFiles(paths);
        const QStringList text{"Dzien dobry,", ".", "w zalaczniku formularz."};
        client.OnGetData = [&](TCustomSmtpClient *, int lineNum, QString &msgLine, int, bool &more) {
            more = lineNum <= text.size();
            if (more)
                msgLine = text[lineNum - 1];
        };

        const bool connected = client.Connect();
        QVERIFY2(connected, qPrintable(shown.join('\n') + client.ErrorMessage()));
        QVERIFY2(client.Mail(), qPrintable(shown.join('\n')));
        QVERIFY(client.Quit());

        const QString kept = m_server.messageFolder(1);
        QCOMPARE(readFile(kept + "/content-type.txt"), QByteArray("multipart/mixed"));
        for (const Attachment &attachment : files)
            QCOMPARE(readFile(kept + "/parts/" + attachment.name), attachment.bytes);
        // The lone "." in the body would end an SMTP message if sent as it is, so this also proves
        // that it was escaped on the way and restored.
        QCOMPARE(readFile(kept + "/parts/text").replace("\r\n", "\n"), text.join('\n').toLatin1() + '\n');
        QVERIFY(readFile(kept + "/message.eml").contains("Subject: =?UTF-8?Q?Formularz_zam=C3=B3wienia_us=C5=82ugi?=\r\n"));
    }

private:
    static QByteArray readFile(const QString &path) { return RealMailServer::readFile(path); }

    RealMailServer m_server;
};

QTEST_MAIN(TestSmtpServer)
#include "tst_smtpserver.moc"
