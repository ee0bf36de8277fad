#include "kit/servermemo.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTextDocument>

namespace {

// What reached the screen reader's bridge: the object and kind of every update.
QList<std::pair<QPointer<QObject>, QAccessible::Event>> told;
void recordTold(QAccessibleEvent *event)
{
    told.append({event->object(), event->type()});
}

// The updates on a box's text, scroll bars included, told to a reader.
qsizetype textNewsOf(QWidget *box)
{
    return std::count_if(told.begin(), told.end(), [box](const auto &update) {
        return update.first && (update.first == box || box->isAncestorOf(qobject_cast<QWidget *>(update.first)))
               && update.second != QAccessible::Focus && update.second != QAccessible::StateChanged;
    });
}

} // namespace

// The box of server messages holds texts that come within a frame and shows them together.
// Whatever it holds back, it must end up showing exactly what adding each text on its own
// shows: the 100-line rule counts the held texts as lines already in the box.
class TestServerMemo : public QObject {
    Q_OBJECT
private slots:
    // Stands for the bridge to the reader's bus, in place before any box is made; the bridge is
    // on as with a reader on the bus.
    void initTestCase()
    {
        QAccessible::installUpdateHandler(recordTold);
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 30000);
    }

    void heldTextsShowAsAddedOneByOne_data()
    {
        QTest::addColumn<QString>("before"); // the box's text before the texts come
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("shown");

        QStringList hundred;
        for (int i = 1; i <= 100; ++i)
            hundred << QString::number(i);
        const QString hundredShown = hundred.join('\n');

        QTest::newRow("into an empty box") << QString() << QStringList{"a", "b"} << "a\nb";
        QTest::newRow("after earlier lines") << "x\ny" << QStringList{"a"} << "x\ny\na";
        QTest::newRow("100 lines") << QString() << hundred << hundredShown;
        QTest::newRow("101 lines") << QString() << hundred + QStringList{"101"} << hundredShown + "\n101";
        QTest::newRow("the 102nd starts afresh") << QString() << hundred + QStringList{"101", "102"} << "102";
        QTest::newRow("twice afresh in one frame")
            << QString() << hundred + QStringList{"101", "102"} + hundred + QStringList{"x"} << "x";
        QTest::newRow("a box the user filled") << QStringList(101, "u").join('\n') << QStringList{"a", "b"} << "a\nb";
        // A text with a line break makes the box 100 lines long, or 101, and the next text
        // must go after it, or start afresh.
        const QStringList breaks{"\r\n", "\r", "\n", QString(QChar::ParagraphSeparator)};
        const QStringList breakNames{"CR LF", "CR", "LF", "paragraph separator"};
        for (qsizetype i = 0; i < breaks.size(); ++i) {
            const QString twoLines = "a" + breaks[i] + "b";
            QTest::addRow("%s makes 100 lines", qPrintable(breakNames[i]))
                << QStringList(98, "u").join('\n') << QStringList{twoLines, "c"}
                << QStringList(98, "u").join('\n') + "\na\nb\nc";
            QTest::addRow("%s makes 101 lines", qPrintable(breakNames[i]))
                << QStringList(99, "u").join('\n') << QStringList{twoLines, "c"} << "c";
        }
        QTest::newRow("empty texts into an empty box") << QString() << QStringList{"", "", "a", ""} << "a\n";
        QTest::newRow("empty text after a line") << "x" << QStringList{"", "a"} << "x\n\na";
        QTest::newRow("empty text starting afresh")
            << QStringList(101, "u").join('\n') << QStringList{"", "a"} << "a";
    }
    void heldTextsShowAsAddedOneByOne()
    {
        QFETCH(QString, before);
        QFETCH(QStringList, texts);
        QFETCH(QString, shown);

        TServerMemo oneByOne;
        oneByOne.setPlainText(before);
        for (const QString &text : texts) {
            oneByOne.appendMessage(text);
            oneByOne.showPending();
        }
        QCOMPARE(oneByOne.toPlainText(), shown);

        // A first text starts a frame; every text after it within the frame is held.
        TServerMemo held;
        held.appendMessage("starts the frame");
        held.setPlainText(before);
        for (const QString &text : texts)
            held.appendMessage(text);
        held.showPending();
        QCOMPARE(held.toPlainText(), shown);
    }

    // The first text after a quiet frame is in the box at once; the later ones when the frame
    // ends, without anybody asking for them.
    void frameShowsHeldTexts()
    {
        TServerMemo box;
        box.appendMessage("first");
        box.appendMessage("second");
        QCOMPARE(box.toPlainText(), QStringLiteral("first"));
        QTRY_COMPARE(box.toPlainText(), QStringLiteral("first\nsecond"));
        QTest::qWait(50);
        box.appendMessage("after a quiet while");
        QCOMPARE(box.toPlainText(), QStringLiteral("first\nsecond\nafter a quiet while"));
    }

    // What the user types lands after the texts already added, held or not.
    void typingComesAfterHeldTexts()
    {
        TServerMemo box;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.appendMessage("first");
        box.appendMessage("second");
        box.moveCursor(QTextCursor::End);
        QTest::keyClick(&box, Qt::Key_X);
        QCOMPARE(box.toPlainText(), QStringLiteral("first\nsecondx"));
    }

    // The box takes its window's font, set before or after the box was made; what it draws
    // ahead when first shown never reaches its text.
    void followsItsWindowsFont()
    {
        QWidget window;
        window.setFont(QFont(QStringLiteral("Liberation Sans"), 9));
        auto *box = new TServerMemo(&window);
        QCOMPARE(box->font().family(), window.font().family());
        QCOMPARE(box->font().pointSize(), 9);
        window.setFont(QFont(QStringLiteral("Liberation Serif"), 12));
        QCOMPARE(box->font().family(), window.font().family());
        QCOMPARE(box->font().pointSize(), 12);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        QVERIFY(box->document()->isEmpty());
    }

    // Lines that come while the keyboard is elsewhere, as a send's do, are told to a reader in
    // one update once the box has been quiet, and the reader reads the box as it shows them.
    // With the keyboard in the box, the reader follows each change as it is painted.
    void readerToldOnceQuiet()
    {
        QWidget window;
        auto *box = new TServerMemo(&window);
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // as the send window has it
        auto *address = new QLineEdit(&window);
        address->move(0, 240);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        address->setFocus();
        told.clear();

        // Lines over many frames, as a send's come; a pause longer than the quiet while, which a
        // loaded machine may make, lets one more update through.
        int quietPauses = 0;
        QElapsedTimer sinceLast;
        sinceLast.start();
        for (int i = 0; i < 150; ++i) {
            quietPauses += sinceLast.restart() >= TServerMemo::kReaderQuietMilliseconds;
            box->appendMessage(QStringLiteral("250 line %1").arg(i));
            if (i % 10 == 0)
                QTest::qWait(20);
        }
        box->showPending();
        QTRY_COMPARE(textNewsOf(box), qsizetype(1) + quietPauses);
        QCOMPARE(told.constLast().second, QAccessible::TextUpdated);
        QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(box)->textInterface();
        QVERIFY(text);
        QCOMPARE(text->text(0, text->characterCount()), box->toPlainText());
        QTest::qWait(TServerMemo::kReaderQuietMilliseconds); // nothing more to tell
        QCOMPARE(textNewsOf(box), qsizetype(1) + quietPauses);

        box->setFocus();
        QVERIFY(box->hasFocus());
        told.clear();
        box->appendMessage(QStringLiteral("221 bye"));
        QVERIFY(textNewsOf(box) > 0);
    }
};

QTEST_MAIN(TestServerMemo)
#include "tst_servermemo.moc"
