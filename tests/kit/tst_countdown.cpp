#include "kit/countdown.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

struct ShowCounter : QObject {
    int shows = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Show)
            ++shows;
        return false;
    }
};

} // namespace

class TestCountdown : public QObject {
    Q_OBJECT
private slots:
    void startCount_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("count");
        QTest::newRow("number") << "60" << 60;
        QTest::newRow("blanks and text after") << "  7 s" << 7;
        QTest::newRow("zero") << "0" << 15;
        QTest::newRow("negative") << "-5" << 15;
        QTest::newRow("empty") << "" << 15;
        QTest::newRow("text") << "Czekaj" << 15;
    }
    void startCount()
    {
        QFETCH(QString, caption);
        QFETCH(int, count);
        QCOMPARE(TCountdown::StartCount(caption), count);
    }

    // Running out fires OnTimeout once, after counting has stopped.
    void runsOut()
    {
        TCountdown countdown;
        countdown.SetInterval(1);
        countdown.setText("3");
        int timeouts = 0;
        countdown.OnTimeout = [&] {
            ++timeouts;
            QVERIFY(!countdown.Running());
        };
        QVERIFY(!countdown.Run());
        QCOMPARE(timeouts, 1);
        QCOMPARE(countdown.text(), QString("0"));
    }

    // Stop ends the wait at once: no step is counted and OnTimeout stays silent.
    void stopEndsAtOnce()
    {
        TCountdown countdown;
        bool timedOut = false;
        countdown.OnTimeout = [&] { timedOut = true; };
        QTimer::singleShot(0, &countdown, &TCountdown::Stop);
        QVERIFY(countdown.RunFor(100));
        QVERIFY(!timedOut);
        QCOMPARE(countdown.text(), QString("100"));
        QVERIFY(countdown.isHidden());
    }

    // WaitFor ends when what it waits for holds: a wake before that only makes it look again,
    // and running out fires OnTimeout once.
    void waitForLooksAgainOnEveryWake()
    {
        TCountdown countdown;
        countdown.SetInterval(1);
        int timeouts = 0;
        countdown.OnTimeout = [&] { ++timeouts; };
        int wakes = 0;
        QTimer waker;
        connect(&waker, &QTimer::timeout, &countdown, [&] {
            ++wakes;
            countdown.Stop();
        });
        waker.start(0);
        QVERIFY(countdown.WaitFor([&] { return wakes >= 5; }, 60000));
        QCOMPARE(timeouts, 0);
        waker.stop();

        QVERIFY(!countdown.WaitFor([] { return false; }, 3));
        QCOMPARE(timeouts, 1);
        QVERIFY(countdown.isHidden());
    }

    // A wait is drawn only when it outlasts a frame; either way the control is hidden after it.
    void drawnOnlyWhenTheWaitOutlastsAFrame_data()
    {
        QTest::addColumn<bool>("outlastsFrame");
        QTest::addColumn<int>("shows");
        QTest::newRow("line at once") << false << 0;
        QTest::newRow("line after a frame") << true << 1;
    }
    void drawnOnlyWhenTheWaitOutlastsAFrame()
    {
        QFETCH(bool, outlastsFrame);
        QFETCH(int, shows);
        QWidget window;
        auto *countdown = new TCountdown(&window);
        countdown->hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ShowCounter counter;
        countdown->installEventFilter(&counter);

        // The line comes at once, or as soon as the control has been shown (bounded by 5 s).
        QTimer poll;
        connect(&poll, &QTimer::timeout, countdown, [&] {
            if (!outlastsFrame || countdown->isVisible())
                countdown->Stop();
        });
        poll.start(outlastsFrame ? 1 : 0);
        QTimer::singleShot(5000, countdown, &TCountdown::Stop);
        QVERIFY(countdown->RunFor(60));
        QCOMPARE(counter.shows, shows);
        QVERIFY(countdown->isHidden());
    }

    // Mouse presses and key presses are discarded while counting, and only then.
    void discardsInputWhileCounting()
    {
        QWidget window;
        auto *edit = new QLineEdit(&window);
        auto *button = new QPushButton("Wyślij", &window);
        auto *countdown = new TCountdown(&window);
        window.show();
        QSignalSpy clicks(button, &QPushButton::clicked);
        QTimer::singleShot(0, countdown, [&] {
            QTest::keyClicks(edit, "abc");
            QTest::keyClick(edit, Qt::Key_W, Qt::AltModifier);
            QTest::mouseClick(button, Qt::LeftButton);
            QTest::mouseDClick(button, Qt::RightButton);
            countdown->Stop();
        });
        countdown->setText("100");
        QVERIFY(countdown->Run());
        QCOMPARE(edit->text(), QString());
        QCOMPARE(clicks.count(), 0);

        QTest::keyClicks(edit, "x");
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(edit->text(), QString("x"));
        QCOMPARE(clicks.count(), 1);
    }
};

QTEST_MAIN(TestCountdown)
#include "tst_countdown.moc"
