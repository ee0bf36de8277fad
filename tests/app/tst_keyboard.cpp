#include "app/formularz2.h"
#include "app/wybor.h"
#include "mail/smtpclient.h"
#include "mail/wyslij.h"
#include "modalwatcher.h"
#include "order/formularz1.h"
#include "orderfile/zapisz.h"
#include "orderfile/zawartosc.h"
#include "scriptedpeer.h"
#include "windowtest.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

// The program without a mouse: Esc, Enter, Space and Tab do what the buttons do,
// and a screen reader finds a name for every field and button.
class TestKeyboard : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    std::unique_ptr<Registry> registry;

    QList<QWidget *> windows() const
    {
        return {registry->Form1, registry->Form2, registry->Form3, registry->Form4,
                registry->Form5, registry->Form6, registry->Form7};
    }

    // Shows a window as its opener would and waits until it takes the keyboard.
    static void bringUp(QWidget *window)
    {
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    // A key pressed where the keyboard is now.
    static void press(QWidget *window, Qt::Key key)
    {
        QWidget *at = window->focusWidget() ? window->focusWidget() : window;
        QTest::keyClick(at, key);
    }

    void startWith(const Settings &settings)
    {
        registry = std::make_unique<Registry>(settings);
        registry->createWindows();
        registry->Form1->show();
        control<QLineEdit>(registry->Form4, "Edit1")->setText(folder.path());
    }

    static QString accessibleName(QWidget *w)
    {
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
    }

private slots:
    void initTestCase() { QVERIFY(folder.isValid()); }
    void init() { startWith(testSettings()); }
    void cleanup()
    {
        registry.reset();
        QFile::remove(folder.filePath("Formularz 1.txt"));
    }

    // Esc hides every window but the main one, as its "Anuluj" or "Zamknij" would.
    void escapeHidesTheWindow_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<bool>("hides");
        for (int i = 0; i < 7; ++i)
            QTest::newRow(qPrintable(QStringLiteral("Form%1").arg(i + 1))) << i << (i != 0);
    }
    void escapeHidesTheWindow()
    {
        QFETCH(int, window);
        QFETCH(bool, hides);
        ModalWatcher watcher; // the viewer reports that no order file is there yet
        QWidget *form = windows()[window];
        bringUp(form);
        press(form, Qt::Key_Escape);
        QCOMPARE(form->isVisible(), !hides);
    }

    // In the order form Esc is "Anuluj", reset and all; with a list open it closes the list only.
    void escapeInTheOrderForm()
    {
        TForm3 *form = registry->Form3;
        bringUp(form);
        auto *pages = control<QTabWidget>(form, "PageControl1");
        auto *packages = control<QComboBox>(form, "ComboBox1");
        pages->setCurrentWidget(control<QWidget>(form, "TabSheet2"));
        packages->setCurrentIndex(0);
        click(form, "SpeedButton3");
        QCOMPARE(control<QLineEdit>(form, "Edit33")->text(), QStringLiteral("488"));

        packages->setFocus();
        packages->showPopup();
        QTRY_VERIFY(packages->view()->isVisible());
        QTest::keyClick(packages->view(), Qt::Key_Escape);
        QTRY_VERIFY(!packages->view()->isVisible());
        QVERIFY(form->isVisible());

        bringUp(form);
        press(form, Qt::Key_Escape);
        QVERIFY(!form->isVisible());
        QCOMPARE(pages->currentWidget(), control<QWidget>(form, "TabSheet1"));
        QCOMPARE(control<QLineEdit>(form, "Edit33")->text(), QStringLiteral("0"));
        QCOMPARE(packages->currentIndex(), 0);
    }

    // Enter in the order form saves nothing: only the save window's "OK" (or Enter there) does.
    void enterInTheOrderFormSavesNothing()
    {
        TForm3 *form = registry->Form3;
        bringUp(form);
        const QList<std::pair<const char *, const char *>> typing{
            {"Edit1", "Jan"}, {"Edit37", "Firma"}, {"ComboBox4", "Faktura Vat"}, {"ComboBox1", "Pakiet 1"},
            {"Edit7", "jan"}, {"Edit34", "2"}};
        for (const auto &[field, text] : typing) {
            QWidget *w = control<QWidget>(form, field);
            control<QTabWidget>(form, "PageControl1")->setCurrentWidget(w->parentWidget());
            w->setFocus();
            QTest::keyClicks(w, text);
            QTest::keyClick(w, Qt::Key_Return);
            QTest::keyClick(w, Qt::Key_Enter);
        }
        QVERIFY(form->isVisible());
        QVERIFY(!registry->Form4->isVisible());
        QVERIFY(!QFile::exists(folder.filePath("Formularz 1.txt")));
    }

    // Enter in either edit of the save window is its "OK": the file is written, the window hidden,
    // the view button enabled.
    void enterInTheSaveWindowSaves_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("folder") << "Edit1";
        QTest::newRow("file name") << "Edit2";
    }
    void enterInTheSaveWindowSaves()
    {
        QFETCH(QString, edit);
        bringUp(registry->Form4);
        auto *field = control<QLineEdit>(registry->Form4, qPrintable(edit));
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(QFile::exists(folder.filePath("Formularz 1.txt")));
        QVERIFY(!registry->Form4->isVisible());
        QVERIFY(control<QToolButton>(registry->Form1, "SpeedButton3")->isEnabled());
    }

    // Enter in the send window's address edit is "Wyślij", with its checks: an empty address is
    // refused, a typed one sends the order.
    void enterInTheSendWindowSends()
    {
        QFile order(folder.filePath("Formularz 1.txt"));
        QVERIFY(order.open(QIODevice::WriteOnly));
        order.write("Imi\xea: Jan\r\n");
        order.close();
        ScriptedPeer server({"S: 220 ready", "C~ HELO .+", "S: 250 hello", "C: MAIL FROM:<>", "S: 250 ok",
                             "C: RCPT TO:<zamowienia@valdor.test>", "S: 250 ok", "C: DATA", "S: 354 go ahead", "D",
                             "S: 250 queued", "C: QUIT", "S: 221 bye"});
        Settings settings = testSettings();
        settings.OrderSmtpPort = server.portText();
        startWith(settings);
        TForm7 *form = registry->Form7;
        form->findChild<TSmtpClient *>()->SetTimeOut(5);
        bringUp(form);
        auto *address = control<QLineEdit>(form, "Edit1");
        address->setFocus();

        {
            ModalWatcher watcher;
            QTest::keyClick(address, Qt::Key_Return);
            QCOMPARE(watcher.texts(), QStringList{u("Musisz podać swój adres e-mail")});
        }
        QCOMPARE(server.connections(), 0);

        QTest::keyClicks(address, "jan@example.pl");
        QTest::keyClick(address, Qt::Key_Return);
        QVERIFY2(server.scriptDone(), qPrintable(server.receivedLines().join('\n')));
        QCOMPARE(server.mismatches(), QStringList());
        QCOMPARE(server.messages().size(), 1);
        QVERIFY(server.messages().first().contains(QStringLiteral("From: jan@example.pl")));
    }

    // Every button the customer can click is reached with Tab from the window's first control,
    // shows where the keyboard is, and does with Enter or Space what its click does. A flat button
    // looks as before until the keyboard reaches it, and again once it leaves.
    void buttonsFromTheKeyboard_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("shows"); // the window it shows, -1: it hides its own
        QTest::newRow("main: Wypełnij formularz") << 0 << "Memo1" << "SpeedButton1" << int(Qt::Key_Return) << 1;
        QTest::newRow("main: Przejrzyj zawartość") << 0 << "Memo1" << "SpeedButton3" << int(Qt::Key_Space) << 5;
        // "Zakończ" ends the program: the last test of all, below.
        QTest::newRow("chooser: podstawowe") << 1 << "SpeedButton1" << "SpeedButton1" << int(Qt::Key_Return) << 2;
        QTest::newRow("chooser: rozszerzone") << 1 << "SpeedButton1" << "SpeedButton2" << int(Qt::Key_Space) << 4;
        QTest::newRow("chooser: Anuluj") << 1 << "SpeedButton1" << "SpeedButton3" << int(Qt::Key_Return) << -1;
        QTest::newRow("order form: OK") << 2 << "Edit1" << "SpeedButton1" << int(Qt::Key_Return) << 3;
        QTest::newRow("order form: Anuluj") << 2 << "Edit1" << "SpeedButton2" << int(Qt::Key_Space) << -1;
        QTest::newRow("save window: Anuluj") << 3 << "Edit1" << "SpeedButton2" << int(Qt::Key_Return) << -1;
        QTest::newRow("notice: Zamknij") << 4 << "SpeedButton1" << "SpeedButton1" << int(Qt::Key_Return) << -1;
        QTest::newRow("viewer: Wyślij") << 5 << "Memo1" << "SpeedButton2" << int(Qt::Key_Return) << 6;
        QTest::newRow("viewer: Zamknij") << 5 << "Memo1" << "SpeedButton1" << int(Qt::Key_Space) << -1;
        QTest::newRow("send window: Anuluj") << 6 << "Edit1" << "SpeedButton2" << int(Qt::Key_Return) << -1;
    }
    void buttonsFromTheKeyboard()
    {
        QFETCH(int, window);
        QFETCH(QString, first);
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(int, shows);
        ModalWatcher watcher; // the viewer reports that no order file is there yet
        const BoxAnswer anyway(u("Sprawdź formularz"), BoxAnswer::press(u("Zapisz mimo to")));
        registry->Form1->enableViewButton();
        QWidget *form = windows()[window];
        bringUp(form);
        auto *target = control<QToolButton>(form, qPrintable(button));
        control<QWidget>(form, qPrintable(first))->setFocus(Qt::OtherFocusReason);
        if (target->hasFocus())
            press(form, Qt::Key_Tab); // its look without the keyboard first
        const QImage unfocused = target->grab().toImage();
        for (int tabs = 0; tabs < 80 && !target->hasFocus(); ++tabs)
            press(form, Qt::Key_Tab);
        QVERIFY(target->hasFocus());
        QVERIFY(target->grab().toImage() != unfocused); // where the keyboard is shows
        // Past it, it looks as before.
        press(form, Qt::Key_Tab);
        QVERIFY(!target->hasFocus());
        QCOMPARE(target->grab().toImage(), unfocused);
        press(form, Qt::Key_Backtab);
        QVERIFY(target->hasFocus());
        press(form, Qt::Key(key));
        if (shows < 0)
            QVERIFY(!form->isVisible());
        else
            QTRY_VERIFY(windows()[shows]->isVisible());
    }

    // "Wyślij" from the keyboard runs its checks: an empty address is refused with its box.
    void sendButtonFromTheKeyboard()
    {
        TForm7 *form = registry->Form7;
        bringUp(form);
        auto *address = control<QLineEdit>(form, "Edit1");
        address->setFocus();
        press(form, Qt::Key_Tab);
        QVERIFY(control<QToolButton>(form, "SpeedButton1")->hasFocus());
        ModalWatcher watcher;
        press(form, Qt::Key_Space);
        QCOMPARE(watcher.texts(), QStringList{u("Musisz podać swój adres e-mail")});
    }

    // A reader names each field by the label in front of it, a grid cell by its row and column.
    void fieldsAreNamedByTheirLabels_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("name");
        QTest::newRow("first name") << 2 << "Edit1" << u("Imię");
        QTest::newRow("surname") << 2 << "Edit2" << u("Nazwisko");
        QTest::newRow("company city") << 2 << "Edit39" << u("Miasto i kod pocztowy");
        QTest::newRow("kind of bill") << 2 << "ComboBox4" << u("Rodzaj rachunku");
        QTest::newRow("consent") << 2 << "CheckBox2" << u("Wyrażam zgodę na wystawienie rachunku VAT bez podpisu odbiorcy");
        QTest::newRow("package") << 2 << "ComboBox1" << u("Rodzaj pakietu");
        QTest::newRow("first mailbox user") << 2 << "Edit7" << u("1 e-mail: Użytkownik");
        QTest::newRow("fifth mailbox password") << 2 << "Edit16" << u("5 e-mail: Hasło");
        QTest::newRow("extra mailboxes") << 2 << "Edit35" << u("Ilość dodatkowych kont e-mail");
        QTest::newRow("statistics") << 2 << "CheckBox1" << u("Statystyka wejść na strony");
        QTest::newRow("other service") << 2 << "ComboBox3"
                                       << u("Udostępnienie innych usług negocjowane podczas rozmowy telefonicznej");
        QTest::newRow("net price") << 2 << "Edit19" << u("Koszt aktywacji domeny: netto");
        QTest::newRow("gross price of two lines")
            << 2 << "Edit32" << u("Abonament płacony raz do roku, w dniu i miesiącu aktywacji konta: brutto");
        QTest::newRow("first payment") << 2 << "Edit33" << u("Pierwsza opłata");
        QTest::newRow("folder") << 3 << "Edit1" << u("Scieżka dostępu");
        QTest::newRow("file name") << 3 << "Edit2" << u("Nazwa pliku");
        QTest::newRow("sender's address") << 6 << "Edit1" << u("Twój adres e-mail");
    }
    void fieldsAreNamedByTheirLabels()
    {
        QFETCH(int, window);
        QFETCH(QString, field);
        QFETCH(QString, name);
        QWidget *w = control<QWidget>(windows()[window], qPrintable(field));
        QCOMPARE(accessibleName(w), name);
    }

    // Every field of every window has a name of its own beside it, every button its text; a combo box
    // showing an item is named by that item, and tells a reader its label as well.
    void everyFieldAndButtonIsNamed()
    {
        QHash<QWidget *, QSet<QString>> names; // by window, tab page or group box
        for (QWidget *window : windows()) {
            for (QWidget *w : window->findChildren<QWidget *>()) {
                const bool field = qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) ||
                                   qobject_cast<QCheckBox *>(w);
                if (field && !qobject_cast<QComboBox *>(w->parentWidget())) {
                    const QString name = accessibleName(w);
                    QVERIFY2(!name.isEmpty(), qPrintable(w->objectName()));
                    QVERIFY2(!names[w->parentWidget()].contains(name), qPrintable(name));
                    names[w->parentWidget()] << name;
                }
                if (auto *button = qobject_cast<QToolButton *>(w); button && !button->text().isEmpty())
                    QCOMPARE(accessibleName(button), button->text());
            }
        }
        auto *packages = control<QComboBox>(registry->Form3, "ComboBox1");
        packages->setCurrentIndex(1);
        QCOMPARE(accessibleName(packages), QStringLiteral("Pakiet 2"));
        const auto labels = QAccessible::queryAccessibleInterface(packages)->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first().first->text(QAccessible::Name), QStringLiteral("Rodzaj pakietu:"));
    }

    // Enter on "Zakończ działanie programu" ends the program, as its click does (last: the
    // program then has ended).
    void quitFromTheKeyboard()
    {
        bringUp(registry->Form1);
        control<QWidget>(registry->Form1, "Memo1")->setFocus();
        press(registry->Form1, Qt::Key_Tab);
        press(registry->Form1, Qt::Key_Tab);
        QVERIFY(control<QToolButton>(registry->Form1, "SpeedButton2")->hasFocus());
        press(registry->Form1, Qt::Key_Enter);
        QVERIFY(!registry->Form1->isVisible());
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
