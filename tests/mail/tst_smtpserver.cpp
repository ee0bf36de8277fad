#include "mail/smtpclient.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

// One message with attachments through a real SMTP server, read back by a real MIME parser.
class TestSmtpServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QTcpServer probe; // a free port for the server
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        m_port = probe.serverPort();
        probe.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PYTHONPATH", MAIL_TEST_DIR);
        env.insert("PYTHONDONTWRITEBYTECODE", "1"); // nothing written into the source tree
        m_server.setProcessEnvironment(env);
        // Debian's own interpreter: it is the one that has the server package.
        m_server.start("/usr/bin/python3", {"-m", "aiosmtpd", "-n", "-d", "-l", QString("127.0.0.1:%1").arg(m_port),
                                            "-c", "smtpsink.Keeper", m_kept.path()});
        QVERIFY2(m_server.waitForStarted(), qPrintable(m_server.errorString()));
        // With -d the server says when it listens.
        QSignalSpy said(&m_server, &QProcess::readyReadStandardError);
        while (!m_log.contains("Server is listening")) {
            QVERIFY2(m_server.state() == QProcess::Running && said.wait(30000), m_log.constData());
            m_log += m_server.readAllStandardError();
        }
    }

    void cleanupTestCase()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(10000))
            m_server.kill();
    }

    void attachmentsArriveByteForByte()
    {
        QTemporaryDir dir;
        struct Attachment {
            QString name;
            QByteArray bytes;
        };
        QByteArray binary;
        for (int i = 0; i < 1000; ++i)
            binary.append(char((i * 37 + i / 256) % 256));
        const QList<Attachment> files{
            {"Formularz 1.txt", QByteArray("Imi\xea i nazwisko: \xa3ukasz \x8cwi\xeatek\r\n--- END OF MESSAGE ---\r\n")},
            {"dane.bin", binary},
            {"pusty.txt", QByteArray()},
            {"rowno45.bin", QByteArray(45, '\x80')},
        };
        QStringList paths;
        for (const Attachment &attachment : files) {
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
        client.SetPort(QString::number(m_port));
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

        const QString kept = m_kept.filePath("message-1");
        QCOMPARE(readFile(kept + "/content-type.txt"), QByteArray("multipart/mixed"));
        for (const Attachment &attachment : files)
            QCOMPARE(readFile(kept + "/parts/" + attachment.name), attachment.bytes);
        QCOMPARE(readFile(kept + "/parts/text").replace("\r\n", "\n"), text.join('\n').toLatin1() + '\n');
        QVERIFY(readFile(kept + "/message.eml").contains("Subject: Formularz zam\xf3wienia us\xb3ugi\r\n"));
    }

private:
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return "(missing " + path.toUtf8() + ")";
        return file.readAll();
    }

    QTemporaryDir m_kept;
    QProcess m_server;
    quint16 m_port = 0;
    QByteArray m_log;
};

QTEST_MAIN(TestSmtpServer)
#include "tst_smtpserver.moc"
