/*
 * Checks how an error message becomes the error box's text and how exceptions thrown in a handler
 * end up there. One test feeds strings straight to errorBoxText; the others throw from lambdas
 * given to runHandler and compare what a ModalWatcher, made beforehand, has recorded.
 */
#include "core/errors.h"
#include "kit/application.h"
#include "kit/errorbox.h"
#include "modalwatcher.h"

#include <QTest>

class TestErrorBox : public QObject {
    Q_OBJECT
private slots:
    void fullStop_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Invalid filename" << "Invalid filename.";
        QTest::newRow("digit") << "I/O error 5" << "I/O error 5.";
        QTest::newRow("quote") << "'a' is not a valid quantity" << "'a' is not a valid quantity.";
        QTest::newRow("full stop") << "Done." << "Done.";
        QTest::newRow("exclamation") << "Stop!" << "Stop!";
        // The last letter lies outside ASCII, so a check for a to z alone would leave the full
        // stop off.
        QTest::newRow("Polish letter") << QString::fromUtf8("Błąd: ż") << QString::fromUtf8("Błąd: ż.");
        QTest::newRow("empty") << "" << "";
    }
    void fullStop()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(errorBoxText(message), shown);
    }

    // A handler's exception reaches the one error box, titled with the program's name; the
    // handler stops there and the program goes on with the state the handler left.
    void handlerExceptionIsShownAndSwallowed()
    {
        ModalWatcher watcher;
        int steps = 0;
        runHandler([&steps] {
            ++steps;
            throw EInOutError(2, QStringLiteral("File not found"));
        });
        QCOMPARE(steps, 1);
        // A mismatch here returns from the test, so first() below is not reached with an empty
        // list.
        QCOMPARE(watcher.boxes().size(), 1);
        const ModalWatcher::Box box = watcher.boxes().first();
        QCOMPARE(box.title, QStringLiteral("Valdor"));
        QCOMPARE(box.text, QStringLiteral("File not found."));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
    }

    // A standard exception shows its what() text; a thrown int carries no message, so a fixed text
    // stands in. The second call also proves that the first exception did not escape runHandler.
    void foreignExceptionsAreShownToo()
    {
        ModalWatcher watcher;
        runHandler([] { throw std::runtime_error("disk on fire"); });
        runHandler([] { throw 42; });
        QCOMPARE(watcher.texts(), (QStringList{"disk on fire.", "Unknown error."}));
    }
};

QTEST_MAIN(TestErrorBox)
#include "tst_errorbox.moc"
