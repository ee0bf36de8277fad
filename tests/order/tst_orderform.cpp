#include "core/codepage.h"
#include "core/ordercheck.h"
#include "modalwatcher.h"
#include "order/formularz1.h"
#include "orderfile/zapisz.h"
#include "windowtest.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

// The order form driven as a user would: choosing items, typing, ticking, clicking.
class TestOrderForm : public QObject {
    Q_OBJECT

    std::unique_ptr<Registry> registry;
    TForm3 *form = nullptr;

    template <class T = QWidget>
    T *c(const QString &name) const
    {
        T *w = form->findChild<T *>(name);
        if (!w)
            qFatal("no control %s", qPrintable(name));
        return w;
    }
    QString box(int n) const { return c<QLineEdit>(QStringLiteral("Edit%1").arg(n))->text(); }
    // The four account boxes: net and gross activation, net and gross monthly.
    QStringList account() const { return {box(21), box(25), box(22), box(26)}; }
    QStringList domain() const { return {box(19), box(23), box(20), box(24)}; }
    QStringList totals() const { return {box(27), box(30), box(28), box(31), box(29), box(32), box(33)}; }
    void choose(const char *combo, int index) { c<QComboBox>(combo)->setCurrentIndex(index); }
    void type(const char *edit, const QString &text)
    {
        QLineEdit *e = c<QLineEdit>(edit);
        // Key events carry Latin-1 only; other letters arrive as a paste would.
        bool latin1 = true;
        for (QChar ch : text)
            latin1 = latin1 && ch.unicode() < 0x80;
        if (latin1)
            QTest::keyClicks(e, text);
        else
            e->insert(text);
    }
    void click(const char *name) { QTest::mouseClick(c(name), Qt::LeftButton); }
    bool shown(const char *name) const { return !c(name)->isHidden(); }

    // An order in which nothing is a typing mistake: a company on "Faktura Vat", "Pakiet 3" with
    // the domain of a city, one mailbox.
    void fillValidOrder()
    {
        type("Edit1", "Jan");
        type("Edit2", "Kowalski");
        type("Edit4", u("98-300 Wieluń"));
        type("Edit6", "jan@example.pl");
        type("Edit37", u("Piekarnia Źródło"));
        type("Edit39", u("98-300 Wieluń"));
        choose("ComboBox4", 0);
        type("Edit42", "123-456-32-18");
        choose("ComboBox1", 2);
        choose("ComboBox2", 2);
        type("Edit17", "piekarnia");
        type("Edit18", u("wieluń"));
        type("Edit7", "jan");
        type("Edit8", u("tajne-hasło"));
    }
    // The keyboard in a field, on its page, as a click in it puts it there.
    void enter(const char *edit)
    {
        QLineEdit *e = c<QLineEdit>(edit);
        c<QTabWidget>("PageControl1")->setCurrentWidget(e->parentWidget());
        e->setFocus(Qt::MouseFocusReason);
    }
    // The reason a field's mark gives, "" for no mark; its red frame, tooltip and accessible
    // description must agree.
    QString mark(const char *edit) const
    {
        QLineEdit *e = c<QLineEdit>(edit);
        const QString description = QAccessible::queryAccessibleInterface(e)->text(QAccessible::Description);
        const bool red = e->grab().toImage().pixelColor(0, e->height() / 2) == QColor(Qt::red);
        if (description != e->toolTip() || red == e->toolTip().isEmpty())
            return QStringLiteral("(red frame %1, tooltip '%2', description '%3')").arg(red).arg(e->toolTip(), description);
        return e->toolTip();
    }

    void build(const QLocale &locale)
    {
        QLocale::setDefault(locale);
        registry = std::make_unique<Registry>(testSettings());
        registry->createWindows();
        form = registry->Form3;
        form->show();
    }

private slots:
    void init() { build(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup()
    {
        registry.reset();
        QLocale::setDefault(QLocale::c());
    }

    void startingState()
    {
        QCOMPARE(c<QTabWidget>("PageControl1")->currentWidget(), c("TabSheet1"));
        const QStringList tabs{"Dane ogólne", "Firma", "Specyfikacja zamówienia", "Inne", "Koszty"};
        for (int i = 0; i < tabs.size(); ++i)
            QCOMPARE(c<QTabWidget>("PageControl1")->tabText(i), tabs[i]);
        for (int n = 19; n <= 33; ++n)
            QCOMPARE(box(n), QStringLiteral("0"));
        for (const char *combo : {"ComboBox1", "ComboBox2", "ComboBox3", "ComboBox4"}) {
            QCOMPARE(c<QComboBox>(combo)->currentText(), QString());
            QCOMPARE(chosenItem(c<QComboBox>(combo)), -1);
        }
        for (const char *hidden : {"Label10", "Label11", "Label12", "Label13", "Label17", "Edit9", "Edit10",
                                   "Edit11", "Edit12", "Edit13", "Edit14", "Edit15", "Edit16", "Edit18"})
            QVERIFY2(!shown(hidden), hidden);
        for (const char *visible : {"Label8", "ComboBox2", "Label16", "Edit17", "Edit7", "Edit8", "Label55",
                                    "Label56", "Edit41", "Edit42", "CheckBox2"})
            QVERIFY2(shown(visible), visible);
        QCOMPARE(c<QLineEdit>("Edit8")->echoMode(), QLineEdit::Password);
        QCOMPARE(c<QComboBox>("ComboBox2")->itemText(3), QStringLiteral("www.firma.valdor.test"));
        QCOMPARE(c<QComboBox>("ComboBox2")->itemText(7), QStringLiteral("www.valdor-net.test/firma"));
        QCOMPARE(c<QLabel>("Label48")->text(), QStringLiteral("numerem telefonu (0-00) 123 45 67)"));
    }

    // Each typed character of a password shows as an asterisk.
    void passwordsShowAsterisks()
    {
        for (const char *password : {"Edit8", "Edit10", "Edit12", "Edit14", "Edit16"}) {
            type(password, "tajne1");
            QCOMPARE(c<QLineEdit>(password)->displayText(), QStringLiteral("******"));
            QCOMPARE(c<QLineEdit>(password)->text(), QStringLiteral("tajne1"));
        }
    }

    void priceBoxesCannotBeTyped()
    {
        c<QTabWidget>("PageControl1")->setCurrentWidget(c("TabSheet3"));
        type("Edit21", "123");
        QCOMPARE(box(21), QStringLiteral("0"));
        QVERIFY(c<QLineEdit>("Edit21")->isReadOnly());
    }

    void package_data()
    {
        QTest::addColumn<int>("package");
        QTest::addColumn<QStringList>("prices");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("domainLabel");
        QTest::addColumn<bool>("domainChoice"); // ComboBox2, Label16, Edit17
        QTest::newRow("Pakiet 1") << 0 << QStringList{"200", "244", "200", "244"} << 5 << true << true;
        QTest::newRow("Pakiet 2") << 1 << QStringList{"100", "122", "100", "122"} << 3 << true << true;
        QTest::newRow("Pakiet 3") << 2 << QStringList{"50", "61", "50", "61"} << 2 << true << true;
        QTest::newRow("Pakiet 4 - maxi") << 3 << QStringList{"20", "24.4", "20", "24.4"} << 1 << false << true;
        QTest::newRow("Pakiet 5 - mini") << 4 << QStringList{"12", "14.64", "12", "14.64"} << 1 << false << false;
    }
    void package()
    {
        QFETCH(int, package);
        QFETCH(QStringList, prices);
        QFETCH(int, rows);
        QFETCH(bool, domainLabel);
        QFETCH(bool, domainChoice);
        choose("ComboBox1", package);
        QCOMPARE(account(), prices);
        for (int row = 2; row <= 5; ++row) {
            QCOMPARE(shown(qPrintable(QStringLiteral("Label%1").arg(8 + row))), row <= rows);
            QCOMPARE(shown(qPrintable(QStringLiteral("Edit%1").arg(5 + 2 * row))), row <= rows);
            QCOMPARE(shown(qPrintable(QStringLiteral("Edit%1").arg(6 + 2 * row))), row <= rows);
        }
        QCOMPARE(shown("Label8"), domainLabel);
        QCOMPARE(shown("ComboBox2"), domainChoice);
        QCOMPARE(shown("Label16"), domainChoice);
        QCOMPARE(shown("Edit17"), domainChoice);
    }

    void domainKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("prices");
        QTest::addColumn<bool>("city");
        QTest::newRow("www.firma.pl") << 0 << QStringList{"300", "366", "300", "366"} << false;
        QTest::newRow("www.firma.com.pl") << 1 << QStringList{"150", "183", "150", "183"} << false;
        QTest::newRow("www.firma.miasto.pl") << 2 << QStringList{"50", "61", "50", "61"} << true;
        for (int kind = 3; kind < 8; ++kind)
            QTest::addRow("item %d, on the firm's domains", kind) << kind << QStringList{"0", "0", "0", "0"} << false;
    }
    void domainKinds()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, prices);
        QFETCH(bool, city);
        choose("ComboBox2", kind);
        QCOMPARE(domain(), prices);
        QCOMPARE(shown("Label17"), city);
        QCOMPARE(shown("Edit18"), city);
    }

    void billKind()
    {
        const QStringList vat{"Label55", "Label56", "Edit41", "Edit42", "CheckBox2"};
        choose("ComboBox4", 1);
        for (const QString &name : vat)
            QVERIFY(c(name)->isHidden());
        choose("ComboBox4", 0);
        for (const QString &name : vat)
            QVERIFY(!c(name)->isHidden());
    }

    // Typed text chooses the item it names; any other text means no item.
    void typedComboText()
    {
        QComboBox *packages = c<QComboBox>("ComboBox1");
        QTest::keyClicks(packages->lineEdit(), "Pakiet 2");
        QCOMPARE(chosenItem(packages), 1);
        QCOMPARE(account(), (QStringList{"100", "122", "100", "122"}));
        QTest::keyClicks(packages->lineEdit(), "x");
        QCOMPARE(chosenItem(packages), -1);
        QCOMPARE(registry->Form3->orderValues().package, -1);
    }

    // A combo box shows what the saved file says. A typed text that names no item chooses nothing,
    // and gives way to an empty box when the focus leaves it, or else when the order is saved; an
    // item's own text, in any letter case, chooses that item and stays.
    void comboBoxShowsWhatIsSaved_data()
    {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<int>("listed"); // the item chosen from the list before typing, or -1
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("leaveWithTab"); // or save with the focus still in the box
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("fileLine");   // a line the file holds
        QTest::addColumn<QString>("noLineFrom"); // no line of the file begins so
        for (bool tab : {true, false}) {
            const QString how = tab ? QStringLiteral(", Tab") : QStringLiteral(", saved");
            QTest::newRow(qPrintable("package, part of an item" + how))
                << "ComboBox1" << -1 << "Pakiet 4" << tab << "" << u("Statystyka wejść na strony: NIE")
                << "Rodzaj pakietu:";
            QTest::newRow(qPrintable("package chosen, then typed over" + how))
                << "ComboBox1" << 2 << "x" << tab << "" << u("Statystyka wejść na strony: NIE") << "Rodzaj pakietu:";
            QTest::newRow(qPrintable("bill kind, part of an item" + how))
                << "ComboBox4" << -1 << "Faktura" << tab << "" << "Rodzaj rachunku: Rachunek uproszczony"
                << "REGON:";
            QTest::newRow(qPrintable("other service, part of an item" + how))
                << "ComboBox3" << -1 << "Banner" << tab << "" << u("Dodatkowa pojemność dla serwera WWW: ")
                << u("Inne usługi:");
            QTest::newRow(qPrintable("package in small letters" + how))
                << "ComboBox1" << -1 << "pakiet 2" << tab << "pakiet 2" << "Rodzaj pakietu: Pakiet 2" << "";
        }
        QTest::newRow("domain kind chosen from the list, Tab")
            << "ComboBox2" << 1 << "" << true << "www.firma.com.pl" << "Rodzaj pakietu: Pakiet 1"
            << "";
    }
    void comboBoxShowsWhatIsSaved()
    {
        QFETCH(QString, combo);
        QFETCH(int, listed);
        QFETCH(QString, typed);
        QFETCH(bool, leaveWithTab);
        QFETCH(QString, shown);
        QFETCH(QString, fileLine);
        QFETCH(QString, noLineFrom);

        QTemporaryDir folder;
        control<QLineEdit>(registry->Form4, "Edit1")->setText(folder.path());
        if (combo == QLatin1String("ComboBox2"))
            choose("ComboBox1", 0); // the domain kind is written with a package
        okAnyway(form); // the save window stays open behind the form
        QComboBox *box = c<QComboBox>(combo);
        c<QTabWidget>("PageControl1")->setCurrentWidget(box->parentWidget());
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        box->setFocus();
        if (listed >= 0)
            box->setCurrentIndex(listed);
        QTest::keyClicks(box, typed);
        if (leaveWithTab) {
            QTest::keyClick(box, Qt::Key_Tab);
            QVERIFY(!box->hasFocus());
            QCOMPARE(box->currentText(), shown);
        }
        QTest::mouseClick(control<QToolButton>(registry->Form4, "SpeedButton1"), Qt::LeftButton);
        QCOMPARE(box->currentText(), shown);

        const QStringList lines = FromCodePage1250(readBytes(folder.filePath("Formularz 1.txt"))).split("\r\n");
        QVERIFY2(lines.contains(fileLine), qPrintable(lines.join('\n')));
        for (const QString &line : lines)
            QVERIFY2(noLineFrom.isEmpty() || !line.startsWith(noLineFrom), qPrintable(line));

        // Choosing from the list afterwards shows the item chosen.
        box->setCurrentIndex(0);
        QCOMPARE(box->currentText(), box->itemText(0));
    }

    void totalsOfTheWorkedExample()
    {
        click("SpeedButton3");
        QCOMPARE(totals(), QStringList(7, "0"));
        choose("ComboBox1", 0);
        choose("ComboBox2", 0);
        click("SpeedButton3");
        QCOMPARE(totals(), (QStringList{"500", "610", "200", "244", "500", "610", "854"}));
    }

    void totalsUnderPolishSettings()
    {
        build(QLocale(QLocale::Polish, QLocale::Poland));
        ModalWatcher watcher;
        choose("ComboBox2", 3);
        choose("ComboBox1", 3);
        click("SpeedButton3");
        QCOMPARE(box(30), QStringLiteral("24,4"));
        QCOMPARE(box(33), QStringLiteral("48,8"));
        QVERIFY(watcher.boxes().isEmpty());
    }

    // A change of the regional settings rewrites the boxes that follow the choices.
    void regionalSettingsChange()
    {
        choose("ComboBox1", 3);
        QCOMPARE(box(25), QStringLiteral("24.4"));
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
        QEvent change(QEvent::LocaleChange);
        QApplication::sendEvent(form, &change);
        QCOMPARE(box(25), QStringLiteral("24,4"));
        type("Edit34", "1,5");
        QCOMPARE(account(), (QStringList{"90", "116,8", "30", "36,6"}));
    }

    // Prices follow the extras as they stand, not the typing history.
    void extrasFollowTheQuantities()
    {
        ModalWatcher watcher;
        choose("ComboBox1", 0);
        type("Edit34", "1");
        QCOMPARE(account(), (QStringList{"270", "336.4", "210", "256.2"}));
        type("Edit34", "2");
        QCOMPARE(account(), (QStringList{"270", "336.4", "320", "390.4"}));
        QTest::keyClick(c("Edit34"), Qt::Key_Backspace);
        QCOMPARE(account(), (QStringList{"270", "336.4", "210", "256.2"}));
        QTest::keyClick(c("Edit34"), Qt::Key_Backspace);
        QCOMPARE(account(), (QStringList{"200", "244", "200", "244"}));

        type("Edit35", "3");
        type("Edit36", "0");
        QCOMPARE(account(), (QStringList{"270", "336.4", "230", "280.6"}));

        // Statistics count while ticked.
        click("CheckBox1");
        QCOMPARE(account(), (QStringList{"340", "428.8", "230", "280.6"}));
        click("CheckBox1");
        QCOMPARE(account(), (QStringList{"270", "336.4", "230", "280.6"}));
        click("CheckBox1");
        QCOMPARE(account(), (QStringList{"340", "428.8", "230", "280.6"}));

        // A new package keeps the extras.
        choose("ComboBox1", 1);
        QCOMPARE(account(), (QStringList{"240", "306.8", "130", "158.6"}));
        QVERIFY(watcher.boxes().isEmpty());
    }

    void refusedQuantity_data()
    {
        QTest::addColumn<bool>("polish");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << false << "a" << "'a' is not a valid floating point value.";
        QTest::newRow("lone minus") << false << "-" << "'-' is not a valid floating point value.";
        QTest::newRow("blanks alone") << false << " " << "' ' is not a valid floating point value.";
        QTest::newRow("comma under English") << false << "2,9" << "'2,9' is not a valid floating point value.";
        QTest::newRow("point under Polish") << true << "2.9" << "'2.9' is not a valid floating point value.";
        QTest::newRow("beyond double") << false << "1e400" << "'1e400' is not a valid floating point value.";
        QTest::newRow("beyond 32 bits") << false << "2147483648" << "'2147483648' is not a valid quantity.";
        QTest::newRow("negative") << false << "-3" << "'-3' is not a valid quantity.";
    }
    // The refusal shows the error box for the whole text; the extra counts as not ordered, and
    // the boxes stay those of the choices that are valid.
    void refusedQuantity()
    {
        QFETCH(bool, polish);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        if (polish)
            build(QLocale(QLocale::Polish, QLocale::Poland));
        choose("ComboBox1", 0);
        type("Edit36", "1");
        const QStringList before = account();
        ModalWatcher watcher;
        c<QLineEdit>("Edit35")->setText(text); // a paste: one change
        QCOMPARE(watcher.texts(), QStringList{shown});
        QCOMPARE(watcher.boxes().first().title, QStringLiteral("Valdor"));
        QCOMPARE(account(), before);
        QCOMPARE(c<QLineEdit>("Edit35")->text(), text);
    }

    void acceptedFractionsCountWholeUnits()
    {
        build(QLocale(QLocale::Polish, QLocale::Poland));
        ModalWatcher watcher;
        choose("ComboBox1", 0);
        c<QLineEdit>("Edit34")->setText(QStringLiteral("2,9"));
        QCOMPARE(account(), (QStringList{"270", "336,4", "220", "268,4"}));
        c<QLineEdit>("Edit34")->setText(QStringLiteral("0,9"));
        QCOMPARE(account(), (QStringList{"200", "244", "200", "244"}));
        QVERIFY(watcher.boxes().isEmpty());
    }

    // "Pakiet 4 - maxi" chooses the folder on the first hosting domain as a user would; packages
    // 1 to 3 show again what "maxi" and "mini" hid.
    void maxiAndMiniPackages()
    {
        choose("ComboBox2", 2);
        QVERIFY(shown("Edit18"));
        choose("ComboBox1", 3);
        QCOMPARE(chosenItem(c<QComboBox>("ComboBox2")), 6);
        QCOMPARE(domain(), QStringList(4, "0"));
        QVERIFY(!shown("Edit18"));
        QVERIFY(!shown("Label8"));

        choose("ComboBox1", 4);
        for (const char *name : {"Label8", "ComboBox2", "Label16", "Edit17"})
            QVERIFY2(!shown(name), name);
        choose("ComboBox1", 2);
        for (const char *name : {"Label8", "ComboBox2", "Label16", "Edit17", "Edit9"})
            QVERIFY2(shown(name), name);
        QVERIFY(!shown("Edit11"));
    }

    // "Anuluj" keeps the order and what follows from it, brings back the first page, and clears
    // the totals.
    void cancelKeepsTheOrder()
    {
        type("Edit1", QString::fromUtf8("Żaneta"));
        choose("ComboBox1", 1);
        choose("ComboBox2", 2);
        type("Edit35", "2");
        click("SpeedButton3");
        c<QTabWidget>("PageControl1")->setCurrentWidget(c("TabSheet3"));

        click("SpeedButton2");
        QVERIFY(!form->isVisible());
        form->show();
        QCOMPARE(c<QTabWidget>("PageControl1")->currentWidget(), c("TabSheet1"));
        QCOMPARE(c<QLineEdit>("Edit1")->text(), QString::fromUtf8("Żaneta"));
        QCOMPARE(chosenItem(c<QComboBox>("ComboBox1")), 1);
        QCOMPARE(account(), (QStringList{"170", "214.4", "120", "146.4"}));
        QCOMPARE(domain(), (QStringList{"50", "61", "50", "61"}));
        QCOMPARE(totals(), QStringList(7, "0"));
        QVERIFY(shown("Edit11"));
        QVERIFY(!shown("Edit13"));
        QVERIFY(shown("Edit18"));
    }

    // The close box only hides: the page stays as it was.
    void closeBoxOnlyHides()
    {
        c<QTabWidget>("PageControl1")->setCurrentWidget(c("TabSheet4"));
        choose("ComboBox1", 0);
        form->close();
        form->show();
        QCOMPARE(c<QTabWidget>("PageControl1")->currentWidget(), c("TabSheet4"));
        QCOMPARE(account(), (QStringList{"200", "244", "200", "244"}));
    }

    void okShowsTheSaveWindow()
    {
        okAnyway(form);
        okAnyway(form);
        QVERIFY(registry->Form4->isVisible());
        QVERIFY(form->isVisible());
    }

    // A field left with a problem is marked, and the mark goes as soon as the text is fine. The
    // text stays as typed and the field where it stood.
    void markAppearsAndGoes_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("wrong");
        QTest::addColumn<QString>("right");
        QTest::addColumn<QString>("reason");
        QTest::newRow("NIP") << "Edit42" << "1234567890" << "123-456-32-18" << u("błędna cyfra kontrolna");
        QTest::newRow("first name left empty") << "Edit1" << "" << "Jan" << "pole jest puste";
        QTest::newRow("postal code") << "Edit4" << u("Wieluń") << u("98-300 Wieluń")
                                     << "brak kodu pocztowego 00-000";
        QTest::newRow("e-mail") << "Edit6" << "jan@example" << "jan@example.pl" << u("domena po @ musi mieć kropkę");
        QTest::newRow("city word") << "Edit18" << u("wieluń.pl") << u("wieluń")
                                   << u("dozwolone są tylko litery, cyfry i myślnik");
        QTest::newRow("mailbox user name") << "Edit7" << "jan kowalski" << "jan"
                                           << u("dozwolone są tylko litery bez ogonków, cyfry i znaki . _ -");
    }
    void markAppearsAndGoes()
    {
        QFETCH(QString, field);
        QFETCH(QString, wrong);
        QFETCH(QString, right);
        QFETCH(QString, reason);
        const QByteArray name = field.toLatin1();
        choose("ComboBox4", 0); // shows the NIP
        choose("ComboBox2", 2); // shows the city word
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        QLineEdit *e = c<QLineEdit>(field);
        const QRect place = e->geometry();

        enter(name);
        type(name, wrong);
        QCOMPARE(mark(name), QString()); // not while typing
        QTest::keyClick(e, Qt::Key_Tab);
        QVERIFY(!e->hasFocus());
        QCOMPARE(mark(name), reason);
        QCOMPARE(e->text(), wrong);
        QCOMPARE(e->geometry(), place);

        e->selectAll();
        type(name, right);
        QCOMPARE(mark(name), QString());
        QCOMPARE(e->text(), right);
        QCOMPARE(e->geometry(), place);
    }

    // A mark changes nothing of its field but the frame: font, size, echo and the drawing of its
    // text are the same before it, with it and after it (a password field too).
    void markChangesOnlyTheFrame_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("wrong");
        QTest::newRow("e-mail") << "Edit6" << "jan@example";
        QTest::newRow("NIP") << "Edit42" << "1234567890";
        QTest::newRow("password") << "Edit8" << "abc";
    }
    void markChangesOnlyTheFrame()
    {
        QFETCH(QString, field);
        QFETCH(QString, wrong);
        choose("ComboBox4", 0);
        type("Edit7", "jan");
        QLineEdit *e = c<QLineEdit>(field);
        c<QTabWidget>("PageControl1")->setCurrentWidget(e->parentWidget());
        e->setText(wrong);
        const QFont font = e->font();
        const QSize size = e->size();
        const QSize hint = e->sizeHint();
        const QLineEdit::EchoMode echo = e->echoMode();
        const QImage before = e->grab().toImage();
        const QFontInfo shownFont(font);
        const auto same = [&] {
            QCOMPARE(e->font(), font);
            QCOMPARE(QFontInfo(e->font()).pixelSize(), shownFont.pixelSize());
            QCOMPARE(e->size(), size);
            QCOMPARE(e->sizeHint(), hint);
            QCOMPARE(e->echoMode(), echo);
        };
        {
            BoxAnswer fix(u("Sprawdź formularz"), BoxAnswer::press(u("Popraw")));
            QTest::mouseClick(c<QToolButton>("SpeedButton1"), Qt::LeftButton); // "OK" marks it
        }
        QVERIFY(!e->hasFocus());
        same();
        QVERIFY(!e->toolTip().isEmpty());
        QVERIFY(e->grab().toImage() != before);
        e->setText(field == "Edit6" ? "jan@example.pl" : field == "Edit42" ? "123-456-32-18" : "tajne-haslo");
        QVERIFY(e->toolTip().isEmpty());
        e->setText(wrong); // unmarked again, with the text it had
        same();
        QCOMPARE(e->grab().toImage(), before);
    }

    // The form says which fields it shows: with "Pakiet 1" chosen and then a package typed that
    // names none, the rows stay shown, and so do their mistakes.
    void checksFollowTheFieldsShown()
    {
        choose("ComboBox1", 0);
        QTest::keyClicks(c<QComboBox>("ComboBox1")->lineEdit(), " x");
        QCOMPARE(chosenItem(c<QComboBox>("ComboBox1")), -1);
        QVERIFY(shown("Edit11"));
        c<QLineEdit>("Edit11")->setText("jan kowalski");
        BoxAnswer fix(u("Sprawdź formularz"), BoxAnswer::press(u("Popraw")));
        QTest::mouseClick(c<QToolButton>("SpeedButton1"), Qt::LeftButton);
        QCOMPARE(fix.boxes().size(), 1);
        QVERIFY2(fix.boxes().first().text.contains(u("3 e-mail: Użytkownik – ")), qPrintable(fix.boxes().first().text));
        QVERIFY(!c<QLineEdit>("Edit11")->toolTip().isEmpty());
    }

    // The checks and the form share one list of fields: each names a control of the form, by the
    // label a reader gives it.
    void checkedFieldsAreTheFormsFields()
    {
        for (const OrderFieldInfo &info : OrderFields()) {
            QLineEdit *e = c<QLineEdit>(QString::fromLatin1(info.control));
            QCOMPARE(e->accessibleName(), QString::fromUtf8(info.label));
        }
    }

    // A drop-down list shows its items whole, the firm's long domain names too; the closed box
    // keeps its size.
    void dropDownListsShowWholeItems()
    {
        Settings settings = testSettings();
        settings.HostingDomainB = QStringLiteral("hosting-dla-firm-valdor-net.example");
        registry = std::make_unique<Registry>(settings);
        registry->createWindows();
        form = registry->Form3;
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        for (const char *name : {"ComboBox1", "ComboBox2", "ComboBox3", "ComboBox4"}) {
            auto *combo = c<QComboBox>(name);
            c<QTabWidget>("PageControl1")->setCurrentWidget(combo->parentWidget());
            const QSize closed = combo->size();
            combo->showPopup();
            QTRY_VERIFY(combo->view()->isVisible());
            for (int i = 0; i < combo->count(); ++i) {
                const QRect item = combo->view()->visualRect(combo->model()->index(i, 0));
                const int text = combo->view()->fontMetrics().horizontalAdvance(combo->itemText(i));
                QVERIFY2(combo->view()->viewport()->width() >= text, qPrintable(combo->itemText(i)));
                QVERIFY2(item.width() >= text, qPrintable(combo->itemText(i)));
            }
            combo->hidePopup();
            QCOMPARE(combo->size(), closed);
        }
    }

    // A mark follows what the choices and the other fields make of its field.
    void markFollowsTheOtherFields()
    {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        choose("ComboBox4", 0);
        enter("Edit42");
        type("Edit42", "1234567890");
        enter("Edit41");
        QCOMPARE(mark("Edit42"), u("błędna cyfra kontrolna"));
        choose("ComboBox4", 1); // "Rachunek uproszczony" has no NIP
        QCOMPARE(mark("Edit42"), QString());

        enter("Edit7");
        type("Edit7", "jan");
        enter("Edit8");
        enter("Edit7");
        QCOMPARE(mark("Edit8"), u("brak hasła"));
        c<QLineEdit>("Edit7")->clear(); // an empty row needs no password
        QCOMPARE(mark("Edit8"), QString());
    }

    // "OK" with a wrong NIP under "Faktura Vat" asks; "Popraw", Enter and Esc go back to the NIP
    // on its page, and nothing is saved.
    void okAsksAboutAWrongNip_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("Popraw") << "Popraw";
        QTest::newRow("Enter") << "Enter";
        QTest::newRow("Esc") << "Esc";
    }
    void okAsksAboutAWrongNip()
    {
        QFETCH(QString, answer);
        fillValidOrder();
        c<QLineEdit>("Edit42")->setText("1234567890");
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        enter("Edit1");
        const BoxAnswer question(u("Sprawdź formularz"), answer == "Enter" ? BoxAnswer::key(Qt::Key_Return)
                                                         : answer == "Esc" ? BoxAnswer::key(Qt::Key_Escape)
                                                                           : BoxAnswer::press(answer));
        click("SpeedButton1");

        QCOMPARE(question.boxes().size(), 1);
        const ModalWatcher::Box &box = question.boxes().first();
        QCOMPARE(box.text, u("W tych polach mogą być błędy:\n\nFirma:\n• NIP – błędna cyfra kontrolna"));
        QCOMPARE(box.icon, QMessageBox::Question);
        QCOMPARE(QSet<QString>(box.buttons.cbegin(), box.buttons.cend()), (QSet<QString>{"Popraw", "Zapisz mimo to"}));
        QVERIFY(!registry->Form4->isVisible());
        QCOMPARE(c<QTabWidget>("PageControl1")->currentWidget(), c("TabSheet5"));
        QTRY_COMPARE(QApplication::focusWidget(), c("Edit42"));
        QCOMPARE(mark("Edit42"), u("błędna cyfra kontrolna"));
        QCOMPARE(c<QLineEdit>("Edit42")->text(), QStringLiteral("1234567890"));
    }

    // Every problem has a line of its own, with its field's label, under the title of its page;
    // every field with a problem is marked, and "Popraw" goes to the first one.
    void okListsEveryProblem()
    {
        type("Edit39", u("Wieluń"));
        type("Edit8", "x");
        c<QTabWidget>("PageControl1")->setCurrentWidget(c("TabSheet4"));
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        const BoxAnswer question(u("Sprawdź formularz"), BoxAnswer::press("Popraw"));
        click("SpeedButton1");

        QCOMPARE(question.boxes().size(), 1);
        QCOMPARE(question.boxes().first().text.split('\n'),
                 (QStringList{u("W tych polach mogą być błędy:"), "", u("Dane ogólne:"), u("• Imię – pole jest puste"),
                              u("• Nazwisko – pole jest puste"), u("• Miasto i kod pocztowy – pole jest puste"),
                              u("• e-mail – pole jest puste"), u("Firma:"),
                              u("• Miasto i kod pocztowy – brak kodu pocztowego 00-000"),
                              u("Specyfikacja zamówienia:"),
                              u("• 1 e-mail: Użytkownik – brak nazwy użytkownika do hasła"),
                              u("• 1 e-mail: Hasło – słabe hasło: krótsze niż 8 znaków")}));
        for (const char *field : {"Edit1", "Edit2", "Edit4", "Edit6", "Edit39", "Edit7", "Edit8"})
            QVERIFY2(!mark(field).isEmpty(), field);
        QCOMPARE(mark("Edit3"), QString());
        QCOMPARE(c<QTabWidget>("PageControl1")->currentWidget(), c("TabSheet1"));
        QTRY_COMPARE(QApplication::focusWidget(), c("Edit1"));
    }

    // "Zapisz mimo to" goes on as "OK" always did: the save window saves the order as typed, the
    // same bytes as the save window alone writes, which checks nothing.
    void saveAnywaySavesTheOrderAsTyped()
    {
        QTemporaryDir folder;
        fillValidOrder();
        c<QLineEdit>("Edit42")->setText(" 1234567890");
        control<QLineEdit>(registry->Form4, "Edit1")->setText(folder.path());
        const BoxAnswer question(u("Sprawdź formularz"), BoxAnswer::press(u("Zapisz mimo to")));
        click("SpeedButton1");
        QCOMPARE(question.boxes().size(), 1);
        QVERIFY(registry->Form4->isVisible());
        QTest::mouseClick(control<QToolButton>(registry->Form4, "SpeedButton1"), Qt::LeftButton);
        const QByteArray anyway = readBytes(folder.filePath("Formularz 1.txt"));

        control<QLineEdit>(registry->Form4, "Edit2")->setText("bez sprawdzania.txt");
        registry->Form4->show();
        QTest::mouseClick(control<QToolButton>(registry->Form4, "SpeedButton1"), Qt::LeftButton);
        QCOMPARE(anyway, readBytes(folder.filePath("bez sprawdzania.txt")));
        QVERIFY(anyway.contains("\r\nNIP:  1234567890\r\n"));
    }

    // Without a problem "OK" opens the save window at once, as it always did; under "Rachunek
    // uproszczony" the NIP is no problem, whatever it holds.
    void okWithoutProblemsAsksNothing_data()
    {
        QTest::addColumn<int>("bill");
        QTest::addColumn<QString>("nip");
        QTest::newRow("valid order") << 0 << "123-456-32-18";
        QTest::newRow("Rachunek uproszczony, wrong NIP") << 1 << "1234567890";
    }
    void okWithoutProblemsAsksNothing()
    {
        QFETCH(int, bill);
        QFETCH(QString, nip);
        fillValidOrder();
        c<QLineEdit>("Edit42")->setText(nip);
        choose("ComboBox4", bill);
        ModalWatcher watcher;
        click("SpeedButton1");
        QVERIFY(registry->Form4->isVisible());
        QCOMPARE(watcher.texts(), QStringList());
        for (QLineEdit *e : form->findChildren<QLineEdit *>())
            QVERIFY2(e->toolTip().isEmpty(), qPrintable(e->objectName()));
    }

    void orderValuesAsTyped()
    {
        type("Edit1", QString::fromUtf8(" Zażółć "));
        type("Edit8", "tajne");
        choose("ComboBox3", 2);
        choose("ComboBox4", 0);
        click("CheckBox1");
        const OrderValues v = form->orderValues();
        QCOMPARE(v.firstName, QString::fromUtf8(" Zażółć "));
        QCOMPARE(v.mailboxPassword[0], QStringLiteral("tajne"));
        QCOMPARE(v.otherService, QStringLiteral("Banner reklamowy"));
        QCOMPARE(v.billKind, 0);
        QVERIFY(v.statistics);
        QCOMPARE(v.package, -1);
    }
};

QTEST_MAIN(TestOrderForm)
#include "tst_orderform.moc"
