// The firm's build opens a saved order again: read back into the order form as if typed, the
// save window pointed at it; a file that is no order is refused and leaves the form as it was.
#include "app/wybor.h"
#include "core/codepage.h"
#include "core/orderfile.h"
#include "core/orderread.h"
#include "core/ordertext.h"
#include "kit/application.h"
#include "kit/fieldmark.h"
#include "mail/wyslij.h"
#include "order/formularz1.h"
#include "orderfile/zapisz.h"
#include "orderfile/zawartosc.h"
#include "scriptedpeer.h"
#include "windowtest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

// QTest keeps data columns as QVariant, so OrderValues must be a known metatype before addColumn
// and QFETCH can carry whole orders from row to test.
Q_DECLARE_METATYPE(OrderValues)

namespace {

// Used both to start the program and to compose the files it reads, so the two sides agree on
// settings. The `local` build is had by calling startProgram() without it.
Settings firmSettings()
{
    Settings s = testSettings();
    s.FirmBuild = true; // no draft folder: these tests keep no draft
    return s;
}

// The orders of the writer's own test table, and the full order.
QList<std::pair<QString, OrderValues>> writerOrders()
{
    // One variable o is filled again and again; append copies it, so a later change does not reach
    // a row already in the list. `o = {}` clears what the previous row set.
    QList<std::pair<QString, OrderValues>> orders;
    orders.append({"empty", OrderValues{}});
    orders.append({"full order", fullOrder()});
    OrderValues o;
    o.firstName = u(" Jan ");
    o.surname = u("Żółć");
    o.street = u("Długa 1");
    o.city = u("98-300 Wieluń");
    o.phone = u("123");
    o.email = u("jan@example.pl");
    orders.append({"customer texts as typed, untrimmed", o});
    o = {};
    o.billKind = kBillVat;
    // Both numbers carry a correct check digit. For the REGON the weights 8 9 2 3 4 5 6 7 give
    // 192, and 192 mod 11 is 5, its last digit.
    o.regon = u("123456785");
    o.nip = u("832-000-00-00");
    orders.append({"VAT invoice", o});
    // No reset here: o still holds the REGON and NIP of the VAT row, so a simplified bill is also
    // tried with company numbers present.
    o.billKind = kBillSimplified;
    o.consent = true;
    orders.append({"simplified bill with consent", o});
    for (const int package : {kPackage1, kPackage2, kPackage3, kPackageMaxi, kPackageMini}) {
        o = {};
        o.package = package;
        o.domainKind = kDomainPl;
        o.addressName = u("firma");
        for (int k = 0; k < 5; ++k) {
            // All five rows are filled whatever the package: k = 0 gives u1 and p1, k = 4 gives u5
            // and p5. An order may therefore hold more mailboxes than its package offers.
            o.mailboxUser[k] = u("u%1").arg(k + 1);
            o.mailboxPassword[k] = u("p%1").arg(k + 1);
        }
        // Indexed by the package constant itself, so the five constants must stay within 0 to 4
        // and in the order of these names.
        static const char *const names[] = {"Pakiet 1", "Pakiet 2", "Pakiet 3", "Pakiet 4", "Pakiet 5"};
        orders.append({names[package], o});
    }
    o = {};
    o.package = kPackage1;
    orders.append({"Pakiet 1 with empty rows", o});
    o = {};
    o.extraFtp = u("10");
    o.statistics = true;
    o.extraMailboxes = u("2");
    o.extraWww = u("5");
    orders.append({"extras and statistics", o});
    o = {};
    // The quantity is kept as text, so a word must come back from the file as it went in and not
    // turn into 0 or nothing.
    o.extraFtp = u("dużo");
    orders.append({"a quantity that is no number", o});
    o = {};
    o.otherService = u("Powiadamianie o poczcie na telefon GSM");
    orders.append({"other service", o});
    // The city is set for each kind, so the kinds that have no use for it are tried with one
    // present.
    for (int kind = 0; kind < kDomainKinds; ++kind) {
        o = {};
        o.package = kPackage2;
        o.domainKind = kind;
        o.addressName = u("sklep");
        o.domainCity = u("wielun");
        orders.append({u("Pakiet 2, domain kind %1").arg(kind), o});
    }
    return orders;
}

// Composes the file from the core functions alone, without any window. That makes the bytes an
// independent measure for what the save window writes.
QByteArray fileBytes(const OrderValues &order)
{
    return OrderFileBytes(ComposeOrderLines(order, firmSettings()));
}

// WriteOnly empties a file left by an earlier test. The bytes are flushed when the QFile goes out
// of scope, so the file is complete once this returns.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The texts of the fifteen price boxes.
QStringList prices(QWidget *form)
{
    QStringList texts;
    // Both ends count: Edit19 to Edit33 are 15 boxes, the number the all-zero comparison in
    // pricesAndMarksAsIfTyped() relies on.
    for (int n = 19; n <= 33; ++n)
        texts << control<QLineEdit>(form, qPrintable(u("Edit%1").arg(n)))->text();
    return texts;
}

} // namespace

// Each test writes a file into the temporary folder, has the program open it, and then looks at
// the order form, the save window and the view button together. The folder lives as long as the
// test object and is shared by all tests; the program is new for each test and each data row.
class TestReopen : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    // Owns the running program. Assigning a new one builds it before the old one is destroyed, so
    // for a moment both exist.
    std::unique_ptr<Registry> registry;

    QString path(const char *name) const { return folder.filePath(QString::fromLatin1(name)); }

private slots:
    void init() { registry = startProgram(firmSettings()); }
    void cleanup() { registry.reset(); }

    // Saved, opened by a program started anew, saved again: the same bytes.
    void reopenGivesTheSameBytes_data()
    {
        QTest::addColumn<OrderValues>("order");
        // The names become row names, so a failure tells which kind of order did not survive the
        // round trip.
        for (const auto &[name, order] : writerOrders())
            QTest::newRow(qPrintable(name)) << order;
    }
    void reopenGivesTheSameBytes()
    {
        QFETCH(OrderValues, order);
        const QByteArray saved = fileBytes(order);
        writeFile(path("Zamówienie.txt"), saved);
        // Watches from before the opening until after the save, so the empty list at the end means
        // that neither step showed a box.
        ModalWatcher boxes;
        registry->openOrderFile(path("Zamówienie.txt"));
        QVERIFY(registry->Form3->isVisible());
        QCOMPARE(registry->Form4->OrderFilePath(), path("Zamówienie.txt"));
        QVERIFY(control<QWidget>(registry->Form1, "SpeedButton3")->isEnabled());
        // With the old file still there, the last comparison would pass even if the save wrote
        // nothing.
        QVERIFY(QFile::remove(path("Zamówienie.txt")));
        click(registry->Form4, "SpeedButton1");
        QCOMPARE(readBytes(path("Zamówienie.txt")), saved);
        QCOMPARE(boxes.texts(), QStringList());
    }

    // The prices and totals are those of the same choices made by hand, and the fields with a
    // problem are marked as when they are left after typing; empty ones are not.
    void pricesAndMarksAsIfTyped()
    {
        OrderValues order = fullOrder();
        order.phone = u("123");
        // The weights 6 5 7 2 3 4 5 6 7 give 48 + 15 + 14 = 77, which 11 divides, so the check
        // digit must be 0 and this final 1 is wrong.
        order.nip = u("832-000-00-01");
        writeFile(path("Zamówienie.txt"), fileBytes(order));
        registry->openOrderFile(path("Zamówienie.txt"));

        // A second program runs beside the reopened one; its order form supplies the expected
        // prices.
        const auto byHand = startProgram(testSettings());
        QWidget *form = byHand->Form3;
        control<QComboBox>(form, "ComboBox4")->setCurrentIndex(order.billKind);
        control<QComboBox>(form, "ComboBox1")->setCurrentIndex(order.package);
        control<QComboBox>(form, "ComboBox2")->setCurrentIndex(order.domainKind);
        // Typed key by key instead of set, so the form goes through the same events as with a
        // customer at the keyboard.
        QTest::keyClicks(control<QLineEdit>(form, "Edit34"), order.extraFtp);
        control<QCheckBox>(form, "CheckBox1")->click();
        QTest::keyClicks(control<QLineEdit>(form, "Edit35"), order.extraMailboxes);
        QTest::keyClicks(control<QLineEdit>(form, "Edit36"), order.extraWww);
        click(form, "SpeedButton3");
        // click() toggles, so this also shows that the box began unchecked.
        QVERIFY(control<QCheckBox>(form, "CheckBox1")->isChecked());
        QCOMPARE(prices(registry->Form3), prices(form));
        // Two forms that both show nothing but "0" would pass the comparison above; this rules
        // that out.
        QVERIFY(prices(form) != QStringList(15, "0"));

        QVERIFY(hasFieldMark(control<QWidget>(registry->Form3, "Edit5")));  // phone
        QVERIFY(hasFieldMark(control<QWidget>(registry->Form3, "Edit42"))); // NIP
        QVERIFY(!hasFieldMark(control<QWidget>(registry->Form3, "Edit1")));
        QVERIFY(!hasFieldMark(control<QWidget>(registry->Form3, "Edit11"))); // the third mailbox row is empty
        // What the package hides keeps what the file holds.
        QCOMPARE(registry->Form3->orderValues().mailboxUser[3], QString());
    }

    // A file that is no order file: the error names the line, the form, the save window and
    // the view button stay as they were.
    void notAnOrderFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        const QByteArray full = fileBytes(fullOrder());
        QTest::newRow("empty") << QByteArray() << "line 1: the file is empty";
        // The test compares only the beginning of the message, so a row may give just the line
        // number and leave the wording open.
        QTest::newRow("another text") << QByteArray("Dear firm,\r\nplease host us.\r\n") << "line 1: ";
        // Cut right before the phone line, so the lines ahead of it are whole and the complaint
        // belongs to the first one missing.
        QTest::newRow("cut file") << full.left(full.indexOf("Telefon")) << "line 5: ";
        // Most UTF-8 bytes also stand for some character in code page 1250, so wrong letters alone
        // do not give the file away. A byte the code page leaves unassigned can, such as the 81 in
        // Ł (C5 81).
        QTest::newRow("UTF-8 instead of code page 1250") << fullOrderUtf8(full) << "line 36: the line is not code page 1250 text";
    }
    void notAnOrderFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        writeFile(path("Inny.txt"), bytes);
        click(registry->Form1, "SpeedButton1");
        click(registry->Form2, "SpeedButton1");
        // Gives the form something to lose; an untouched form could not show that a refused file
        // leaves it alone.
        QTest::keyClicks(control<QLineEdit>(registry->Form3, "Edit1"), "Jan");
        const OrderValues before = registry->Form3->orderValues();
        const QString location = registry->Form4->OrderFilePath();
        ModalWatcher boxes;
        runHandler([this] { registry->openOrderFile(path("Inny.txt")); });
        QCOMPARE(boxes.boxes().size(), 1);
        // first() is sound here because the size check above has already left the test if there
        // was no box.
        QVERIFY2(boxes.boxes().first().text.startsWith(error), qPrintable(boxes.boxes().first().text));
        QCOMPARE(boxes.boxes().first().icon, QMessageBox::Critical);
        QVERIFY(registry->Form3->orderValues() == before);
        QCOMPARE(registry->Form4->OrderFilePath(), location);
        // Nothing has been saved or opened in this program yet, so the button must still be off.
        QVERIFY(!control<QWidget>(registry->Form1, "SpeedButton3")->isEnabled());
    }

    // Through the windows: "Otwórz zapisany formularz…" in the save window's folder, one field
    // changed, saved, viewed, "Popraw" back to the file, sent.
    void openChangeSaveViewSend()
    {
        // Plays the mail server of one SMTP session: S lines are its replies, C lines the commands
        // it expects. It has to exist before the program starts, because its port goes into the
        // settings.
        ScriptedPeer peer({"S: 220 ready", "C~ HELO .+", "S: 250 hello", "C: MAIL FROM:<>", "S: 250 ok",
                           "C: RCPT TO:<zamowienia@valdor.test>", "S: 250 ok", "C: DATA", "S: 354 go ahead", "D",
                           "S: 250 queued", "C: QUIT", "S: 221 bye"});
        Settings settings = firmSettings();
        settings.OrderSmtpPort = peer.portText();
        registry = startProgram(settings);
        writeFile(path("Zamówienie.txt"), fileBytes(fullOrder()));
        control<QLineEdit>(registry->Form4, "Edit1")->setText(folder.path());

        QString shownFolder;
        QTimer chooser;
        // The file dialog is modal and holds up the click that opens it, so this timer works it
        // from inside the dialog's own event loop. Ticks that come before the dialog is up do
        // nothing.
        connect(&chooser, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            shownFolder = dialog->directory().absolutePath();
            dialog->selectFile(path("Zamówienie.txt"));
            // accept() is protected in QFileDialog, but as a slot it can be called by name.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        chooser.start(10);
        click(registry->Form1, "SpeedButton4");
        chooser.stop();
        QCOMPARE(shownFolder, folder.path());
        QVERIFY(registry->Form3->isVisible());
        // Compared with what the reader makes of the bytes, since that is what the form takes
        // over, not the order they were composed from.
        QVERIFY(registry->Form3->orderValues() == ReadOrderFile(fileBytes(fullOrder()), settings));
        QCOMPARE(registry->Form4->OrderFilePath(), path("Zamówienie.txt"));

        QLineEdit *phone = control<QLineEdit>(registry->Form3, "Edit5");
        QTest::keyClicks(phone, "43 222 33 44");
        okAnyway(registry->Form3);
        QVERIFY(registry->Form4->isVisible());
        click(registry->Form4, "SpeedButton1");
        // Label and line end are part of the match, so anything left before or after the new
        // number fails it.
        QVERIFY(readBytes(path("Zamówienie.txt")).contains("Telefon: 43 222 33 44\r\n"));

        click(registry->Form1, "SpeedButton3");
        QVERIFY(control<QPlainTextEdit>(registry->Form6, "Memo1")->toPlainText().contains("Telefon: 43 222 33 44"));
        // Spoils the field without saving, so the right number can come back only from the file.
        phone->setText("nic");
        click(registry->Form6, "SpeedButton3"); // "Popraw": the file again, as saved
        QCOMPARE(phone->text(), u("43 222 33 44"));

        click(registry->Form6, "SpeedButton2");
        control<QLineEdit>(registry->Form7, "Edit1")->setText(u("zaneta@example.pl"));
        click(registry->Form7, "SpeedButton1");
        QVERIFY(peer.scriptDone());
        QCOMPARE(control<QLabel>(registry->Form7, "Label3")->text(), u("Formularz został wysłany."));
    }

    // The `local` build has no way to open a saved order, and its viewer no "Popraw".
    void noneInTheLocalBuild()
    {
        registry = startProgram();
        QVERIFY(!registry->Form1->findChild<QWidget *>("SpeedButton4"));
        QVERIFY(!registry->Form6->findChild<QWidget *>("SpeedButton3"));
        // The send button's place in a viewer without "Popraw" beside it.
        QCOMPARE(control<QWidget>(registry->Form6, "SpeedButton2")->pos(), QPoint(128, 312));
    }

private:
    static QByteArray fullOrderUtf8(const QByteArray &cp1250)
    {
        // The same characters in other bytes: ż is BF in code page 1250 and C5 BC in UTF-8, while
        // plain ASCII stays as it is.
        return FromCodePage1250(cp1250).toUtf8();
    }
};

QTEST_MAIN(TestReopen)
#include "tst_reopen.moc"
