#include "app/wybor.h"
#include "core/mailmessage.h"
#include "core/ordermail.h"
#include "mail/smtpclient.h"
#include "mail/wyslij.h"
#include "modalwatcher.h"
#include "order/formularz1.h"
#include "orderfile/zapisz.h"
#include "kit/countdown.h"
#include "kit/outcomelabel.h"
#include "kit/servermemo.h"
#include "scriptedpeer.h"
#include "windowtest.h"

#include <QApplication>
#include <QClipboard>
#include <QRegularExpression>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// Records the addresses the desktop is asked to open.
// A desktop with nothing set up, while it lives: no desktop named, no display, a home and data
// folders of its own without handlers, a browser that opens nothing.
class BareDesktop {
public:
    BareDesktop()
    {
        const QList<QByteArray> unset{"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
                                      "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
                                      "MAILER", "DISPLAY", "WAYLAND_DISPLAY"};
        const QByteArray home = m_home.path().toLocal8Bit();
        const QList<std::pair<QByteArray, QByteArray>> set{{"HOME", home},          {"XDG_CONFIG_HOME", home},
                                                           {"XDG_DATA_HOME", home},     {"XDG_DATA_DIRS", home},
                                                           {"XDG_CONFIG_DIRS", home},   {"BROWSER", ":"}};
        for (const QByteArray &name : unset) {
            m_kept.append({name, qgetenv(name)});
            qunsetenv(name);
        }
        for (const auto &[name, value] : set) {
            m_kept.append({name, qgetenv(name)});
            qputenv(name, value);
        }
    }
    ~BareDesktop()
    {
        for (const auto &[name, value] : m_kept) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

private:
    QTemporaryDir m_home;
    QList<std::pair<QByteArray, QByteArray>> m_kept;
};

// The comment line after From, its Polish letters encoded.
const QString kComment = QStringLiteral("Komentarz: =?UTF-8?Q?Formularz_zam=C3=B3wienia?=");

// The send window against a scripted server: what it checks before sending, what it sends, and
// how it behaves while a session runs.
class TestSendWindow : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    QTemporaryDir programs; // the stand-in desktop programs, first on PATH
    QByteArray path;        // PATH as the tests found it
    std::unique_ptr<Registry> registry;
    TForm7 *form = nullptr;

    template <class T>
    static T *c(QWidget *window, const char *name)
    {
        return control<T>(window, name);
    }
    QPlainTextEdit *memo() const { return c<QPlainTextEdit>(form, "Memo1"); }
    // What the screen shows of the memo, against the memo drawn afresh from its text.
    bool screenShowsMemo() const
    {
        const QPoint at = memo()->mapTo(form, QPoint(0, 0));
        const QImage shown = form->screen()
                                 ->grabWindow(form->winId(), at.x(), at.y(), memo()->width(), memo()->height())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        return shown == memo()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    QString outcome() const { return c<QLabel>(form, "Label3")->text(); }
    void typeAddress(const QString &address) { c<QLineEdit>(form, "Edit1")->setText(address); }
    void send() { c<QToolButton>(form, "SpeedButton1")->click(); }

    // The failed send after which the customer's own mail program is offered.
    void failToSend()
    {
        typeAddress("jan@klient.test");
        send();
        QVERIFY(c<QToolButton>(form, "SpeedButton3")->isVisible());
    }
    // A stand-in for the desktop's xdg-email, first on PATH, with this body (empty: none there).
    void standInMailProgram(const QString &body) { standIn("xdg-email", body); }
    // A stand-in for the desktop program `name`, first on PATH, with this body (empty: none there).
    void standIn(const QString &name, const QString &body)
    {
        QFile::remove(programs.filePath(name));
        if (body.isEmpty())
            return;
        QFile script(programs.filePath(name));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void startWith(quint16 port, SmtpTls tls = SmtpTls::Off, const QString &host = QStringLiteral("127.0.0.1"),
                   bool firmForm = false)
    {
        Settings settings = testSettings();
        settings.OrderReadableMail = firmForm;
        settings.OrderSmtpPort = QString::number(port);
        settings.OrderSmtpTls = tls;
        settings.OrderSmtpHost = host;
        registry = std::make_unique<Registry>(settings);
        registry->createWindows();
        c<QLineEdit>(registry->Form4, "Edit1")->setText(folder.path());
        form = registry->Form7;
        form->findChild<TSmtpClient *>()->SetTimeOut(5);
        form->show();
    }

    // An address text of `length` characters: a long name before a short address.
    static QString address(int length) { return QString(length - 18, u'a') + " <jan@klient.test>"; }

    static QStringList session()
    {
        return {"S: 220 ready", "C~ HELO .+", "S: 250 hello", "C: MAIL FROM:<>", "S: 250 ok",
                "C: RCPT TO:<zamowienia@valdor.test>", "S: 250 ok", "C: DATA", "S: 354 go ahead",
                "D", "S: 250 queued", "C: QUIT", "S: 221 bye"};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        QVERIFY(programs.isValid());
        path = qgetenv("PATH");
        qputenv("PATH", programs.path().toLocal8Bit() + ':' + path);
        QFile order(folder.filePath("Formularz 1.txt"));
        QVERIFY(order.open(QIODevice::WriteOnly));
        order.write("Imi\xea: Jan\r\n--- END OF MESSAGE ---\r\n");
        QFile other(folder.filePath("Inny.txt"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("inny\r\n");
    }
    void cleanup() { registry.reset(); }
    void cleanupTestCase() { qputenv("PATH", path); }

    void startingState()
    {
        startWith(ScriptedPeer::closedPort());
        QCOMPARE(c<QLabel>(form, "Wait1")->text(), QStringLiteral("60"));
        QVERIFY(memo()->toPlainText().isEmpty());
        QVERIFY(!memo()->isReadOnly());
        // The server messages reach the bottom edge, below the buttons.
        QWidget *group = c<QWidget>(form, "GroupBox1");
        QCOMPARE(group->geometry().bottom(), form->height() - 1);
        QVERIFY(group->geometry().top() >= 117);
        form->resize(form->width(), 600);
        QCOMPARE(group->geometry(), QRect(0, 600 - 248, form->width(), 248));
    }

    // What is refused before connecting: a box says why, and no connection is made. The send is
    // synchronous, so when the click returns there is nothing more to wait for.
    void refusedBeforeConnecting_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("fileName"); // empty: the order file the folder holds
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty address") << "" << "" << u("Błąd") << "Musisz podać swój adres e-mail";
        // An address the firm could not answer, as the order form's e-mail field checks it.
        QTest::newRow("no domain") << "malgorzata" << "" << "Valdor"
                                   << u("Adres e-mail jest błędny: adres musi mieć postać nazwa@domena.pl.");
        QTest::newRow("blanks alone") << "  " << "" << "Valdor" << u("Adres e-mail jest błędny: pole jest puste.");
        QTest::newRow("name with an address without a dot")
            << "Jan <jan@klient>" << "" << "Valdor" << u("Adres e-mail jest błędny: domena po @ musi mieć kropkę.");
        // A line break in the address would end the From line early.
        QTest::newRow("address with a line break")
            << "jan@klient.test\r\nBcc: wszyscy@example.test" << "" << "Valdor"
            << "Adres e-mail nie może zawierać znaku końca wiersza.";
        // The From line and its comment must fit whole in the hook's buffer of 1024 bytes; an
        // address of 967 characters is the longest that does (see longAddresses).
        const QString tooLong = QString::fromUtf8("Adres e-mail jest za długi, by zmieścić się w wierszu nagłówka.");
        for (const int length : {968, 1006, 1011, 1016, 1100})
            QTest::addRow("address of %d characters", length) << address(length) << "" << "Valdor" << tooLong;
        // Encoding makes a short name long: each Polish letter takes six characters.
        QTest::newRow("name that encoding makes too long")
            << QString::fromUtf8("ż").repeated(150) + " <jan@klient.test>" << "" << "Valdor" << tooLong;
        // An order without its file is never sent.
        QTest::newRow("missing order file") << "jan@klient.test" << "Brak.txt" << "Valdor"
                                            << "Cannot open file " + folder.path() + "/Brak.txt.";
    }
    void refusedBeforeConnecting()
    {
        QFETCH(QString, address);
        QFETCH(QString, fileName);
        QFETCH(QString, title);
        QFETCH(QString, text);
        ScriptedPeer peer(session());
        startWith(peer.port());
        if (!fileName.isEmpty())
            c<QLineEdit>(registry->Form4, "Edit2")->setText(fileName);
        ModalWatcher watcher;
        typeAddress(address);
        send();
        QCOMPARE(watcher.boxes().size(), 1);
        const ModalWatcher::Box box = watcher.boxes().first();
        QCOMPARE(box.title, title);
        QCOMPARE(box.text, text);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QStringList{"OK"});
        QCOMPARE(peer.connections(), 0);
        QVERIFY(memo()->toPlainText().isEmpty());
    }

    // Addresses up to the longest that fits go out whole, the comment line after them whole too.
    void longAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("longest ASCII address") << address(967);
        QTest::newRow("long Polish name") << QString::fromUtf8("ż").repeated(120) + " <jan@klient.test>";
    }
    void longAddresses()
    {
        QFETCH(QString, address);
        ScriptedPeer peer(session());
        startWith(peer.port());
        typeAddress(address);
        send();
        QVERIFY2(peer.mismatches().isEmpty(), qPrintable(peer.mismatches().join('\n')));
        const QStringList data = peer.messages().value(0);
        const qsizetype comment = data.indexOf(kComment);
        QVERIFY(comment > 0);
        QVERIFY(data.first().startsWith("From: "));
        QCOMPARE(data.mid(0, comment).join("\r\n") + "\r\n" + kComment, "From: " + EncodeMailbox(address) + "\r\n" + kComment);
        for (const QString &line : data.mid(0, comment + 1))
            QVERIFY(line.size() <= kMaxHeaderLineOctets);
        QVERIFY(data.mid(0, comment + 1).join("\r\n").size() <= kLineBufferSize - 1);
        QCOMPARE(outcome(), QString::fromUtf8("Formularz został wysłany."));
    }

    // After the send one line says in Polish what became of the order; the memo is as before.
    void outcomeLine_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("timeOut");
        QTest::addColumn<QString>("reason"); // empty: accepted
        const QStringList hello{"S: 220 ready", "C~ HELO .+", "S: 250 hello"};
        const QStringList bye{"C: QUIT", "S: 221 bye"};
        QTest::newRow("accepted") << session() << 5 << "";
        QTest::newRow("no connection") << QStringList() << 5 << QString::fromUtf8("brak połączenia z serwerem");
        QTest::newRow("service refused") << QStringList{"S: 554 no service", "A", "S: 554 no service"} << 5
                                         << QString::fromUtf8("serwer odmówił obsługi");
        QTest::newRow("sender refused") << hello + QStringList{"C: MAIL FROM:<>", "S: 553 sender refused"} + bye << 5
                                        << QString::fromUtf8("serwer odrzucił adres nadawcy");
        QTest::newRow("recipient refused")
            << hello + QStringList{"C: MAIL FROM:<>", "S: 250 ok", "C: RCPT TO:<zamowienia@valdor.test>", "S: 550 no such user"} + bye
            << 5 << QString::fromUtf8("serwer odrzucił adres odbiorcy");
        QTest::newRow("message refused")
            << session().mid(0, 10) + QStringList{"S: 552 too big"} + bye << 5
            << QString::fromUtf8("serwer odrzucił wiadomość");
        QTest::newRow("time-out") << hello + QStringList{"C: MAIL FROM:<>", "C: QUIT"} << 1
                                  << QString::fromUtf8("serwer nie odpowiedział na czas");
        QTest::newRow("connection lost") << session().mid(0, 8) + QStringList{"X"} << 5
                                         << QString::fromUtf8("połączenie zostało przerwane");
    }
    void outcomeLine()
    {
        QFETCH(QStringList, script);
        QFETCH(int, timeOut);
        QFETCH(QString, reason);
        std::unique_ptr<ScriptedPeer> peer;
        if (!script.isEmpty())
            peer = std::make_unique<ScriptedPeer>(script);
        startWith(peer ? peer->port() : ScriptedPeer::closedPort());
        form->findChild<TSmtpClient *>()->SetTimeOut(timeOut);
        typeAddress("jan@klient.test");
        send();
        if (peer)
            QVERIFY2(peer->mismatches().isEmpty(), qPrintable(peer->mismatches().join('\n')));
        QCOMPARE(outcome(), reason.isEmpty() ? QString::fromUtf8("Formularz został wysłany.")
                                             : QString::fromUtf8("Nie udało się wysłać formularza: ") + reason);
        QCOMPARE(c<TOutcomeLabel>(form, "Label3")->delivery(), reason.isEmpty() ? Delivery::Sent : Delivery::NotSent);
        // The line fits the window beside the server messages, which stay as the client gave them.
        QLabel *line = c<QLabel>(form, "Label3");
        QVERIFY(line->isVisible());
        QVERIFY2(line->geometry().right() < form->width(), qPrintable(QString::number(line->geometry().right())));
        QVERIFY(!memo()->toPlainText().contains(outcome()));
        // A new click takes the last outcome away, even one refused before connecting.
        typeAddress(QString());
        ModalWatcher watcher;
        send();
        QCOMPARE(watcher.boxes().size(), 1);
        QVERIFY(outcome().isEmpty());
    }

    // The outcome line is selected with the mouse, or with the keyboard, which reaches it after
    // the buttons, and Ctrl+C copies it. In the firm's form "Kopiuj numer" copies the order's
    // number alone; the plain form has neither number nor button.
    void outcomeIsCopied_data()
    {
        QTest::addColumn<bool>("firmForm");
        QTest::newRow("plain") << false;
        QTest::newRow("firm's form") << true;
    }
    void outcomeIsCopied()
    {
        QFETCH(bool, firmForm);
        ScriptedPeer peer({"S: 220 ready", "C*", "S: 250 ok", "C*", "S: 250 ok", "C*", "S: 250 ok", "C: DATA",
                           "S: 354 go ahead", "D", "S: 250 queued", "C: QUIT", "S: 221 bye"});
        startWith(peer.port(), SmtpTls::Off, QStringLiteral("127.0.0.1"), firmForm);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        typeAddress("jan@klient.test");
        send();
        auto *line = c<TOutcomeLabel>(form, "Label3");
        QCOMPARE(line->delivery(), Delivery::Sent);
        auto *copyNumber = c<QToolButton>(form, "SpeedButton5");
        QCOMPARE(copyNumber->isVisible(), firmForm);
        // The button takes room above the server messages, which stay below it.
        QVERIFY(c<QGroupBox>(form, "GroupBox1")->y() > (firmForm ? copyNumber->geometry().bottom() : line->y()));

        c<QToolButton>(form, "SpeedButton2")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), line);
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(line, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), outcome());

        line->setSelection(0, 0);
        const int middle = line->height() / 2;
        QTest::mousePress(line, Qt::LeftButton, {}, QPoint(line->contentsRect().left() + 1, middle));
        QTest::mouseMove(line, QPoint(line->width() - 1, middle));
        QTest::mouseRelease(line, Qt::LeftButton, {}, QPoint(line->width() - 1, middle));
        QCOMPARE(line->selectedText(), outcome());

        if (!firmForm) {
            QVERIFY(!outcome().contains("nr "));
            return;
        }
        QTest::keyClick(line, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), copyNumber);
        QTest::keyClick(copyNumber, Qt::Key_Space);
        const QString number = QGuiApplication::clipboard()->text();
        QVERIFY2(QRegularExpression("^\\d{8}-[0-9A-F]+$").match(number).hasMatch(), qPrintable(number));
        QVERIFY2(outcome().contains("(nr " + number + ")"), qPrintable(outcome()));
        // A new send takes the number's button away with the outcome.
        typeAddress(QString());
        ModalWatcher watcher;
        send();
        QVERIFY(!copyNumber->isVisible());
    }

    // The countdown shows every count whole in the place the layout gives it, the 600 seconds of
    // the wait for the whole message's reply included (at 96 dpi, and at scale 2 in the test's
    // second run).
    void countdownShowsEveryCountWhole_data()
    {
        QTest::addColumn<int>("count");
        for (int count : {600, 100, 99, 15})
            QTest::addRow("%d", count) << count;
    }
    void countdownShowsEveryCountWhole()
    {
        QFETCH(int, count);
        startWith(ScriptedPeer::closedPort());
        QVERIFY(QTest::qWaitForWindowExposed(form));
        auto *wait = c<TCountdown>(form, "Wait1");
        QCOMPARE(wait->geometry(), QRect(104, 32, 121, 25));
        wait->setText(QString::number(count));
        const QRect room = wait->contentsRect();
        const QRect drawn = wait->fontMetrics().boundingRect(room, int(wait->alignment()), wait->text());
        QVERIFY2(room.contains(drawn), qPrintable(QStringLiteral("%1 x %2 at %3, %4 in %5 x %6")
                                                      .arg(drawn.width()).arg(drawn.height()).arg(drawn.x())
                                                      .arg(drawn.y()).arg(room.width()).arg(room.height())));
    }

    // The address field starts as the order form's e-mail, which the customer can still change;
    // a changed address stays when the window is shown again.
    void addressFromTheOrderForm()
    {
        startWith(ScriptedPeer::closedPort());
        QVERIFY(c<QLineEdit>(form, "Edit1")->text().isEmpty()); // no order form built yet
        form->hide();
        c<QLineEdit>(registry->Form3.get(), "Edit6")->setText("anna@klient.test");
        form->show();
        QCOMPARE(c<QLineEdit>(form, "Edit1")->text(), QStringLiteral("anna@klient.test"));
        typeAddress("biuro@anna.test");
        form->hide();
        form->show();
        QCOMPARE(c<QLineEdit>(form, "Edit1")->text(), QStringLiteral("biuro@anna.test"));
    }

    // A refused address is marked as the order form marks its fields; the mark goes once it is fine.
    void refusedAddressIsMarked()
    {
        ScriptedPeer peer(session());
        startWith(peer.port());
        QLineEdit *edit = c<QLineEdit>(form, "Edit1");
        const QFont font = edit->font();
        const QSize size = edit->size();
        typeAddress("malgorzata");
        {
            ModalWatcher watcher;
            send();
            QCOMPARE(watcher.boxes().size(), 1);
        }
        QCOMPARE(edit->toolTip(), u("adres musi mieć postać nazwa@domena.pl"));
        QCOMPARE(edit->font(), font); // the mark changes nothing but the frame
        QCOMPARE(edit->size(), size);
        QCOMPARE(outcome(), u("Nie udało się wysłać formularza: błędny adres e-mail"));
        typeAddress("malgorzata@klient.test");
        QVERIFY(edit->toolTip().isEmpty());
        QCOMPARE(edit->font(), font);
        send();
        QCOMPARE(peer.connections(), 1);
        QCOMPARE(outcome(), u("Formularz został wysłany."));
    }

    // The same order file again is sent only after "Tak"; a newly saved one goes without a question.
    void sameOrderTwice()
    {
        ScriptedPeer peer(session() + QStringList{"A"} + session() + QStringList{"A"} + session() + QStringList{"A"}
                          + session());
        startWith(peer.port());
        typeAddress("jan@klient.test");
        send();
        QCOMPARE(peer.messages().size(), 1);
        {
            BoxAnswer no(u("Valdor"), BoxAnswer::press(u("Nie")));
            send();
            QCOMPARE(no.boxes().size(), 1);
            QCOMPARE(no.boxes().first().text, u("Ten formularz został już wysłany. Wysłać go jeszcze raz?"));
            QCOMPARE(no.boxes().first().buttons, (QStringList{u("Tak"), u("Nie")}));
        }
        QCOMPARE(outcome(), u("Formularz został wysłany."));
        // Esc and Enter are "Nie".
        for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
            BoxAnswer answer(u("Valdor"), BoxAnswer::key(key));
            send();
            QCOMPARE(answer.boxes().size(), 1);
        }
        QCOMPARE(peer.connections(), 1);
        QCOMPARE(peer.messages().size(), 1);
        {
            BoxAnswer yes(u("Valdor"), BoxAnswer::press(u("Tak")));
            send();
            QCOMPARE(yes.boxes().size(), 1);
        }
        QCOMPARE(peer.messages().size(), 2);
        // Saved anew, even with the same content, it is another file: no question.
        c<QLineEdit>(registry->Form4, "Edit2")->setText("Nowy.txt");
        for (int save = 1; save <= 2; ++save) {
            click(registry->Form4, "SpeedButton1");
            QVERIFY(QFile::exists(folder.filePath("Nowy.txt")));
            BoxAnswer none(u("Valdor"), BoxAnswer::press(u("Nie")));
            send();
            QVERIFY(none.boxes().isEmpty());
            QCOMPARE(peer.messages().size(), 2 + save);
        }
        QVERIFY(peer.scriptDone());
        QCOMPARE(peer.mismatches(), QStringList());
    }

    // The server messages belong to one send: a new send starts with an empty box, and a window
    // shown again with an empty outcome line.
    void messagesOfOneSend()
    {
        ScriptedPeer peer(session() + QStringList{"A", "S: 220 ready"});
        startWith(peer.port());
        typeAddress("jan@klient.test");
        send();
        QVERIFY(memo()->toPlainText().contains("250 queued"));
        c<QLineEdit>(registry->Form4, "Edit2")->setText("Inny.txt");
        form->findChild<TSmtpClient *>()->SetTimeOut(1);
        // The second send stalls after the greeting: while it waits, the first send's lines are gone.
        QString shownWhileWaiting;
        connect(&peer, &ScriptedPeer::lineReceived, this, [&](const QByteArray &line) {
            if (line.startsWith("HELO")) {
                static_cast<TServerMemo *>(memo())->showPending();
                shownWhileWaiting = memo()->toPlainText();
            }
        });
        send();
        QVERIFY(shownWhileWaiting.contains("220 ready"));
        QVERIFY(!shownWhileWaiting.contains("250 queued"));
        QVERIFY(outcome().startsWith(u("Nie udało się wysłać formularza: ")));
        form->hide();
        form->show();
        QVERIFY(outcome().isEmpty());
    }

    // A send refused before it connects, after one that went, leaves none of the earlier lines.
    void refusedSendLeavesNoEarlierLines()
    {
        ScriptedPeer peer(session());
        startWith(peer.port());
        typeAddress("jan@klient.test");
        send();
        QVERIFY(memo()->toPlainText().contains("250 queued"));
        typeAddress("malgorzata");
        BoxAnswer refused(u("Valdor"), BoxAnswer::press(u("OK")));
        send();
        QCOMPARE(refused.boxes().size(), 1);
        QCOMPARE(memo()->toPlainText(), QString());
    }

    // Tab moves on from the server messages, whose text stays editable.
    void tabLeavesTheServerMessages()
    {
        startWith(ScriptedPeer::closedPort());
        QVERIFY(QTest::qWaitForWindowActive(form));
        memo()->setFocus();
        QTest::keyClick(memo(), Qt::Key_Tab);
        QVERIFY(!memo()->hasFocus());
        QVERIFY(!memo()->toPlainText().contains('\t'));
        QVERIFY(!memo()->isReadOnly());
    }

    // When the mail program's button and its note appear, the box keeps its last line in view.
    void lastLineStaysInView()
    {
        startWith(ScriptedPeer::closedPort());
        QVERIFY(QTest::qWaitForWindowExposed(form));
        TSmtpClient *client = form->findChild<TSmtpClient *>();
        client->OnDisplay = [this, shown = client->OnDisplay](TCustomSmtpClient *sender, const QString &msg) {
            // A box full of lines before each of the session's own, each laid out as it comes.
            for (int i = 1; i <= 14; ++i) {
                shown(sender, QString("> line %1").arg(i));
                c<TServerMemo>(form, "Memo1")->showPending();
                QCoreApplication::processEvents();
            }
            shown(sender, msg);
            c<TServerMemo>(form, "Memo1")->showPending();
            QCoreApplication::processEvents();
        };
        typeAddress("jan@klient.test");
        send();
        QVERIFY(c<QToolButton>(form, "SpeedButton3")->isVisible());
        QCoreApplication::processEvents();
        const QTextBlock last = memo()->document()->lastBlock();
        QCOMPARE(last.text(), QStringLiteral("Can't connect to host '127.0.0.1'"));
        QTextCursor end(last);
        end.movePosition(QTextCursor::EndOfBlock);
        const QRect place = memo()->cursorRect(QTextCursor(last)).united(memo()->cursorRect(end));
        QVERIFY2(place.bottom() <= memo()->viewport()->height(), qPrintable(QString::number(place.bottom())));
        QVERIFY(place.top() >= 0);
    }

    // The customer's own mail program after a failed send: a box tells what to do exactly when no
    // program takes the mail (missing, failed); one that ends well or stays open is no failure.
    void ownMailProgram_data()
    {
        QTest::addColumn<QString>("program"); // the stand-in's body; empty: none on PATH
        QTest::addColumn<bool>("box");
        QTest::addColumn<QString>("said");
        QTest::newRow("exits 0") << "echo \"otwarto: $5\"; exit 0" << false << "otwarto: zamowienia@valdor.test";
        QTest::newRow("exits 3") << "echo \"xdg-email: no method available for opening 'mailto:$5'\" >&2; exit 3"
                                 << true << "xdg-email: no method available for opening 'mailto:zamowienia@valdor.test'";
        QTest::newRow("stays open") << "echo otwarto; read line" << false << "otwarto";
        QTest::newRow("missing") << "" << true << "";
    }
    void ownMailProgram()
    {
        QFETCH(QString, program);
        QFETCH(bool, box);
        QFETCH(QString, said);
        standInMailProgram(program);
        // Missing means missing: the system's own xdg-email is not found either.
        const QByteArray searched = qgetenv("PATH");
        const auto restorePath = qScopeGuard([&] { qputenv("PATH", searched); });
        if (program.isEmpty())
            qputenv("PATH", programs.path().toLocal8Bit());
        startWith(ScriptedPeer::closedPort());
        form->findChild<QTimer *>("mailProgramHandOver")->setInterval(1000);
        failToSend();
        const QString before = outcome();
        QGuiApplication::clipboard()->clear();

        bool stayedOpen = false;
        BoxAnswer answer(u("Valdor"), [&](QMessageBox *shown) {
            const auto button = [shown](const QString &text) {
                for (QAbstractButton *b : shown->buttons()) {
                    if (b->text() == text)
                        return b;
                }
                qFatal("no button %s", qPrintable(text));
            };
            button(u("Kopiuj adres"))->click();
            stayedOpen = shown->isVisible();
            button(u("Zamknij"))->click();
        });
        if (program.isEmpty()) {
            // From the keyboard: Tab from the address reaches the button, after "Wyślij", "Anuluj"
            // and the outcome line; Enter presses it.
            form->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(form));
            c<QLineEdit>(form, "Edit1")->setFocus();
            for (int tabs = 0; tabs < 4; ++tabs)
                QTest::keyClick(form->focusWidget(), Qt::Key_Tab);
            QVERIFY(c<QToolButton>(form, "SpeedButton3")->hasFocus());
            QTest::keyClick(form->focusWidget(), Qt::Key_Return);
        } else {
            click(form, "SpeedButton3");
        }
        QTRY_VERIFY(c<QToolButton>(form, "SpeedButton3")->isEnabled()); // the watch has ended
        QCOMPARE(answer.boxes().size(), box ? 1 : 0);
        if (box) {
            const ModalWatcher::Box shown = answer.boxes().first();
            QStringList buttons = shown.buttons;
            buttons.sort();
            QCOMPARE(buttons, (QStringList{u("Kopiuj adres"), u("Otwórz folder"), u("Zamknij")}));
            QVERIFY(shown.text.contains("zamowienia@valdor.test"));
            QVERIFY(shown.text.contains(folder.filePath("Formularz 1.txt")));
            QVERIFY(stayedOpen);
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("zamowienia@valdor.test"));
        }
        // What the desktop's programs say is no server's: it stays out of the server messages.
        if (!said.isEmpty())
            QVERIFY2(!memo()->toPlainText().contains(said), qPrintable(memo()->toPlainText()));
        QCOMPARE(outcome(), before);
        // A program that stays open is the customer's: ended here so that the test leaves none.
        if (auto *running = form->findChild<QProcess *>(); running && running->state() != QProcess::NotRunning) {
            running->kill();
            QVERIFY(running->waitForFinished(5000));
        }
    }

    // The real xdg-email on a desktop without a mail program set up (no desktop named, no
    // handler for mailto, no browser): it says so and ends with status 3, and the box shows.
    void realMailProgramWithoutAMailer()
    {
        standInMailProgram(QString());
        if (QStandardPaths::findExecutable("xdg-email").isEmpty())
            QSKIP("xdg-utils is not installed");
        BareDesktop bare;
        startWith(ScriptedPeer::closedPort());
        failToSend();
        BoxAnswer answer(u("Valdor"), BoxAnswer::press(u("Zamknij")));
        click(form, "SpeedButton3");
        QTRY_COMPARE_WITH_TIMEOUT(answer.boxes().size(), 1, 12000);
        QVERIFY(answer.boxes().first().text.contains("zamowienia@valdor.test"));
        QVERIFY2(!memo()->toPlainText().contains("xdg-email"), qPrintable(memo()->toPlainText()));
    }

    // The customer's own mail goes under the subject the program would have sent: in the firm's
    // form with the order's number and the customer's name; otherwise the plain one.
    void ownMailProgramSubject_data()
    {
        QTest::addColumn<bool>("firmForm");
        QTest::addColumn<QString>("subject");
        const QByteArray saved = "Imi\xea: Jan\r\n--- END OF MESSAGE ---\r\n";
        const QDate day = QFileInfo(folder.filePath("Formularz 1.txt")).lastModified().date();
        QTest::newRow("plain") << false << u("Formularz zamówienia usługi");
        QTest::newRow("firm's form") << true << u("Formularz zamówienia usługi nr %1 – Jan").arg(OrderNumber(day, saved));
    }
    void ownMailProgramSubject()
    {
        QFETCH(bool, firmForm);
        QFETCH(QString, subject);
        // The stand-in keeps the subject it was given beside itself.
        standInMailProgram("echo \"$2\" > \"$(dirname \"$0\")/subject.txt\"; exit 0");
        startWith(ScriptedPeer::closedPort(), SmtpTls::Off, QStringLiteral("127.0.0.1"), firmForm);
        failToSend();
        click(form, "SpeedButton3");
        QTRY_VERIFY(c<QToolButton>(form, "SpeedButton3")->isEnabled()); // the watch has ended
        QFile given(programs.filePath("subject.txt"));
        QVERIFY(given.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(given.readAll()).trimmed(), subject);
    }

    // Once the mail program runs, a note names the file to look for in the mail and where it is;
    // the button starts no second program while the first runs, up to the hand-over. What the
    // program says stays out of the server messages.
    void ownMailProgramNote()
    {
        standInMailProgram("i=1; while [ $i -le 30 ]; do echo \"mail program line $i\"; i=$((i+1)); done; read line");
        startWith(ScriptedPeer::closedPort());
        form->findChild<QTimer *>("mailProgramHandOver")->setInterval(1000);
        failToSend();
        auto *own = c<QToolButton>(form, "SpeedButton3");
        QLabel *note = c<QLabel>(form, "Label6");
        QVERIFY(!note->isVisibleTo(form));
        click(form, "SpeedButton3");
        QTRY_VERIFY(note->isVisibleTo(form));
        QVERIFY(!own->isEnabled()); // still running, within the hand-over
        QVERIFY2(note->text().contains(u("„Formularz 1.txt”")), qPrintable(note->text()));
        QVERIFY2(note->text().contains(QDir::toNativeSeparators(folder.path())), qPrintable(note->text()));
        QVERIFY(c<QToolButton>(form, "SpeedButton4")->isVisibleTo(form));
        // The note sits above the server messages, which stay below it.
        QVERIFY(c<QGroupBox>(form, "GroupBox1")->y() > c<QToolButton>(form, "SpeedButton4")->geometry().bottom());
        QTRY_VERIFY(own->isEnabled()); // taken over: the watch has ended
        QVERIFY2(!memo()->toPlainText().contains("mail program line"), qPrintable(memo()->toPlainText()));
        auto *running = form->findChild<QProcess *>();
        QVERIFY(running && running->state() != QProcess::NotRunning);
        running->kill();
        QVERIFY(running->waitForFinished(5000));
        // The next send starts without the note.
        send();
        QVERIFY(!note->isVisibleTo(form));
    }

    // The real xdg-open on a desktop without a file manager (as above): it ends with status 3,
    // and the box names the folder to open by hand.
    void realFolderOpenerWithoutAFileManager()
    {
        standIn("xdg-open", QString());
        standInMailProgram("exit 0");
        if (QStandardPaths::findExecutable("xdg-open").isEmpty())
            QSKIP("xdg-utils is not installed");
        BareDesktop bare;
        startWith(ScriptedPeer::closedPort());
        failToSend();
        click(form, "SpeedButton3");
        QTRY_VERIFY(c<QToolButton>(form, "SpeedButton4")->isVisibleTo(form));
        BoxAnswer answer(u("Valdor"), BoxAnswer::press(u("OK")));
        click(form, "SpeedButton4");
        QTRY_COMPARE_WITH_TIMEOUT(answer.boxes().size(), 1, 12000);
        QCOMPARE(answer.boxes().first().text, u("Nie udało się otworzyć folderu %1 - otwórz go samodzielnie.")
                                                  .arg(QDir::toNativeSeparators(folder.path())));
        QVERIFY2(!memo()->toPlainText().contains("xdg-open"), qPrintable(memo()->toPlainText()));
    }

    // "Otwórz folder", under the note and in the box, hands the order file's folder to the
    // desktop's xdg-open, watched as the mail program is: a failure shows a box naming the folder;
    // its words stay out of the server messages.
    void openFolder_data()
    {
        QTest::addColumn<QString>("opener"); // the stand-in xdg-open; empty: none on PATH
        QTest::addColumn<bool>("fromBox");   // from the box a failed mail program leaves
        QTest::addColumn<bool>("fails");
        const QString record = "echo \"$1\" > \"$(dirname \"$0\")/opened.txt\"; "
                               "i=1; while [ $i -le 30 ]; do echo \"file manager line $i\"; i=$((i+1)); done; ";
        QTest::newRow("note: opens") << record + "exit 0" << false << false;
        QTest::newRow("note: exits 3") << record + "exit 3" << false << true;
        QTest::newRow("box: opens") << record + "exit 0" << true << false;
        QTest::newRow("box: exits 3") << record + "exit 3" << true << true;
        QTest::newRow("box: missing") << "" << true << true;
    }
    void openFolder()
    {
        QFETCH(QString, opener);
        QFETCH(bool, fromBox);
        QFETCH(bool, fails);
        QFile::remove(programs.filePath("opened.txt"));
        standIn("xdg-open", opener);
        standInMailProgram(fromBox ? "exit 3" : "exit 0");
        // Missing means missing: the system's own xdg-open is not found either.
        const QByteArray searched = qgetenv("PATH");
        const auto restorePath = qScopeGuard([&] { qputenv("PATH", searched); });
        if (opener.isEmpty())
            qputenv("PATH", programs.path().toLocal8Bit());
        startWith(ScriptedPeer::closedPort());
        failToSend();
        QStringList failures;
        bool asked = false;
        BoxAnswer answer(u("Valdor"), [&](QMessageBox *shown) {
            if (shown->text().startsWith(u("Nie udało się otworzyć folderu"))) {
                failures << shown->text();
                shown->accept();
                return;
            }
            for (QAbstractButton *b : shown->buttons()) {
                if (b->text() == u("Otwórz folder"))
                    b->click();
            }
            asked = true;
            QTRY_VERIFY(!form->findChild<QTimer *>("folderOpenerHandOver")->isActive()); // the watch has ended
            for (QAbstractButton *b : shown->buttons()) {
                if (b->text() == u("Zamknij"))
                    b->click();
            }
        });
        click(form, "SpeedButton3");
        if (!fromBox) {
            QTRY_VERIFY(c<QToolButton>(form, "SpeedButton4")->isVisibleTo(form));
            click(form, "SpeedButton4");
            asked = true;
        }
        QTRY_VERIFY(asked);
        QTRY_VERIFY(!form->findChild<QTimer *>("folderOpenerHandOver")->isActive());
        QTRY_COMPARE(failures.size(), fails ? 1 : 0);
        if (fails)
            QCOMPARE(failures.first(), u("Nie udało się otworzyć folderu %1 - otwórz go samodzielnie.")
                                           .arg(QDir::toNativeSeparators(folder.path())));
        if (!opener.isEmpty()) {
            QFile opened(programs.filePath("opened.txt"));
            QVERIFY(opened.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(opened.readAll()).trimmed(), folder.path());
        }
        QVERIFY2(!memo()->toPlainText().contains("file manager line"), qPrintable(memo()->toPlainText()));
    }

    void sendsTheOrderFile_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("default location") << "Formularz 1.txt";
        QTest::newRow("edited without saving") << "Inny.txt";
    }
    void sendsTheOrderFile()
    {
        QFETCH(QString, fileName);
        ScriptedPeer peer(session());
        startWith(peer.port());
        c<QLineEdit>(registry->Form4, "Edit2")->setText(fileName);
        typeAddress(QString::fromUtf8(" Jóźef <jozef@klient.test>"));
        send();
        QVERIFY2(peer.mismatches().isEmpty(), qPrintable(peer.mismatches().join('\n')));
        QVERIFY(peer.scriptDone());
        const QStringList data = peer.messages().first();
        // Texts outside ASCII travel as UTF-8 encoded-words, the address itself as typed.
        QCOMPARE(data.mid(0, 4), (QStringList{"From: =?UTF-8?Q?J=C3=B3=C5=BAef?= <jozef@klient.test>", kComment,
                                              "To: zamowienia@valdor.test",
                                              "Subject: =?UTF-8?Q?Formularz_zam=C3=B3wienia_us=C5=82ugi?="}));
        QVERIFY(data.contains("Content-Type: text/plain; charset=\"iso-8859-2\""));
        QVERIFY(data.contains("\tfilename=\"" + fileName + "\""));
        QVERIFY(peer.received().contains(QByteArray("From: =?UTF-8?Q?J=C3=B3=C5=BAef?= <jozef@klient.test>")));

        const QStringList shown = memo()->toPlainText().split('\n');
        QCOMPARE(shown.first(), QStringLiteral("Connected with SMTP server"));
        QCOMPARE(shown.last(), QStringLiteral("< 221 bye"));
        QVERIFY(shown.contains("> From: =?UTF-8?Q?J=C3=B3=C5=BAef?= <jozef@klient.test>"));
        QVERIFY(shown.contains(kComment));
        QCOMPARE(outcome(), QString::fromUtf8("Formularz został wysłany."));
    }

    // The comment follows a From line in any letter case.
    void commentAfterFromInAnyCase()
    {
        ScriptedPeer peer(session());
        startWith(peer.port());
        form->findChild<TSmtpClient *>()->OnHeaderReady = [](TCustomSmtpClient *, QStringList &lines) {
            lines[0] = lines[0].toUpper();
        };
        typeAddress("jan@klient.test");
        send();
        QCOMPARE(peer.messages().first().mid(0, 2),
                 (QStringList{"FROM: JAN@KLIENT.TEST", kComment}));
    }

    void memoKeepsAtMost101Lines()
    {
        startWith(ScriptedPeer::closedPort());
        QPlainTextEdit *box = memo();
        TSmtpClient *client = form->findChild<TSmtpClient *>();
        // Each step's texts come faster than a frame; the box shows them when the frame ends.
        for (int i = 1; i <= 100; ++i)
            client->OnDisplay(client, QString::number(i));
        QTRY_COMPARE(box->document()->blockCount(), 100);
        client->OnDisplay(client, "101");
        QTRY_COMPARE(box->document()->blockCount(), 101);
        client->OnDisplay(client, "102");
        QTRY_COMPARE(box->toPlainText(), QStringLiteral("102"));
        // A text with a line break takes two lines.
        client->OnDisplay(client, "a\r\nb");
        QTRY_COMPARE(box->toPlainText(), QStringLiteral("102\na\nb"));
    }

    // A text after a quiet while is on the screen as soon as messages have been processed once;
    // after a burst of texts, faster than a screen refreshes, the screen catches up with the last.
    void memoTextsReachTheScreen()
    {
        startWith(ScriptedPeer::closedPort());
        QVERIFY(QTest::qWaitForWindowExposed(form));
        TSmtpClient *client = form->findChild<TSmtpClient *>();
        QTest::qWait(100);
        client->OnDisplay(client, "> HELO first");
        QCoreApplication::processEvents();
        QVERIFY(screenShowsMemo());

        for (int i = 1; i <= 250; ++i) {
            client->OnDisplay(client, QString("> line %1").arg(i));
            QCoreApplication::processEvents();
        }
        QTRY_COMPARE(memo()->toPlainText().split('\n').last(), QString("> line 250"));
        QTRY_VERIFY(screenShowsMemo());
    }

    // A server out of reach: both connection attempts are shown, no QUIT is sent.
    void unreachableServer()
    {
        startWith(ScriptedPeer::closedPort());
        typeAddress("jan@klient.test");
        send();
        QCOMPARE(memo()->toPlainText().split('\n'),
                 QStringList(2, "Can't connect to host '127.0.0.1'"));
    }

    // The window sets the client's TLS mode from the settings: required, against a server that
    // does not offer STARTTLS, sends nothing after EHLO but QUIT, on both attempts.
    void tlsModeFromSettings()
    {
        const QStringList refused{"S: 220 ready", "C~ EHLO .+", "S: 250 hello", "C: QUIT", "S: 221 bye"};
        ScriptedPeer peer(refused + QStringList{"A"} + refused);
        startWith(peer.port(), SmtpTls::Required);
        typeAddress("jan@klient.test");
        send();
        QVERIFY(peer.scriptDone());
        QVERIFY2(peer.mismatches().isEmpty(), qPrintable(peer.mismatches().join('\n')));
        QCOMPARE(memo()->toPlainText().count("TLS required, but the server does not offer STARTTLS"), 2);
        QCOMPARE(form->findChild<TSmtpClient *>()->ErrorMessage(),
                 QString("TLS required, but the server does not offer STARTTLS"));
    }

    // A second "Wyślij" during a send does nothing: the session goes on to its end.
    void secondClickDuringASend()
    {
        ScriptedPeer peer(session());
        startWith(peer.port());
        typeAddress("jan@klient.test");
        connect(&peer, &ScriptedPeer::lineReceived, this, [this](const QByteArray &line) {
            if (line.startsWith("HELO") || line == "DATA")
                send();
        });
        send();
        QVERIFY(peer.scriptDone());
        QCOMPARE(peer.connections(), 1);
        QCOMPARE(peer.messages().size(), 1);
        QVERIFY(peer.mismatches().isEmpty());
        QCOMPARE(outcome(), QString::fromUtf8("Formularz został wysłany."));
    }

    // Closing the main window during a send ends the program at once with status 0: the message
    // is not completed and nothing more is sent.
    void closingTheMainWindowDuringASend()
    {
        ScriptedPeer peer(session());
        startWith(peer.port());
        registry->Form1->show();
        typeAddress("jan@klient.test");
        bool closedByServer = false;
        connect(&peer, &ScriptedPeer::lineReceived, this, [this](const QByteArray &line) {
            if (line == "DATA") // the client now waits for "354"
                registry->Form1->close();
        });
        connect(&peer, &ScriptedPeer::clientClosed, this, [&] { closedByServer = true; });
        QTimer::singleShot(0, form, [this] { send(); });
        QCOMPARE(QApplication::exec(), 0);
        QTRY_VERIFY(closedByServer);
        QCOMPARE(peer.received().last(), QByteArray("DATA"));
        QVERIFY(!form->Sending());
    }
};

QTEST_MAIN(TestSendWindow)
#include "tst_sendwindow.moc"
