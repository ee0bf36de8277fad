/*
 * Drives one order through the program's windows, from the first button to the message a real SMTP
 * server has kept, as one long test in which each step needs the state left by the step before.
 * The order typed into Form3 is saved through Form4 to a file in a temporary folder. The bytes of
 * that file then serve as the measure for the text shown in Form6 and for the attachment the
 * server receives. The server starts before the test function, because its port must be in the
 * settings when the program is started.
 */
#include "app/wybor.h"
#include "mail/wyslij.h"
#include "modalwatcher.h"
#include "order/formularz1.h"
#include "orderfile/zapisz.h"
#include "orderfile/zawartosc.h"
#include "realmailserver.h"
#include "windowtest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

// One order from start to sent message, through the real windows and a real mail server.
class TestWholeRoad : public QObject {
    Q_OBJECT

    RealMailServer server;

    template <class T = QWidget>
    static T *c(QWidget *window, const char *name)
    {
        return control<T>(window, name);
    }
    // Only what the user can see and use is clicked.
    static void clickShown(QWidget *window, const char *button)
    {
        // A hidden or disabled button fails the test here, and the return comes before the click.
        QWidget *b = c(window, button);
        QVERIFY2(b->isVisible() && b->isEnabled(), button);
        click(window, button);
    }
    // Typed as a paste would arrive: key events carry Latin-1 only.
    static void type(QWidget *window, const char *edit, const QString &text)
    {
        c<QLineEdit>(window, edit)->insert(text);
    }

private slots:
    // When this check fails, Qt Test runs no test function, so the order is not tried without a
    // server.
    void initTestCase() { QVERIFY2(server.start(), qPrintable(server.error())); }

    void orderFromStartToSentMessage()
    {
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
        QTemporaryDir folder;
        const QString before = QDir::currentPath();
        QDir::setCurrent(folder.path()); // the save window starts in the working folder

        Settings settings = testSettings();
        settings.OrderSmtpPort = QString::number(server.port());
        // Declared after the temporary folder, so the windows are destroyed before the folder is
        // removed.
        const std::unique_ptr<Registry> program = startProgram(settings);
        Registry &registry = *program;
        // The working folder matters only during the start: the order file is still expected in
        // the temporary folder below, though the old one is restored here.
        QDir::setCurrent(before);
        ModalWatcher errors;

        clickShown(registry.Form1, "SpeedButton1");
        clickShown(registry.Form2, "SpeedButton1");
        TForm3 *order = registry.Form3;
        QVERIFY(order->isVisible());
        type(order, "Edit1", QString::fromUtf8("Łukasz"));
        type(order, "Edit2", QString::fromUtf8("Świątek"));
        type(order, "Edit4", QString::fromUtf8("98-300 Wieluń"));
        type(order, "Edit5", "43 843 21 00");
        type(order, "Edit6", "lukasz@klient.test");
        type(order, "Edit37", QString::fromUtf8("Żabka sp. j."));
        type(order, "Edit39", QString::fromUtf8("98-300 Wieluń"));
        c<QComboBox>(order, "ComboBox4")->setCurrentIndex(0);
        type(order, "Edit42", "123-456-32-18");
        c<QComboBox>(order, "ComboBox1")->setCurrentIndex(2);
        c<QComboBox>(order, "ComboBox2")->setCurrentIndex(2);
        type(order, "Edit17", "zabka");
        type(order, "Edit18", QString::fromUtf8("wieluń"));
        type(order, "Edit7", "lukasz");
        type(order, "Edit8", QString::fromUtf8("hasło-łukasza"));
        type(order, "Edit34", "2");
        c<QComboBox>(order, "ComboBox3")->setCurrentIndex(0);

        clickShown(order, "SpeedButton1");
        QVERIFY(registry.Form4->isVisible());
        // Closed while the order is unsaved; the click on the same button after saving requires it
        // to be enabled.
        QVERIFY(!c(registry.Form1, "SpeedButton3")->isEnabled());
        clickShown(registry.Form4, "SpeedButton1");
        QVERIFY(!registry.Form4->isVisible());
        const QString saved = folder.filePath("Formularz 1.txt");
        const QByteArray file = RealMailServer::readFile(saved);
        // The file holds one byte a letter: 0xEA is ę and 0xA3 is Ł, so this line reads "Imię:
        // Łukasz".
        QVERIFY(file.contains("Imi\xea: \xa3ukasz\r\n"));
        QVERIFY(file.endsWith("--- END OF MESSAGE ---\r\n"));

        clickShown(registry.Form1, "SpeedButton3");
        QVERIFY(registry.Form6->isVisible());
        QStringDecoder cp1250("windows-1250");
        // The window shows the file with bare line feeds and without its last line break:
        // "A\r\nB\r\n" becomes "A\nB\n", then "A\nB".
        QCOMPARE(c<QPlainTextEdit>(registry.Form6, "Memo1")->toPlainText() + "\r\n",
                 QString(cp1250(file)).replace("\r\n", "\n").chopped(1) + "\r\n");

        clickShown(registry.Form6, "SpeedButton2");
        TForm7 *send = registry.Form7;
        QVERIFY(send->isVisible());
        // The address typed in the order form is there; the customer puts his name before it.
        QCOMPARE(c<QLineEdit>(send, "Edit1")->text(), QStringLiteral("lukasz@klient.test"));
        c<QLineEdit>(send, "Edit1")->setCursorPosition(0);
        type(send, "Edit1", QString::fromUtf8("Łukasz <"));
        c<QLineEdit>(send, "Edit1")->end(false);
        type(send, "Edit1", QStringLiteral(">"));
        clickShown(send, "SpeedButton1");
        QVERIFY2(errors.boxes().isEmpty(), qPrintable(errors.texts().join('\n')));

        // What the firm receives.
        const QString kept = server.messageFolder(1);
        const QByteArray message = RealMailServer::readFile(kept + "/message.eml");
        // Only texts with Polish letters are encoded: Ł is C5 81 in UTF-8, so it becomes "=C5=81",
        // and a blank becomes "_". The address stays outside the encoded word.
        QVERIFY(message.startsWith("From: =?UTF-8?Q?=C5=81ukasz?= <lukasz@klient.test>\r\n"
                                   "Komentarz: =?UTF-8?Q?Formularz_zam=C3=B3wienia?=\r\n"
                                   "To: zamowienia@valdor.test\r\n"
                                   "Subject: =?UTF-8?Q?Formularz_zam=C3=B3wienia_us=C5=82ugi?=\r\n"));
        QCOMPARE(RealMailServer::readFile(kept + "/content-type.txt"), QByteArray("multipart/mixed"));
        QCOMPARE(QDir(kept + "/parts").entryList(QDir::Files), (QStringList{"Formularz 1.txt", "text"}));
        // Byte for byte the saved file, so neither its code page nor its line breaks changed on
        // the way.
        QCOMPARE(RealMailServer::readFile(kept + "/parts/Formularz 1.txt"), file);

        // The whole dialogue, in order, ending with the reply to QUIT.
        const QStringList shown = c<QPlainTextEdit>(send, "Memo1")->toPlainText().split('\n');
        QStringList steps;
        for (const QString &line : shown) {
            for (const char *step : {"Connected with SMTP server", "< 220 ", "> HELO ", "> MAIL FROM:<>", "> RCPT TO:<",
                                     "> DATA", "< 354 ", "> From: ", "> .", "< 250 OK kept", "> QUIT", "< 221 "}) {
                // Other lines match no step and are passed over. "> ." must be the whole line, so
                // that a message line which merely begins with a dot is not taken for the end of
                // the data.
                if (line.startsWith(QLatin1String(step)) && (QLatin1String(step) != QLatin1String("> .") || line == "> ."))
                    steps << QString::fromLatin1(step);
            }
        }
        // A step that is missing, repeated or out of order makes the lists differ.
        QCOMPARE(steps, (QStringList{"Connected with SMTP server", "< 220 ", "> HELO ", "> MAIL FROM:<>", "> RCPT TO:<",
                                     "> DATA", "< 354 ", "> From: ", "> .", "< 250 OK kept", "> QUIT", "< 221 "}));
        QVERIFY(shown.last().startsWith("< 221 "));
        QLocale::setDefault(QLocale::c());
    }
};

// Creates the application object before the test runs, which widgets need.
QTEST_MAIN(TestWholeRoad)
#include "tst_wholeroad.moc"
