#include "mail/smtpclient.h"
#include "mail/wyslij.h"
#include "orca.h"
#include "orderfile/zapisz.h"
#include "scriptedpeer.h"
#include "screenreader.h"
#include "windowtest.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

namespace {
// What the reader hears comes through the bus and the reader's questions back; on a loaded
// machine, under the sanitizers, that may take a while.
constexpr int kHeardMilliseconds = 30000;
// The role a reader speaks, without the keyboard moving, when an object of it becomes showing.
const QStringList kAnnouncingRoles{QStringLiteral("notification")};
} // namespace

// The send window as a screen reader hears it on the real AT-SPI bus, and as Orca speaks it: each
// outcome is spoken once when it is set, while the keyboard stays where the customer had it; Tab
// leaves the server messages.
class TestSendWindowReader : public QObject {
    Q_OBJECT

    ScreenReader reader;
    Orca orca;
    bool orcaListens = false;
    QTemporaryDir folder;
    std::unique_ptr<Registry> registry;
    TForm7 *form = nullptr;

    static QString nameOf(QWidget *w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); }
    QWidget *address() const { return control(form, "Edit1"); }
    QWidget *memo() const { return control(form, "Memo1"); }

    void startWith(quint16 port)
    {
        Settings settings = testSettings();
        settings.OrderSmtpPort = QString::number(port);
        registry = std::make_unique<Registry>(settings);
        registry->createWindows();
        control<QLineEdit>(registry->Form4, "Edit1")->setText(folder.path());
        form = registry->Form7;
        form->findChild<TSmtpClient *>()->SetTimeOut(5);
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
    }

    // Where the reader hears `widget` take the keyboard from `from` on, or -1.
    qsizetype focusHeard(qsizetype from, QWidget *widget) const
    {
        qsizetype i = reader.findFocus(from);
        while (i >= 0 && reader.heard()[i].name != nameOf(widget))
            i = reader.findFocus(i + 1);
        return i;
    }

    // Gives `widget` the keyboard, from `before` so that it moves, and waits until the reader
    // hears both moves: a move heard earlier (the window's activation) may still be on its way.
    // Returns where what the reader hears after the move begins, or -1 when it is not heard.
    qsizetype giveKeyboard(QWidget *widget, QWidget *before)
    {
        const qsizetype since = reader.heard().size();
        const bool leaves = !before->hasFocus();
        before->setFocus();
        widget->setFocus();
        qsizetype heard = -1;
        const bool told = QTest::qWaitFor(
            [&] {
                const qsizetype left = leaves ? focusHeard(since, before) : since;
                heard = left < 0 ? -1 : focusHeard(left, widget);
                return heard >= 0;
            },
            kHeardMilliseconds);
        return told ? heard + 1 : -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        QFile order(folder.filePath("Formularz 1.txt"));
        QVERIFY(order.open(QIODevice::WriteOnly));
        order.write("Imi\xea: Jan\r\n--- END OF MESSAGE ---\r\n");
        order.close();
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), kHeardMilliseconds);
        QVERIFY2(reader.start(), qPrintable(reader.error()));
        orcaListens = orca.start();
        if (!orcaListens)
            qWarning("Orca does not run, what it speaks is not tested: %s", qPrintable(orca.error()));
        // Qt's bridge tells the bus nothing until it has heard that a reader listens, which it
        // hears a while after the reader registered: the keyboard moves in a window of its own
        // until the reader hears a move.
        QWidget probe;
        QLineEdit one(&probe);
        QLineEdit two(&probe);
        two.move(0, 40);
        one.setAccessibleName("one");
        two.setAccessibleName("two");
        probe.show();
        probe.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&probe));
        const auto moved = [&] {
            if (reader.findFocus(0) >= 0)
                return true;
            (one.hasFocus() ? two : one).setFocus();
            return false;
        };
        QVERIFY(QTest::qWaitFor(moved, kHeardMilliseconds));
    }
    void cleanup() { registry.reset(); }

    // Each outcome is told as a notification named by its text, once, and the keyboard stays on
    // the address: in the program and on the bus, where no object takes it until the test moves
    // it. Orca speaks the outcome once, before it speaks the keyboard's move.
    void outcomeIsHeard_data()
    {
        QTest::addColumn<QStringList>("script"); // empty: nothing listens
        QTest::addColumn<QString>("start");      // how the outcome begins
        const QStringList session{"S: 220 ready", "C~ HELO .+", "S: 250 hello", "C: MAIL FROM:<>", "S: 250 ok",
                                  "C: RCPT TO:<zamowienia@valdor.test>", "S: 250 ok", "C: DATA", "S: 354 go ahead",
                                  "D", "S: 250 queued", "C: QUIT", "S: 221 bye"};
        QTest::newRow("sent") << session << u("Formularz został wysłany.");
        QTest::newRow("failed: nothing listens") << QStringList() << u("Nie udało się wysłać formularza: ");
        QTest::newRow("failed: recipient refused")
            << session.mid(0, 6) + QStringList{"S: 550 no such user", "C: QUIT", "S: 221 bye"}
            << u("Nie udało się wysłać formularza: ");
        // Whether the order arrived is not known: whatever the line says of it is told.
        QTest::newRow("closed after the final dot") << session.mid(0, 10) + QStringList{"X"} << u("Nie ");
    }
    void outcomeIsHeard()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, start);
        if (!orcaListens)
            QSKIP(qPrintable("Orca cannot start here: " + orca.error()));
        std::unique_ptr<ScriptedPeer> peer;
        if (!script.isEmpty())
            peer = std::make_unique<ScriptedPeer>(script);
        startWith(peer ? peer->port() : ScriptedPeer::closedPort());
        control<QLineEdit>(form, "Edit1")->setText("jan@klient.test");
        const qsizetype pressed = giveKeyboard(address(), memo());
        QVERIFY(pressed >= 0);
        // Orca has the keyboard on the address: what it does from here on is the send's.
        const QString addressAsOrcaNamesIt = "[text | " + nameOf(address()) + "]";
        QTRY_VERIFY_WITH_TIMEOUT(orca.foci().size() > 0 && orca.foci().constLast() == addressAsOrcaNamesIt,
                                 kHeardMilliseconds);
        const qsizetype orcaFrom = orca.logEnd();
        click(form, "SpeedButton1");
        const QString outcome = control<QLabel>(form, "Label3")->text();
        QVERIFY2(outcome.startsWith(start), qPrintable(outcome));
        QCOMPARE(QApplication::focusWidget(), address());

        // The keyboard moved by the test marks the end of what the send made heard.
        const qsizetype moved = giveKeyboard(memo(), address()) - 1;
        QVERIFY(moved >= 0);
        const qsizetype told = reader.findShown(pressed, kAnnouncingRoles, outcome);
        QVERIFY2(told >= 0, qPrintable(outcome));
        QVERIFY(told < moved);
        QCOMPARE(reader.findShown(told + 1, kAnnouncingRoles, outcome), -1); // told once
        QCOMPARE(reader.findFocus(pressed), moved);

        // Orca handles events in the order it hears them: once it has the keyboard on the
        // server messages, it has handled the send's, and spoken the outcome once. Until then it
        // kept the keyboard on the address.
        const QString memoAsOrcaNamesIt = "[text | " + nameOf(memo()) + "]";
        QVERIFY(QTest::qWaitFor([&] { return orca.foci(orcaFrom).contains(memoAsOrcaNamesIt); }, kHeardMilliseconds));
        const QStringList spoken = orca.spoken(orcaFrom);
        const auto said = [&](const QString &s) { return s.contains(outcome); };
        QVERIFY2(std::count_if(spoken.begin(), spoken.end(), said) == 1, qPrintable(spoken.join(u'\n')));
        const QStringList foci = orca.foci(orcaFrom);
        QCOMPARE(foci.mid(0, foci.indexOf(memoAsOrcaNamesIt)).removeAll(addressAsOrcaNamesIt), foci.indexOf(memoAsOrcaNamesIt));
        qInfo("Orca: %s", qPrintable(*std::find_if(spoken.begin(), spoken.end(), said)));
    }

    // Tab in the server messages moves the keyboard on, and the reader hears it go to the
    // control that has it now.
    void tabLeavesTheServerMessages()
    {
        startWith(ScriptedPeer::closedPort());
        const qsizetype since = giveKeyboard(memo(), address());
        QVERIFY(since >= 0);
        // With a reader on the bus, Qt's bridge hands each key to the bus first and takes it
        // back when no reader has kept it: the key arrives a while later.
        QTest::keyClick(memo(), Qt::Key_Tab);
        QTRY_VERIFY_WITH_TIMEOUT(!memo()->hasFocus(), kHeardMilliseconds);
        QWidget *next = QApplication::focusWidget();
        QVERIFY(next);
        QTRY_VERIFY_WITH_TIMEOUT(reader.findFocus(since) >= 0, kHeardMilliseconds);
        QCOMPARE(reader.heard()[reader.findFocus(since)].name, nameOf(next));
        QVERIFY(nameOf(next) != nameOf(memo()));
    }
};

QTEST_MAIN(TestSendWindowReader)
#include "tst_sendwindowreader.moc"
