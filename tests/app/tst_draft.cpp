// The firm's build keeps the order form as a draft: what each end of the program leaves for the
// next start, the draft's mode, no draft once the order is sent, and none in the `local` build.
#include "app/draftkeeper.h"
#include "app/wybor.h"
#include "core/orderdraft.h"
#include "mail/wyslij.h"
#include "order/formularz1.h"
#include "orderfile/zapisz.h"
#include "orderfile/zawartosc.h"
#include "scriptedpeer.h"
#include "windowtest.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Settings firmSettings(const QString &draftFolder)
{
    Settings s = testSettings();
    s.FirmBuild = true;
    s.DraftFolder = draftFolder;
    return s;
}

QLineEdit *edit(QWidget *window, const char *name)
{
    return control<QLineEdit>(window, name);
}

// The main window's line about the draft, empty when it is hidden.
QString note(const Registry &registry)
{
    const auto *line = control<QLabel>(registry.Form1, "Label7");
    return line->isHidden() ? QString() : line->text();
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A folder on a file system of a few pages, filled up to its last byte: a full disk. It needs
// root to mount; without it the test says so and is skipped.
class FullDisk {
public:
    explicit FullDisk(const QString &folder) : m_folder(folder)
    {
        m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k,mode=0700") == 0;
    }
    ~FullDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    // Takes every byte left.
    void fill() const
    {
        QFile filler(m_folder + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly))
            return;
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        // The last bytes that fit, one at a time.
        while (filler.write("x", 1) == 1 && filler.flush()) {
        }
    }

private:
    QString m_folder;
    bool m_mounted = false;
};

} // namespace

class TestDraft : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    std::unique_ptr<Registry> registry;

    QString draftPath() const { return DraftPath(folder.path()); }

    void start() { registry = startProgram(firmSettings(folder.path())); }

    // Closes the main window as its close box does, from the event loop the program runs (a
    // close outside it would leave every later wait of the test returning at once).
    void closeProgram()
    {
        QTimer::singleShot(0, registry->Form1, [this] { registry->Form1->close(); });
        QCOMPARE(QApplication::exec(), 0);
    }

    // Types into the order form as the customer does.
    void type(const char *field, const QString &text)
    {
        click(registry->Form1, "SpeedButton1");
        click(registry->Form2, "SpeedButton1");
        QLineEdit *line = edit(registry->Form3, field);
        // Keys carry Latin-1 letters only: the rest goes in as a paste does.
        for (const QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClick(line, c.toLatin1());
            else
                line->insert(QString(c));
        }
    }

private slots:
    void init()
    {
        QVERIFY(folder.isValid());
        for (const QString &name : filesIn(folder.path()))
            QVERIFY(QFile::remove(folder.filePath(name)));
    }
    void cleanup() { registry.reset(); }

    // Ends the program in one of its ways once the form holds a first name and a surname; the
    // child process of the program types them itself.
    void endProgram(const QString &end)
    {
        if (end.startsWith("SIG")) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationDirPath() + "/draftchild", {folder.path(), u("Żaneta"), u("Kowalska")});
            QVERIFY(child.waitForStarted());
            while (!child.canReadLine() || !child.readAll().contains("changed"))
                QVERIFY2(child.waitForReadyRead(20000), "the child never typed");
            ::kill(pid_t(child.processId()), end == "SIGTERM" ? SIGTERM : SIGKILL);
            QVERIFY(child.waitForFinished(20000));
            if (end == "SIGTERM") { // ends as the close box ends it
                QCOMPARE(child.exitStatus(), QProcess::NormalExit);
                QCOMPARE(child.exitCode(), 0);
            }
            return;
        }
        start();
        type("Edit1", u("Żaneta"));
        type("Edit2", u("Kowalska"));
        QVERIFY(!QFile::exists(draftPath())); // within the second, nothing yet
        if (end == "quit button")
            QTimer::singleShot(0, registry->Form1, [this] { click(registry->Form1, "SpeedButton2"); });
        else if (end == "close box")
            QTimer::singleShot(0, registry->Form1, [this] { registry->Form1->close(); });
        else // the session's end quits the event loop
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCOMPARE(QApplication::exec(), 0);
        registry.reset();
    }

    // Each end of the program: what the next start finds in the form and says about it, and that
    // the draft is its owner's alone.
    void endsOfTheProgram_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("surnameKept"); // the change of the last second
        QTest::newRow("quit button") << "quit button" << true;
        QTest::newRow("close box") << "close box" << true;
        QTest::newRow("event loop returns") << "event loop returns" << true;
        QTest::newRow("SIGTERM") << "SIGTERM" << true;
        QTest::newRow("SIGKILL after the write") << "SIGKILL" << false;
    }
    void endsOfTheProgram()
    {
        QFETCH(QString, end);
        QFETCH(bool, surnameKept);
        endProgram(end);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(filesIn(folder.path()), QStringList{kDraftFileName});
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(draftPath()).constData(), &status), 0);
        QCOMPARE(status.st_mode & 07777, mode_t(0600));

        start();
        QVERIFY(registry->Form3.built());
        QCOMPARE(edit(registry->Form3, "Edit1")->text(), u("Żaneta"));
        if (surnameKept)
            QCOMPARE(edit(registry->Form3, "Edit2")->text(), u("Kowalska"));
        QVERIFY(note(*registry).startsWith(u("The form holds the order as you left it on ")));
        QVERIFY(!control<QWidget>(registry->Form1, "SpeedButton5")->isHidden());
        QVERIFY(!registry->Form3->isVisible());
    }

    // A draft that cannot be read is set aside whole, and the form starts empty with a note.
    void unreadableDraftIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("broken") << QByteArray("{\"format\": 1, \"saved\": \"2026-12-18T10:00:00Z\", \"ord");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("older format") << QByteArray("{\"format\": 0, \"saved\": \"2026-12-18T10:00:00Z\", \"order\": {}}");
        QTest::newRow("no date") << QByteArray("{\"format\": 1, \"order\": {}}");
    }
    void unreadableDraftIsSetAside()
    {
        QFETCH(QByteArray, bytes);
        writeFile(draftPath(), bytes);
        start();
        const QStringList files = filesIn(folder.path());
        QCOMPARE(files.size(), 1);
        QVERIFY(files.first().startsWith("formularz-roboczy-odlozony-"));
        QCOMPARE(readBytes(folder.filePath(files.first())), bytes);
        QCOMPARE(note(*registry), u("The kept form could not be read and was set aside as %1.").arg(files.first()));
        QCOMPARE(control<QLabel>(registry->Form1, "Label7")->toolTip(), folder.filePath(files.first()));
        QVERIFY(control<QWidget>(registry->Form1, "SpeedButton5")->isHidden());
        QCOMPARE(edit(registry->Form3, "Edit1")->text(), QString());

        // A second one in the same second keeps the first.
        registry.reset();
        writeFile(draftPath(), "x");
        start();
        QCOMPARE(filesIn(folder.path()).size(), 2);
        QVERIFY(filesIn(folder.path()).contains(files.first()));
    }

    // A full disk: the draft before it stays whole, the main window says the form is not kept,
    // and the next start brings back what was kept.
    void fullDisk()
    {
        QTemporaryDir place;
        FullDisk disk(place.path());
        if (!disk.mounted())
            QSKIP("a small file system needs root to mount");
        registry = startProgram(firmSettings(place.path()));
        type("Edit1", u("Żaneta"));
        closeProgram();
        registry.reset();

        registry = startProgram(firmSettings(place.path()));
        disk.fill();
        QSignalSpy failed(registry->draft.get(), &DraftKeeper::writeFailed);
        type("Edit2", u("Kowalska"));
        QVERIFY(failed.wait(5000));
        QCOMPARE(note(*registry), u("The form cannot be kept now; the copy kept before stays."));
        QVERIFY(control<QLabel>(registry->Form1, "Label7")->toolTip().contains(place.path()));
        closeProgram();
        registry.reset();
        QCOMPARE(filesIn(place.path()), (QStringList{"filler", kDraftFileName}));

        registry = startProgram(firmSettings(place.path()));
        QCOMPARE(edit(registry->Form3, "Edit1")->text(), u("Żaneta"));
        QCOMPARE(edit(registry->Form3, "Edit2")->text(), QString());
    }

    // Typing goes on while the draft follows: one write for a burst of keys, never two within
    // the second.
    void writtenOnceASecond()
    {
        start();
        QSignalSpy written(registry->draft.get(), &DraftKeeper::written);
        type("Edit1", u("Żaneta"));
        QVERIFY(written.wait(5000));
        QCOMPARE(written.size(), 1);
        type("Edit2", u("K"));
        QTest::qWait(0);
        QCOMPARE(written.size(), 1);
        QVERIFY(written.wait(5000));
        QCOMPARE(written.size(), 2);
    }

    // "Nowy formularz": the form empty as at start, no draft, no note.
    void newForm()
    {
        start();
        type("Edit1", u("Żaneta"));
        closeProgram();
        registry.reset();
        start();
        QVERIFY(!note(*registry).isEmpty());
        click(registry->Form1, "SpeedButton5");
        QCOMPARE(edit(registry->Form3, "Edit1")->text(), QString());
        QCOMPARE(note(*registry), QString());
        QVERIFY(!QFile::exists(draftPath()));
        closeProgram();
        QVERIFY(!QFile::exists(draftPath()));
    }

    // A form emptied again by hand is no order to bring back: no note, and no draft.
    void emptiedFormLeavesNothing()
    {
        start();
        type("Edit1", u("J"));
        QTest::keyClick(edit(registry->Form3, "Edit1"), Qt::Key_Backspace);
        closeProgram();
        registry.reset();
        QVERIFY(QFile::exists(draftPath()));
        start();
        QCOMPARE(note(*registry), QString());
        QVERIFY(!QFile::exists(draftPath()));
    }

    // A sent order leaves no draft; one that did not go keeps it.
    void sentOrderRemovesTheDraft_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("kept");
        QTest::newRow("sent") << "250 queued" << false;
        QTest::newRow("refused") << "554 no" << true;
    }
    void sentOrderRemovesTheDraft()
    {
        QFETCH(QString, reply);
        QFETCH(bool, kept);
        ScriptedPeer peer({"S: 220 ready", "C~ HELO .+", "S: 250 hello", "C: MAIL FROM:<>", "S: 250 ok",
                           "C: RCPT TO:<zamowienia@valdor.test>", "S: 250 ok", "C: DATA", "S: 354 go ahead", "D",
                           "S: " + reply, "C: QUIT", "S: 221 bye"});
        Settings settings = firmSettings(folder.path());
        settings.OrderSmtpPort = peer.portText();
        QTemporaryDir orders;
        registry = startProgram(settings);
        type("Edit1", u("Żaneta"));
        edit(registry->Form4, "Edit1")->setText(orders.path());
        registry->Form3->showChosenItems();
        click(registry->Form4, "SpeedButton1");
        registry->Form7->show();
        edit(registry->Form7, "Edit1")->setText(u("zaneta@klient.test"));
        registry->draft->flush();
        QVERIFY(QFile::exists(draftPath()));
        click(registry->Form7, "SpeedButton1");
        QVERIFY(peer.scriptDone());
        QCOMPARE(QFile::exists(draftPath()), kept);
        closeProgram();
        QCOMPARE(QFile::exists(draftPath()), kept);
    }

    // The `local` build keeps nothing and shows the main window as it always was.
    void noDraftInTheLocalBuild()
    {
        Settings settings = testSettings();
        settings.DraftFolder = folder.path();
        registry = startProgram(settings);
        QVERIFY(!registry->draft);
        for (const char *name : {"SpeedButton4", "SpeedButton5", "Label7"})
            QVERIFY(!registry->Form1->findChild<QWidget *>(name));
        type("Edit1", u("Żaneta"));
        closeProgram();
        QCOMPARE(filesIn(folder.path()), QStringList());
    }
};

QTEST_MAIN(TestDraft)
#include "tst_draft.moc"
