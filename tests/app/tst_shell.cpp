/*
 * Drives the program's seven windows by clicks and checks how they hang together: which button
 * shows which window, what closing one does to the others, and how they look when first seen. Each
 * test and data row gets a new program from init(), and cleanup() destroys it. windows() numbers
 * the windows from 0 for Form1 to 6 for Form7, and the data tables name windows by that index.
 * Windows other than the main one are built on first use, so a test about that moment must not
 * touch them earlier. Tests that meet a modal box set up its watcher or answer before the click
 * that raises it.
 */
#include "app/formularz2.h"
#include "app/wybor.h"
#include "kit/countdown.h"
#include "kit/windowlook.h"
#include "mail/wyslij.h"
#include "modalwatcher.h"
#include "order/formularz1.h"
#include "orderfile/zapisz.h"
#include "orderfile/zawartosc.h"
#include "windowtest.h"

#include <QDesktopServices>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// Receives what the main window hands to the desktop's "open".
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Kept in the order of arrival, which the link test compares too.
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls the handler by its name, so this must remain a slot called "open"
    // that takes one QUrl.
    void open(const QUrl &url) { urls << url; }
};

// A data function runs before init(), when no program exists. Its rows can therefore hold only
// indexes and names, which the test turns into windows and buttons once the program is up.
class TestShell : public QObject {
    Q_OBJECT

    std::unique_ptr<Registry> registry;

    // Asking for the pointers builds any window that is not built yet. The order is fixed:
    // captions and data rows count on it.
    QList<QWidget *> windows() const
    {
        return {registry->Form1, registry->Form2, registry->Form3, registry->Form4,
                registry->Form5, registry->Form6, registry->Form7};
    }
private slots:
    void init() { registry = startProgram(); }
    void cleanup() { registry.reset(); }

    void startUpShowsOnlyTheMainWindow()
    {
        const QStringList captions{"Program zamówienia usługi",
                                   "Wybierz rodzaj formularza",
                                   "Formularz dla usług podstawowych",
                                   "Zapisz formularz",
                                   "Formularz dla usług rozszerzonych",
                                   "Przejrzyj zawartość pliku formularza",
                                   "Wyślij formularz zamówienia usługi"};
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(windows()[i]->windowTitle(), captions[i]);
            // Calling windows() has just built the hidden ones, so this also shows that building a
            // window does not show it.
            QCOMPARE(windows()[i]->isVisible(), i == 0);
        }
        QCOMPARE(control<QLabel>(registry->Form1, "Label1")->text(), QStringLiteral("Valdor S.C."));
        QCOMPARE(control<QLabel>(registry->Form1, "Label3")->text(), QStringLiteral("Anna Testowa"));
        QCOMPARE(control<QPlainTextEdit>(registry->Form1, "Memo1")->toPlainText().split('\n').last(),
                 QStringLiteral("formularz zamówienia usługi w firmie Valdor S.C."));

        // The view button waits for the first completed save.
        QToolButton *view = control<QToolButton>(registry->Form1, "SpeedButton3");
        QVERIFY(!view->isEnabled());
        // A click on a disabled button must have no effect; only after enableViewButton(), called
        // here in place of a save, does the same click open the viewer.
        QTest::mouseClick(view, Qt::LeftButton);
        QVERIFY(!registry->Form6->isVisible());
        registry->Form1->enableViewButton();
        QVERIFY(view->isEnabled());
        ModalWatcher watcher; // the viewer reports a file that is not there
        QTest::mouseClick(view, Qt::LeftButton);
        QVERIFY(registry->Form6->isVisible());
    }

    // The hidden windows wait until first needed; the save window then shows the working
    // folder of the start, though the program has moved elsewhere since.
    void saveWindowShowsTheStartFolder()
    {
        // The program from init() was started in the old working folder, so it goes first and a
        // new one is started after the change.
        registry.reset();
        const QString before = QDir::currentPath();
        // A failed check leaves the function at once; the guard puts the working folder back on
        // that way out too, so later tests are not affected.
        const auto back = qScopeGuard([&before] { QDir::setCurrent(before); });
        QTemporaryDir start, later;
        QVERIFY(QDir::setCurrent(start.path()));
        // Read back instead of taken from start.path(), because the system may spell the folder
        // differently, for instance with symbolic links resolved.
        const QString startFolder = QDir::currentPath();
        registry = startProgram();
        // Must come before anything below uses Form4, since the first use builds it.
        QVERIFY(!registry->Form2.built() && !registry->Form3.built() && !registry->Form4.built()
                && !registry->Form5.built() && !registry->Form6.built() && !registry->Form7.built());
        QVERIFY(QDir::setCurrent(later.path()));
        // This first use builds the save window when the working folder is already `later`, so the
        // right text can come only from a folder remembered at the start.
        QCOMPARE(control<QLineEdit>(registry->Form4, "Edit1")->text(), startFolder);
        QCOMPARE(registry->Form4->OrderFilePath(), startFolder + QStringLiteral("/Formularz 1.txt"));
    }

    // The buttons take the keyboard from Tab only: a click leaves it where it was.
    void buttonsTakeFocusFromTabOnly()
    {
        for (QWidget *window : windows()) {
            for (QToolButton *button : window->findChildren<QToolButton *>()) {
                // The name filter leaves out tool buttons that Qt's own widgets may create inside
                // a window.
                if (button->objectName().startsWith(QLatin1String("SpeedButton")))
                    QCOMPARE(button->focusPolicy(), Qt::TabFocus);
            }
        }
        QCOMPARE(control<QPlainTextEdit>(registry->Form1, "Memo1")->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    }

    // Every "show" shows or raises the one instance; the chooser stays open behind what it opens.
    void chooserAndNotice()
    {
        click(registry->Form1, "SpeedButton1");
        // The second click must find the window already open and not make another.
        click(registry->Form1, "SpeedButton1");
        QVERIFY(registry->Form2->isVisible());
        int choosers = 0;
        // topLevelWidgets() lists hidden windows as well, so a second chooser would be counted
        // even if it were not visible. Each match adds 1.
        for (QWidget *w : QApplication::topLevelWidgets())
            choosers += qobject_cast<TForm2 *>(w) != nullptr;
        QCOMPARE(choosers, 1);

        click(registry->Form2, "SpeedButton1");
        QVERIFY(registry->Form3->isVisible());
        QVERIFY(registry->Form2->isVisible());

        click(registry->Form2, "SpeedButton2");
        QVERIFY(registry->Form5->isVisible());
        QVERIFY(registry->Form3->isVisible());
        click(registry->Form5, "SpeedButton1");
        QVERIFY(!registry->Form5->isVisible());

        // The second "Zamknij" lies below the lower edge until the window is made taller.
        click(registry->Form2, "SpeedButton2");
        QToolButton *lower = control<QToolButton>(registry->Form5, "SpeedButton2");
        // The button's top is 384, so the window is at most 384 high here. At 450 the button,
        // which ends at 384 + 25 = 409, lies wholly inside.
        QVERIFY(lower->geometry().top() >= registry->Form5->height());
        registry->Form5->resize(registry->Form5->width(), 450);
        // Making the window taller must uncover the button, not move it.
        QCOMPARE(lower->geometry(), QRect(216, 384, 81, 25));
        QTest::mouseClick(lower, Qt::LeftButton);
        QVERIFY(!registry->Form5->isVisible());

        click(registry->Form2, "SpeedButton3");
        // Closing the chooser takes neither the order form it opened nor the main window with it.
        QVERIFY(!registry->Form2->isVisible());
        QVERIFY(registry->Form3->isVisible());
        QVERIFY(registry->Form1->isVisible());
    }

    // Labels fit their texts from the first moment a window is seen, also a text set before that.
    void labelsFitTheirTextsWhenShown_data()
    {
        QTest::addColumn<int>("window");
        // Index 0 gives the row "Form1", index 6 the row "Form7".
        for (int i = 0; i < 7; ++i)
            QTest::newRow(qPrintable(QStringLiteral("Form%1").arg(i + 1))) << i;
    }
    void labelsFitTheirTextsWhenShown()
    {
        QFETCH(int, window);
        QWidget *form = windows()[window];
        const QList<QLabel *> labels = form->findChildren<QLabel *>();
        // Only the chooser (1) and the viewer (5) may be without labels; elsewhere an empty list
        // would let the loop below pass without checking anything.
        QVERIFY(!labels.isEmpty() || window == 1 || window == 5);
        // The main window is already visible, so only hidden windows get the longer text. It no
        // longer fits the old size, so the label has to be measured again by the time it is shown.
        if (!labels.isEmpty() && !form->isVisible())
            labels.first()->setText(labels.first()->text() + QStringLiteral(" i dłuższy"));
        form->show();
        // A countdown keeps the room of the layout, which holds every count it shows.
        for (QLabel *label : labels) {
            // A wrapped label takes its height from the width it is given, so its size hint is no
            // measure for it.
            if (!label->wordWrap() && !qobject_cast<TCountdown *>(label))
                QCOMPARE(label->size(), label->sizeHint());
        }
    }

    // A family list gives the first of its families that is installed; none installed, whatever
    // the font system picks for the list.
    void fontListsGiveTheirFirstInstalledFamily_data()
    {
        QTest::addColumn<QStringList>("families");
        QTest::newRow("missing ones first") << QStringList{"Brak Takiej 1", "Liberation Sans", "DejaVu Sans"};
        QTest::newRow("first installed") << QStringList{"DejaVu Sans", "Liberation Sans"};
        QTest::newRow("none installed") << QStringList{"Brak Takiej 1", "Brak Takiej 2"};
        QTest::newRow("the default font") << defaultFont().families();
    }
    void fontListsGiveTheirFirstInstalledFamily()
    {
        QFETCH(QStringList, families);
        QFont asListed;
        asListed.setFamilies(families);
        asListed.setPixelSize(11);
        // QFontInfo tells the family really used, while QFont only repeats the request. Qt's own
        // choice for the same list is the measure, so the test holds whichever fonts are
        // installed.
        QCOMPARE(QFontInfo(windowFont(families, 11)).family(), QFontInfo(asListed).family());
    }

    void closingAnotherWindowOnlyHidesIt()
    {
        click(registry->Form1, "SpeedButton1");
        // close() returns true when the window accepted it. The click further down then shows it
        // again, so it was hidden and not lost.
        QVERIFY(registry->Form2->close());
        QVERIFY(!registry->Form2->isVisible());
        QVERIFY(registry->Form1->isVisible());
        click(registry->Form1, "SpeedButton1");
        QVERIFY(registry->Form2->isVisible());
    }

    // A window shown again by its button comes back from the task bar: restored (a maximised one
    // maximised again) at its size, in front and active. Every button that shows a window.
    void aMinimisedWindowIsShownAgain_data()
    {
        QTest::addColumn<int>("opener");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("maximised");
        // Each entry reads: click `button` in window `opener` and window `shown` must appear.
        // "viewer", 0, "SpeedButton3", 5 is the view button of Form1 opening Form6.
        const struct {
            const char *name;
            int opener;
            const char *button;
            int shown;
        } shows[] = {
            {"chooser", 0, "SpeedButton1", 1},     {"order form", 1, "SpeedButton1", 2},
            {"notice", 1, "SpeedButton2", 4},      {"save window", 2, "SpeedButton1", 3},
            {"viewer", 0, "SpeedButton3", 5},      {"send window", 5, "SpeedButton2", 6},
        };
        for (const auto &show : shows) {
            // Six entries, each plain and maximised, give twelve rows, named like "chooser" and
            // "chooser, maximised".
            for (bool maximised : {false, true}) {
                QTest::addRow("%s%s", show.name, maximised ? ", maximised" : "")
                    << show.opener << show.button << show.shown << maximised;
            }
        }
    }
    void aMinimisedWindowIsShownAgain()
    {
        QFETCH(int, opener);
        QFETCH(QString, button);
        QFETCH(int, shown);
        QFETCH(bool, maximised);
        ModalWatcher watcher; // the viewer reports that no order file is there yet
        // Opening the save window from an unfilled order form raises this question, and the answer
        // lets it go on. This and the two lines around it serve single rows but are set up for all
        // of them.
        const BoxAnswer anyway(u("Sprawdź formularz"), BoxAnswer::press(u("Zapisz mimo to")));
        registry->Form1->enableViewButton();
        QWidget *from = windows()[opener];
        QWidget *window = windows()[shown];
        // Except for the main window, the opener is itself still hidden at this point.
        showWindow(from);
        click(from, qPrintable(button));
        QVERIFY(window->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(window)); // sized to its frame once it is known
        if (maximised)
            window->showMaximized();
        // Taken before minimising, as the size the window has to come back to.
        const QSize size = window->size();
        window->showMinimized();
        QVERIFY(window->isMinimized());

        showWindow(from);
        // The opener must be active before the second click; otherwise the last check could pass
        // on a window that had been active all along.
        QVERIFY(QTest::qWaitForWindowActive(from));
        click(from, qPrintable(button));
        QVERIFY(window->isVisible());
        QVERIFY(!window->isMinimized());
        QCOMPARE(window->isMaximized(), maximised);
        // Only the plain rows compare sizes; for a maximised window the state checked above is
        // what counts.
        if (!maximised)
            QCOMPARE(window->size(), size);
        // The window system hands over activation in its own time, so this waits instead of asking
        // once.
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    void closingTheMainWindowEndsTheProgram_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("quit button") << true;
        QTest::newRow("close box") << false;
    }
    void closingTheMainWindowEndsTheProgram()
    {
        QFETCH(bool, byButton);
        // Two more windows are left open on purpose. Qt ends by itself only when the last window
        // closes, so here the main window has to end the program.
        click(registry->Form1, "SpeedButton1");
        click(registry->Form2, "SpeedButton1");
        // Queued, so it runs once exec() is under way; a quit asked for before that would have no
        // loop to end.
        QTimer::singleShot(0, registry->Form1, [this, byButton] {
            if (byButton)
                click(registry->Form1, "SpeedButton2");
            else
                registry->Form1->close();
        });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!registry->Form1->isVisible());
    }

    void linksOpenThroughTheDesktop()
    {
        UrlCatcher catcher;
        // With the handlers set, the clicks reach the catcher instead of starting a real mail
        // program or browser.
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
        QTest::mouseClick(control<QLabel>(registry->Form1, "Label6"), Qt::LeftButton);
        QTest::mouseClick(control<QLabel>(registry->Form1, "Label5"), Qt::LeftButton);
        // Handlers hold for the whole process and the catcher is local. They are removed before
        // the checks, because a failed check returns at once.
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        // The mail label is clicked first, so its address must come first in the list.
        QCOMPARE(catcher.urls, (QList<QUrl>{QUrl("mailto:biuro@valdor.test"), QUrl("http://www.valdor.test")}));
        QCOMPARE(control<QLabel>(registry->Form1, "Label5")->text(), QStringLiteral("http://www.valdor.test"));
    }
};

// Supplies main() with an application object and runs the private slots as tests. The moc output
// is included after it because the Q_OBJECT classes are declared in this source and not in a
// header.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
