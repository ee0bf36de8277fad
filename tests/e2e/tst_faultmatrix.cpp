#include "app/wybor.h"
#include "core/codepage.h"
#include "kit/countdown.h"
#include "mail/smtpclient.h"
#include "mail/wyslij.h"
#include "modalwatcher.h"
#include "order/formularz1.h"
#include "orderfile/zapisz.h"
#include "orderfile/zawartosc.h"
#include "realmailserver.h"
#include "scriptedpeer.h"
#include "windowtest.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>

namespace {

// Every wait of the client lasts at most a second here (the window's own is 15 seconds), counted
// in "seconds" of 10 ms, so that the wait for the reply to a whole message (600 of them) lasts
// 6 seconds, not 10 minutes.
constexpr int kStepMs = 10;
constexpr int kTimeOut = 1000 / kStepMs;
// A send whose waits are bounded ends well within this, the slowest (a large attachment under
// the sanitizers, on a busy machine) included; a wait without a bound would never end.
constexpr qint64 kSendBoundMs = 120'000;

QStringList greeting()
{
    return {"S: 220 ready", "C~ HELO .+", "S: 250 hello"};
}

QStringList envelope()
{
    return {"C: MAIL FROM:<>", "S: 250 ok", "C: RCPT TO:<zamowienia@valdor.test>", "S: 250 ok", "C: DATA",
            "S: 354 go ahead"};
}

QStringList session()
{
    return greeting() + envelope() + QStringList{"D", "S: 250 queued", "C: QUIT", "S: 221 bye"};
}

// Each character as a send of its own.
QStringList singleBytes(const QString &text)
{
    QStringList steps;
    for (QChar c : text)
        steps << "P: " + QString(c);
    return steps;
}

} // namespace

// The program under faults: misbehaving servers, files that go missing, large files and texts
// the code page lacks. Through the real windows; for each fault the window shows what happened,
// nothing waits beyond the time-outs, nothing on disk is lost, and the program works on after.
class TestFaultMatrix : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    std::unique_ptr<Registry> registry;
    std::unique_ptr<ModalWatcher> boxes;

    template <class T = QWidget>
    static T *c(QWidget *window, const char *name)
    {
        return control<T>(window, name);
    }
    QString memo(QWidget *window) const { return c<QPlainTextEdit>(window, "Memo1")->toPlainText(); }
    QString orderPath() const { return registry->Form4->OrderFilePath(); }
    TSmtpClient *client() const { return registry->Form7->findChild<TSmtpClient *>(); }

    // The program with its order saved by the save window into the test's folder.
    void start(quint16 port, const QString &host = QStringLiteral("127.0.0.1"))
    {
        Settings settings = testSettings();
        settings.OrderSmtpHost = host;
        settings.OrderSmtpPort = QString::number(port);
        registry = startProgram(settings);
        boxes = std::make_unique<ModalWatcher>();
        c<QLineEdit>(registry->Form4, "Edit1")->setText(folder.path());
        save();
        c<TCountdown>(registry->Form7, "Wait1")->SetInterval(kStepMs);
        client()->SetTimeOut(kTimeOut);
        c<QLineEdit>(registry->Form7, "Edit1")->setText("jan@klient.test");
    }
    void save() { click(registry->Form4, "SpeedButton1"); }
    // One click on "Wyślij"; returns the milliseconds the send took.
    qint64 send()
    {
        QElapsedTimer clock;
        clock.start();
        click(registry->Form7, "SpeedButton1");
        return clock.elapsed();
    }
    // A server that behaves takes the port over, and the order goes out whole.
    void sendsAgainOn(quint16 port)
    {
        ScriptedPeer good(session(), port);
        QCOMPARE(good.port(), port);
        send();
        QVERIFY2(good.mismatches().isEmpty(), qPrintable(good.mismatches().join('\n')));
        QVERIFY(good.scriptDone());
        QCOMPARE(good.messages().size(), 1);
        QVERIFY(memo(registry->Form7).endsWith("< 221 bye"));
    }

private slots:
    void initTestCase() { QVERIFY(folder.isValid()); }
    void cleanup()
    {
        boxes.reset();
        registry.reset();
    }

    // Servers that close, stall, talk nonsense or flood. `shown` must match what the program
    // showed: the server messages, then the text of each error box after "[error box] ".
    void serverFaults_data()
    {
        QTest::addColumn<QStringList>("script"); // empty: nothing listens, the connection is refused
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("attachmentBytes"); // 0: the saved order; more: a file that large
        // The reply that a close cuts short, whenever the close comes; never an error box.
        const QString endOfReply = "< 554 not connected(\\n|$)";
        QTest::newRow("connection refused") << QStringList()
                                            << "^Can't connect to host '127.0.0.1'\\nCan't connect to host '127.0.0.1'$" << 0;
        QTest::newRow("closed after the greeting")
            << QStringList{"S: 220 ready", "X"} << "^Connected with SMTP server\\n< 220 ready\\n(> HELO .*\\n)?" + endOfReply << 0;
        QTest::newRow("closed after HELO") << QStringList{"S: 220 ready", "C~ HELO .+", "X"}
                                           << "> HELO .*\\n" + endOfReply << 0;
        QTest::newRow("closed after MAIL FROM") << greeting() + QStringList{"C: MAIL FROM:<>", "X"}
                                                << "> MAIL FROM:<>\\n" + endOfReply << 0;
        QTest::newRow("closed in the middle of the data")
            << greeting() + envelope() + QStringList{"C*", "C*", "X"} << "\\n" + endOfReply << 0;
        QTest::newRow("closed before the reply to the final dot")
            << greeting() + envelope() + QStringList{"D", "X"} << "\\n> \\.\\n" + endOfReply << 0;
        QTest::newRow("garbage for a reply")
            << greeting() + QStringList{"C: MAIL FROM:<>", QString::fromUtf8("S: \x01\x7f śmieci")}
            << QString::fromUtf8("> MAIL FROM:<>\\n< \x01\x7f śmieci\\n> QUIT\\n< 554 receive timeout$") << 0;
        QTest::newRow("empty lines") << QStringList{"S: \r\n\r\n"} << "^Connected with SMTP server\\n< \\n" << 0;
        QTest::newRow("reply line of 1 MB without an end")
            << greeting() + QStringList{"C: MAIL FROM:<>", "P: " + QString(1 << 20, u'7')}
            << QStringLiteral("> MAIL FROM:<>\\n< 7{%1}\\n> QUIT\\n< 554 receive timeout$").arg(kMaxReplyLineOctets) << 0;
        QTest::newRow("reply split into single bytes")
            << singleBytes("220 in pieces\r\n") + session().mid(1) << "\\n< 220 in pieces\\n(.*\\n)*< 221 bye$" << 0;
        QTest::newRow("greeting after the time-out") << QStringList{"C*"}
                                                     << "^Connected with SMTP server\\n< 554 receive timeout\\n" << 0;
        QTest::newRow("reply to DATA after the time-out")
            << greeting() + envelope().mid(0, 5) << "> DATA\\n< 554 receive timeout\\n" << 0;
        QTest::newRow("server that never reads")
            << greeting() + envelope() + QStringList{"H"} << "\\n< 554 receive timeout\\n> QUIT\\n< 554 receive timeout$"
            << 0;
        // More than the socket buffers of both ends hold (the sender's grows to 4 MB here): a line
        // waits for the peer until TimeOut, and the send goes on as after a receive time-out.
        QTest::newRow("server that never reads, large attachment")
            << greeting() + envelope() + QStringList{"H"} << "\\n< 554 receive timeout\\n> QUIT\\n< 554 receive timeout$"
            << 6 * 1024 * 1024;
    }
    void serverFaults()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, shown);
        QFETCH(int, attachmentBytes);
        std::unique_ptr<ScriptedPeer> peer;
        quint16 port = ScriptedPeer::closedPort();
        if (!script.isEmpty()) {
            peer = std::make_unique<ScriptedPeer>(script);
            port = peer->port();
        }
        start(port);
        if (attachmentBytes > 0) {
            QFile large(folder.filePath("Duzy.bin"));
            QVERIFY(large.open(QIODevice::WriteOnly));
            QVERIFY(large.resize(attachmentBytes));
            c<QLineEdit>(registry->Form4, "Edit2")->setText("Duzy.bin");
        }
        const QByteArray saved = RealMailServer::readFile(orderPath());

        QVERIFY(send() < kSendBoundMs);
        QVERIFY(!registry->Form7->Sending());
        QString showed = memo(registry->Form7);
        for (const QString &text : boxes->texts())
            showed += "\n[error box] " + text;
        QVERIFY2(QRegularExpression(shown).match(showed).hasMatch(), qPrintable(showed));
        QVERIFY2(!showed.contains("[error box]"), qPrintable(showed));
        QVERIFY(!c<QLabel>(registry->Form7, "Label3")->text().isEmpty()); // the outcome, whatever it is
        QCOMPARE(RealMailServer::readFile(orderPath()), saved);

        peer.reset();
        c<QLineEdit>(registry->Form4, "Edit2")->setText("Formularz 1.txt");
        sendsAgainOn(port);
    }

    // A name that cannot resolve (one under the reserved "invalid" domain, which is refused
    // before any name server is asked): no connection is tried. The client does not show this
    // failure in the server messages; it keeps it in its ErrorMessage.
    void unresolvableHostName()
    {
        start(ScriptedPeer::closedPort(), QStringLiteral("poczta.valdor.invalid"));
        const QByteArray saved = RealMailServer::readFile(orderPath());
        QVERIFY(send() < kSendBoundMs);
        QVERIFY(!registry->Form7->Sending());
        // The client shows nothing of it; the window shows its reason, once per attempt.
        QCOMPARE(memo(registry->Form7).split('\n'), QStringList(2, "Can't resolve hostname 'poczta.valdor.invalid'"));
        QCOMPARE(client()->ErrorMessage(), QString("Can't resolve hostname 'poczta.valdor.invalid'"));
        QVERIFY(boxes->boxes().isEmpty());
        QCOMPARE(RealMailServer::readFile(orderPath()), saved);
    }

    // The order file removed after the save: the send window finds it missing before it
    // connects; a new save makes the order go out.
    void orderFileRemovedBeforeSending()
    {
        ScriptedPeer peer(session());
        start(peer.port());
        QVERIFY(QFile::remove(orderPath()));
        send();
        QCOMPARE(boxes->texts(), QStringList{"Cannot open file " + orderPath() + "."});
        QCOMPARE(peer.connections(), 0);
        QCOMPARE(memo(registry->Form7), QString());

        save();
        send();
        QVERIFY(peer.scriptDone());
        QCOMPARE(peer.messages().size(), 1);
        QVERIFY(peer.mismatches().isEmpty());
    }

    // The order file removed while the client says HELO: the message is not begun, the session
    // ends with QUIT, and the failure stands in the server messages.
    void orderFileRemovedWhileSending()
    {
        auto peer = std::make_unique<ScriptedPeer>(greeting() + QStringList{"C: QUIT", "S: 221 bye"});
        const quint16 port = peer->port();
        start(port);
        connect(peer.get(), &ScriptedPeer::lineReceived, this, [this](const QByteArray &line) {
            if (line.startsWith("HELO"))
                QFile::remove(orderPath());
        });
        send();
        QVERIFY(peer->scriptDone());
        QVERIFY2(peer->mismatches().isEmpty(), qPrintable(peer->mismatches().join('\n')));
        QVERIFY(memo(registry->Form7).contains("Can't open file '" + orderPath() + "': No such file or directory\n> QUIT\n"));
        QVERIFY(boxes->boxes().isEmpty());

        peer.reset();
        save();
        sendsAgainOn(port);
    }

    // The folder of the order file removed before the viewer opens: the error box names the
    // file, and the viewer opens empty. Saved elsewhere, the order shows again.
    void orderFolderRemovedBeforeViewing()
    {
        start(ScriptedPeer::closedPort());
        const QString gone = folder.filePath("usuniety");
        QVERIFY(QDir().mkdir(gone));
        c<QLineEdit>(registry->Form4, "Edit1")->setText(gone);
        save();
        QVERIFY(QDir(gone).removeRecursively());

        click(registry->Form1, "SpeedButton3");
        QCOMPARE(boxes->texts(), QStringList{"Cannot open file " + gone + "/Formularz 1.txt."});
        QVERIFY(registry->Form6->isVisible());
        QCOMPARE(memo(registry->Form6), QString());

        c<QLineEdit>(registry->Form4, "Edit1")->setText(folder.path());
        save();
        click(registry->Form1, "SpeedButton3");
        QVERIFY(memo(registry->Form6).endsWith("--- END OF MESSAGE ---"));
        QCOMPARE(boxes->boxes().size(), 1);
    }

    // A file of 10 MB in the viewer, in many lines or in one: it is shown whole, at once. (A line
    // of megabytes laid out as one paragraph would hold the program for hours: it is shown in
    // pieces of 4096 characters, wrapped like any line.)
    void largeFileInTheViewer_data()
    {
        QTest::addColumn<int>("lineLength");
        QTest::addColumn<int>("blocks");
        QTest::newRow("lines of 100 characters") << 100 << (10 * 1024 * 1024) / 102;
        QTest::newRow("one line") << 10 * 1024 * 1024 - 2 << (10 * 1024 * 1024 - 2 + 4095) / 4096;
    }
    void largeFileInTheViewer()
    {
        QFETCH(int, lineLength);
        QFETCH(int, blocks);
        start(ScriptedPeer::closedPort());
        const int size = 10 * 1024 * 1024;
        QByteArray line(lineLength, 'x');
        line += "\r\n";
        QByteArray bytes = line.repeated(size / line.size());
        {
            QFile file(folder.filePath("Duzy.txt"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), qint64(bytes.size()));
        }
        c<QLineEdit>(registry->Form4, "Edit2")->setText("Duzy.txt");
        click(registry->Form1, "SpeedButton3");
        QVERIFY(boxes->boxes().isEmpty());
        auto *viewer = c<QPlainTextEdit>(registry->Form6, "Memo1");
        QVERIFY(registry->Form6->isVisible());
        QCOMPARE(viewer->document()->blockCount(), blocks);
        const QString shown = viewer->toPlainText();
        QCOMPARE(shown.size() - shown.count(u'\n'), (size / line.size()) * lineLength);
    }

    // Text pasted into an order field: a line break or a NUL in it becomes a blank in the field,
    // so it cannot forge a line of the file; a paste beyond the toolkit's usual 32,767
    // characters is taken whole.
    void pastesIntoTheOrderForm_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("line");
        QTest::newRow("CR LF forging the bill") << "Edit1" << "Jan\r\nRodzaj rachunku: Faktura VAT"
                                                << "Jan Rodzaj rachunku: Faktura VAT"
                                                << QString::fromUtf8("Imię: Jan Rodzaj rachunku: Faktura VAT");
        QTest::newRow("lone LF") << "Edit3" << "Polna 2\nNIP: 1" << "Polna 2 NIP: 1" << "Ulica: Polna 2 NIP: 1";
        QTest::newRow("lone CR") << "Edit37" << "Firma\r" << "Firma " << "Nazwa firmy: Firma ";
        QTest::newRow("NUL") << "Edit6" << QString::fromUtf16(u"a\0b@c.pl", 8) << "a b@c.pl" << "e-mail: a b@c.pl";
        const QString longText(100'000, QLatin1Char('z'));
        QTest::newRow("100,000 characters") << "Edit2" << longText << longText << "Nazwisko: " + longText;
    }
    void pastesIntoTheOrderForm()
    {
        QFETCH(QString, edit);
        QFETCH(QString, pasted);
        QFETCH(QString, shown);
        QFETCH(QString, line);
        start(ScriptedPeer::closedPort());
        const QByteArray before = RealMailServer::readFile(orderPath());
        registry->Form3->show();
        auto *field = registry->Form3->findChild<QLineEdit *>(edit);
        QVERIFY(field);
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(field->text(), shown);

        save();
        QVERIFY(boxes->boxes().isEmpty());
        const QByteArray file = RealMailServer::readFile(orderPath());
        QCOMPARE(file.count("\r\n"), before.count("\r\n"));
        QCOMPARE(file.count('\r'), before.count('\r'));
        QCOMPARE(file.count('\n'), before.count('\n'));
        QVERIFY(!file.contains('\0'));
        QVERIFY(file.contains("\r\n" + ToCodePage1250(line) + "\r\n") || file.startsWith(ToCodePage1250(line) + "\r\n"));
        QVERIFY(!file.contains("\nRodzaj rachunku: Faktura VAT"));
    }

    // A folder or file name with a line break or a NUL: the save writes nothing and the send
    // sends nothing, each with the error box; the save window stays open with what was typed.
    // (The name goes into the mail's header lines: with CR LF it ended the message early and
    // turned the rest of the name into commands.)
    void lineBreaksInTheLocation_data()
    {
        QTest::addColumn<QString>("folderTail");
        QTest::addColumn<QString>("name");
        QTest::newRow("commands in the file name") << "" << "zam\r\n.\r\nNOOP\r\nx.txt";
        QTest::newRow("LF in the folder") << "/a\nb" << "Formularz 1.txt";
        QTest::newRow("NUL in the file name") << "" << QString::fromUtf16(u"Formularz\0.txt", 14);
    }
    void lineBreaksInTheLocation()
    {
        QFETCH(QString, folderTail);
        QFETCH(QString, name);
        ScriptedPeer peer(session());
        start(peer.port());
        QVERIFY(QDir().mkpath(folder.path() + "/a\nb"));
        const QStringList before = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        registry->Form4->show();
        c<QLineEdit>(registry->Form4, "Edit1")->setText(folder.path() + folderTail);
        c<QLineEdit>(registry->Form4, "Edit2")->setText(name);
        const QString refused = QString::fromUtf8("Ścieżka dostępu i nazwa pliku nie mogą zawierać znaku końca wiersza.");

        save();
        QCOMPARE(boxes->texts(), QStringList{refused});
        QVERIFY(registry->Form4->isVisible());
        QCOMPARE(c<QLineEdit>(registry->Form4, "Edit2")->text(), name);
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        QVERIFY(QDir(folder.path() + "/a\nb").isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

        send();
        QCOMPARE(boxes->texts(), (QStringList{refused, refused}));
        QCOMPARE(peer.connections(), 0);
        QCOMPARE(memo(registry->Form7), QString());
    }

    // A FIFO or an endless device named as the order file: the viewer and the send window say
    // they cannot open it, at once (a FIFO held the window thread for good, /dev/zero filled the
    // memory), and the save does not replace the FIFO.
    void specialFileAsTheOrderFile_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("FIFO") << true;
        QTest::newRow("/dev/zero") << false;
    }
    void specialFileAsTheOrderFile()
    {
        QFETCH(bool, fifo);
        ScriptedPeer peer(session());
        start(peer.port());
        if (fifo) {
            QCOMPARE(::mkfifo(QFile::encodeName(folder.filePath("fifo")).constData(), 0600), 0);
            c<QLineEdit>(registry->Form4, "Edit2")->setText("fifo");
        } else {
            c<QLineEdit>(registry->Form4, "Edit1")->setText("/dev");
            c<QLineEdit>(registry->Form4, "Edit2")->setText("zero");
        }
        const QString path = orderPath();
        const QString cannotOpen = "Cannot open file " + path + ".";

        click(registry->Form1, "SpeedButton3");
        QCOMPARE(boxes->texts(), QStringList{cannotOpen});
        QVERIFY(registry->Form6->isVisible());
        QCOMPARE(memo(registry->Form6), QString());

        send();
        QCOMPARE(boxes->texts(), (QStringList{cannotOpen, cannotOpen}));
        QCOMPARE(peer.connections(), 0);
        QVERIFY(!registry->Form7->Sending());

        if (fifo) {
            registry->Form4->show();
            save();
            QCOMPARE(boxes->boxes().size(), 3);
            QVERIFY(boxes->texts().last().contains(QString::fromUtf8("nie jest zwykłym plikiem")));
            QVERIFY(registry->Form4->isVisible());
            struct stat info {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
            QVERIFY(S_ISFIFO(info.st_mode));
        }
    }

    // Characters that code page 1250 lacks become "?" in the file and in the viewer; those it has
    // keep their own bytes. A header of the mail carries them all whole, as UTF-8 encoded-words.
    void textsOutsideTheCodePage()
    {
        ScriptedPeer peer(session());
        start(peer.port());
        c<QLineEdit>(registry->Form3, "Edit1")->setText(QString::fromUtf8("Zoë 中文 😀"));
        c<QLineEdit>(registry->Form3, "Edit2")->setText(QString::fromUtf16(u"Kowalski\u0081"));
        save();
        const QByteArray file = RealMailServer::readFile(orderPath());
        QVERIFY(file.startsWith("Imi\xea: Zo\xeb ?? ?\r\nNazwisko: Kowalski?\r\n"));

        click(registry->Form1, "SpeedButton3");
        QVERIFY(memo(registry->Form6).startsWith(QString::fromUtf8("Imię: Zoë ?? ?\nNazwisko: Kowalski?\n")));

        c<QLineEdit>(registry->Form7, "Edit1")->setText(QString::fromUtf8("Łucja 中 <lucja@klient.test>"));
        send();
        QVERIFY(peer.scriptDone());
        QVERIFY(peer.received().contains(QByteArray("From: =?UTF-8?Q?=C5=81ucja_=E4=B8=AD?= <lucja@klient.test>")));
        const QStringList data = peer.messages().first();
        const qsizetype from = data.indexOf("\tfilename=\"Formularz 1.txt\"") + 2;
        QByteArray attachment;
        for (qsizetype i = from; i < data.size() && !data[i].isEmpty(); ++i)
            attachment += QByteArray::fromBase64(data[i].toLatin1());
        QCOMPARE(attachment, file);
    }
};

QTEST_MAIN(TestFaultMatrix)
#include "tst_faultmatrix.moc"
