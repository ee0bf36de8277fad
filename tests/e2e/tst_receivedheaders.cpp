#include "mail/smtpclient.h"
#include "mail/wyslij.h"
#include "modalwatcher.h"
#include "orderfile/zapisz.h"
#include "realmailserver.h"
#include "windowtest.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>

// What a real mail server receives, read back by Python's MIME parser under its strict policy:
// the texts the customer typed come back exactly, and plain ASCII messages keep their headers.
class TestReceivedHeaders : public QObject {
    Q_OBJECT

    RealMailServer server;
    QTemporaryDir folder;
    int received = 0;

    QJsonObject strictlyRead(int n) const
    {
        return QJsonDocument::fromJson(RealMailServer::readFile(server.messageFolder(n) + "/strict.json")).object();
    }

    static bool writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

private slots:
    void initTestCase()
    {
        // A zone of a fixed offset, so that the Date line's zone is known whatever the day.
        qputenv("TZ", "<+01>-1");
        tzset();
        QVERIFY(folder.isValid());
        QVERIFY2(server.start(), qPrintable(server.error()));
    }

    // The send window with the customer's address and a file name of his choice.
    void typedTextsComeBackExactly_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("Polish name") << QString::fromUtf8("Józef Żak <jozef@klient.test>") << "Formularz 1.txt";
        QTest::newRow("Polish file name") << "jan@klient.test" << QString::fromUtf8("Zamówienie łąki.txt");
        QTest::newRow("quoted name with a comma, quotes in the file name")
            << QString::fromUtf8("\"Kowalski, Józef\" <j@klient.test>") << "a \"b\" c.txt";
        QTest::newRow("name long enough to fold")
            << QString::fromUtf8("Źdźbło ").repeated(12).trimmed() + " <z@klient.test>"
            << QString::fromUtf8("żółw ").repeated(20).trimmed() + ".txt";
    }
    void typedTextsComeBackExactly()
    {
        QFETCH(QString, address);
        QFETCH(QString, fileName);
        const QByteArray order("Imi\xea: J\xf3zef\r\n--- END OF MESSAGE ---\r\n");
        QVERIFY(writeFile(folder.filePath(fileName), order));

        Settings settings = testSettings();
        settings.OrderSmtpPort = QString::number(server.port());
        const std::unique_ptr<Registry> program = startProgram(settings);
        control<QLineEdit>(program->Form4, "Edit1")->setText(folder.path());
        control<QLineEdit>(program->Form4, "Edit2")->setText(fileName);
        ModalWatcher errors;
        program->Form7->show();
        control<QLineEdit>(program->Form7, "Edit1")->setText(address);
        click(program->Form7, "SpeedButton1");
        QVERIFY2(errors.boxes().isEmpty(), qPrintable(errors.texts().join('\n')));
        ++received;

        const QJsonObject read = strictlyRead(received);
        QCOMPARE(read["defects"].toArray(), QJsonArray());
        // A name that needs several encoded-words comes back from the strict reader with blanks
        // between them (see smtpsink.py), so it is read as RFC 2047 says.
        if (EncodeMailbox(address).contains(QLatin1String("\r\n")))
            QCOMPARE(read["From as RFC 2047 reads it"].toString(), address);
        else
            QCOMPARE(read["From"].toString(), address);
        QCOMPARE(read["Komentarz"].toString(), QString::fromUtf8("Formularz zamówienia"));
        QCOMPARE(read["Subject"].toString(), QString::fromUtf8("Formularz zamówienia usługi"));
        QCOMPARE(read["filenames"].toArray(), QJsonArray{fileName});
        // Every header line is ASCII within the line limit.
        const QByteArray message = RealMailServer::readFile(server.messageFolder(received) + "/message.eml");
        for (const QByteArray &line : message.left(message.indexOf("\r\n\r\n")).split('\n')) {
            QVERIFY2(line.size() <= kMaxHeaderLineOctets + 1, line.constData());
            QVERIFY2(IsAscii(QString::fromLatin1(line)), line.constData());
        }
    }

    // With ASCII texts only, the header block is the one sent before, with the Date's zone and
    // a Message-ID after it as the only changes.
    void asciiHeaderBlockAsBefore()
    {
        const QString path = folder.filePath("Formularz 1.txt");
        QVERIFY(writeFile(path, "Imie: Jan\r\n"));
        TCountdown wait;
        TSmtpClient client;
        client.SetWait(&wait);
        client.SetHost("127.0.0.1");
        client.SetPort(QString::number(server.port()));
        client.SetCharSet("iso-8859-2");
        client.SetRcptName({"zamowienia@valdor.test"});
        client.SetHdrFrom("Jan Kowalski <jan@klient.test>");
        client.SetHdrTo("zamowienia@valdor.test");
        client.SetHdrSubject("Formularz zamowienia uslugi");
        client.SetEmailFiles({path});
        QVERIFY(client.Mail());
        QVERIFY(client.Quit());
        ++received;

        const QByteArray message = RealMailServer::readFile(server.messageFolder(received) + "/message.eml");
        QStringList block = QString::fromLatin1(message.left(message.indexOf("\r\n\r\n"))).split("\r\n");
        QCOMPARE(block.size(), 8);
        QVERIFY2(QRegularExpression("^Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d{1,2} "
                                    "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d "
                                    "\\+0100$")
                     .match(block[6])
                     .hasMatch(),
                 qPrintable(block[6]));
        QVERIFY2(QRegularExpression("^Message-ID: <[0-9a-f]{32}@[A-Za-z0-9.-]+>$").match(block[7]).hasMatch(),
                 qPrintable(block[7]));
        // The other lines are those sent before, byte for byte.
        QCOMPARE(block.mid(0, 6), (QStringList{"From: Jan Kowalski <jan@klient.test>", "To: zamowienia@valdor.test",
                                               "Subject: Formularz zamowienia uslugi", "Mime-Version: 1.0",
                                               "Content-Type: multipart/mixed;",
                                               "\tboundary=\"" + client.Boundary() + "\""}));
        const QJsonObject read = strictlyRead(received);
        QCOMPARE(read["defects"].toArray(), QJsonArray());
        QCOMPARE(read["filenames"].toArray(), QJsonArray{"Formularz 1.txt"});
    }
};

QTEST_MAIN(TestReceivedHeaders)
#include "tst_receivedheaders.moc"
