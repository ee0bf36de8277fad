/*
 * Sends one prepared order through the real send window to a scripted server and compares the
 * client's lines with a stored text, once per form of the message. initTestCase writes the order
 * file and makes a throwaway OpenPGP key, and every row uses that file. Each row adjusts the
 * settings, clicks send, masks the lines received and reads its golden file, which is stored
 * already masked.
 */
#include "mail/wyslij.h"
#include "orderfile/zapisz.h"
#include "scriptedpeer.h"
#include "windowtest.h"

#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

// Every line the client sends for one order, compared with the lines kept in tests/mail/golden:
// the message composed before anything is sent must go out as it always did. What changes from
// send to send (the machine's name, the date, the unique part of the identifier, the boundary of
// the plain form, the encrypted block) is masked on both sides.
class TestMessageBytes : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    QTemporaryDir keyring;
    // Armoured public key exported by initTestCase; only the "firm-encrypted" row puts it into the
    // settings.
    QByteArray firmKey;

    QString orderFile() const { return folder.filePath(QStringLiteral("Formularz 1.txt")); }

    static QStringList masked(QStringList lines)
    {
        // Applied in this order to each line kept. A captured group survives through \1, so "EHLO
        // pc1" becomes "EHLO <host>", and a Message-ID keeps its optional digits-and-hex prefix
        // while the 32 hex digits after it are masked.
        static const QList<std::pair<QRegularExpression, QString>> masks{
            {QRegularExpression("^(HELO|EHLO) .+$"), "\\1 <host>"},
            {QRegularExpression("^Date: .+$"), "Date: <date>"},
            {QRegularExpression("^(Message-ID: <(\\d{8}-[0-9A-F]{6}\\.)?)[0-9a-f]{32}@"), "\\1<unique>@"},
            {QRegularExpression("Multipart Boundary [A-Z][a-z]{2}\\d{8}"), "Multipart Boundary <time>"},
        };
        bool armoured = false;
        QStringList out;
        for (QString line : lines) {
            // Cleared before the skip below, so the END line itself is kept. A block of any length
            // thus comes out as three lines: BEGIN, "<encrypted>", END.
            if (line == "-----END PGP MESSAGE-----")
                armoured = false;
            if (armoured)
                continue;
            for (const auto &[mask, with] : masks)
                line.replace(mask, with);
            if (line.startsWith("Message-ID: "))
                line.replace("@" + QSysInfo::machineHostName() + ">", "@<host>>");
            out << line;
            if (line == "-----BEGIN PGP MESSAGE-----") {
                armoured = true;
                out << "<encrypted>";
            }
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid() && keyring.isValid());
        QFile file(orderFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The literal is split after \xaf because a hex escape takes every hex digit that follows
        // and would swallow the "a" of "ak".
        file.write("Imi\xea: J\xf3zef\r\nNazwisko: \xaf" "ak\r\nE-mail: jozef@klient.test\r\n.kropka na pocz\xb9tku\r\n"
                   "--- END OF MESSAGE ---\r\n");
        file.close();
        // The order's number follows the day the file was saved.
        QVERIFY(file.open(QIODevice::Append));
        // Set through a second opening, after the write has been closed, so that flushing the text
        // cannot move the time again. Append keeps the contents, which WriteOnly would truncate.
        QVERIFY(file.setFileTime(QDateTime(QDate(2026, 12, 16), QTime(10, 0)), QFileDevice::FileModificationTime));
        file.close();
        QProcess gpg;
        const QStringList home{"--homedir", keyring.path(), "--batch", "--yes", "--passphrase", ""};
        gpg.start("gpg", home + QStringList{"--quick-gen-key", "Firma Testowa <zamowienia@valdor.test>", "default",
                                            "default", "1y"});
        QVERIFY(gpg.waitForFinished(120000) && gpg.exitCode() == 0);
        gpg.start("gpg", home + QStringList{"--armor", "--export", "zamowienia@valdor.test"});
        QVERIFY(gpg.waitForFinished(120000) && gpg.exitCode() == 0);
        firmKey = gpg.readAllStandardOutput();
        QVERIFY(!firmKey.isEmpty());
    }

    void cleanupTestCase()
    {
        // The agent gpg starts for this home directory outlives the gpg calls, so it is ended
        // before the temporary directory is removed.
        QProcess::execute("gpgconf", {"--homedir", keyring.path(), "--kill", "gpg-agent"});
    }

    void sameLinesAsEver_data()
    {
        QTest::addColumn<QString>("form");
        // The second value picks the settings and also names the golden file: "local" is compared
        // with local.txt.
        QTest::newRow("local") << "local";
        QTest::newRow("firm, readable") << "firm-readable";
        QTest::newRow("firm, encrypted") << "firm-encrypted";
    }
    void sameLinesAsEver()
    {
        QFETCH(QString, form);
        ScriptedPeer peer({"S: 220 ready", "C*", "S: 250 ok", "C*", "S: 250 ok", "C*", "S: 250 ok", "C: DATA",
                           "S: 354 go ahead", "D", "S: 250 queued", "C: QUIT", "S: 221 bye"});
        Settings settings = testSettings();
        settings.OrderSmtpPort = peer.portText();
        // Both firm rows come through here, so the encrypted one differs from the readable one
        // only by the key set below.
        if (form != "local") {
            settings.OrderSender = QStringLiteral("zamowienia@valdor.test");
            settings.OrderReadableMail = true;
        }
        if (form == "firm-encrypted")
            settings.OrderOpenPgpKey = firmKey;
        const std::unique_ptr<Registry> program = startProgram(settings);
        control<QLineEdit>(program->Form4, "Edit1")->setText(folder.path());
        program->Form7->show();
        control<QLineEdit>(program->Form7, "Edit1")->setText(u("Józef Żak <jozef@klient.test>"));
        ModalWatcher boxes;
        click(program->Form7, "SpeedButton1");
        QVERIFY2(boxes.boxes().isEmpty(), qPrintable(boxes.texts().join('\n')));
        QVERIFY2(peer.scriptDone(), qPrintable(peer.receivedLines().join('\n')));

        const QStringList sent = masked(peer.receivedLines());
        const QString goldenPath = QStringLiteral(VALDOR_GOLDEN_DIR "/%1.txt").arg(form);
        // With the variable set, the row rewrites its golden file and then compares with what it
        // has just written. The inner scope closes the file before it is read back.
        if (qEnvironmentVariableIsSet("VALDOR_WRITE_GOLDEN")) {
            QFile out(goldenPath);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(sent.join('\n').toUtf8() + '\n');
        }
        QFile golden(goldenPath);
        QVERIFY2(golden.open(QIODevice::ReadOnly), qPrintable(goldenPath));
        QStringList expected = QString::fromUtf8(golden.readAll()).split('\n');
        expected.removeLast(); // after the last line's end
        QCOMPARE(sent, expected);
    }
};

QTEST_MAIN(TestMessageBytes)
#include "tst_messagebytes.moc"
