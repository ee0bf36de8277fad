#include "app/wybor.h"
#include "core/orderfile.h"
#include "core/ordertext.h"
#include "modalwatcher.h"
#include "order/formularz1.h"
#include "orderfile/zapisz.h"
#include "orderfile/zawartosc.h"
#include "windowtest.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

// The save window and the viewer driven as a user drives them: the order form's "OK", the
// save window's edits and buttons, the main window's view button.
class TestOrderFileWindows : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Registry> registry;
    QString startFolder;

    QLineEdit *orderEdit(const char *name) { return control<QLineEdit>(registry->Form3, name); }
    QLineEdit *folderEdit() { return control<QLineEdit>(registry->Form4, "Edit1"); }
    QLineEdit *fileEdit() { return control<QLineEdit>(registry->Form4, "Edit2"); }
    QToolButton *viewButton() { return control<QToolButton>(registry->Form1, "SpeedButton3"); }
    QString memoText() { return control<QPlainTextEdit>(registry->Form6, "Memo1")->toPlainText(); }

    // The order form's "OK", then the save window's "OK".
    void save()
    {
        okAnyway(registry->Form3);
        click(registry->Form4, "SpeedButton1");
    }
    void setLocation(const QString &folder, const QString &file)
    {
        folderEdit()->setText(folder);
        fileEdit()->setText(file);
    }

private slots:
    void initTestCase() { startFolder = QDir::currentPath(); }

    // Each test starts in a fresh folder of its own, which is the program's working folder.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(dir->path()));
        registry = startProgram();
        click(registry->Form1, "SpeedButton1");
        click(registry->Form2, "SpeedButton1");
        QVERIFY(registry->Form3->isVisible());
    }

    void cleanup()
    {
        registry.reset();
        QVERIFY(QDir::setCurrent(startFolder));
        dir.reset();
    }

    void defaultLocationIsTheWorkingFolder()
    {
        QCOMPARE(folderEdit()->text(), QDir::currentPath());
        QCOMPARE(fileEdit()->text(), u("Formularz 1.txt"));
        QVERIFY(!viewButton()->isEnabled());

        orderEdit("Edit1")->setText(u("Żaneta"));
        save();

        QVERIFY(!registry->Form4->isVisible());
        QVERIFY(registry->Form3->isVisible());
        QVERIFY(viewButton()->isEnabled());
        const QByteArray bytes = readBytes(dir->filePath(u("Formularz 1.txt")));
        QVERIFY(bytes.startsWith("Imi\xEA: \xAF""aneta\r\n"));
        QVERIFY(bytes.endsWith("--- END OF MESSAGE ---\r\n"));
    }

    // The file carries the form's values at the moment of saving; the viewer shows the file as
    // it was at its last opening.
    void saveThenView()
    {
        orderEdit("Edit1")->setText(u("Jan"));
        control<QComboBox>(registry->Form3, "ComboBox1")->setCurrentIndex(4);
        orderEdit("Edit7")->setText(u("jan"));
        control<QComboBox>(registry->Form3, "ComboBox3")->setCurrentIndex(2);
        save();
        click(registry->Form1, "SpeedButton3");
        QVERIFY(registry->Form6->isVisible());
        const QString first = ComposeOrderLines(registry->Form3->orderValues(), testSettings()).join('\n');
        QVERIFY(first.contains(u("1 e-mail: jan Hasło: \nPojemność")));
        QVERIFY(first.contains(u("\nInne usługi: Banner reklamowy\n\n")));
        QCOMPARE(memoText(), first);

        // A second order under another name: the open viewer keeps the first until reopened.
        orderEdit("Edit1")->setText(u("Ewa"));
        fileEdit()->setText(u("Formularz 2.txt"));
        save();
        QCOMPARE(memoText(), first);
        click(registry->Form1, "SpeedButton3");
        QVERIFY(memoText().startsWith(u("Imię: Ewa\n")));
        QVERIFY(readBytes(dir->filePath(u("Formularz 1.txt"))).startsWith("Imi\xEA: Jan\r\n"));
    }

    // "Anuluj" saves nothing, yet the viewer opens the file that the edited location names.
    void editedLocationWithoutSaving()
    {
        QVERIFY(QDir(dir->path()).mkdir(u("inne")));
        QFile other(dir->filePath(u("inne/cudzy.txt")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("pierwsza\rdruga\nza\xBF\xF3\xB3\xE6\r\n");
        other.close();
        save();

        okAnyway(registry->Form3);
        setLocation(dir->filePath(u("inne")), u("cudzy.txt"));
        click(registry->Form4, "SpeedButton2");
        QVERIFY(!registry->Form4->isVisible());
        click(registry->Form1, "SpeedButton3");

        QCOMPARE(memoText(), u("pierwsza\ndruga\nzażółć"));
        QCOMPARE(readBytes(dir->filePath(u("inne/cudzy.txt"))), QByteArray("pierwsza\rdruga\nza\xBF\xF3\xB3\xE6\r\n"));
        okAnyway(registry->Form3);
        QCOMPARE(fileEdit()->text(), u("cudzy.txt")); // reopening shows the last location
    }

    void missingFileGivesEmptyViewer()
    {
        save();
        click(registry->Form1, "SpeedButton3");
        QVERIFY(!memoText().isEmpty());
        registry->Form6->hide();

        fileEdit()->setText(u("nie ma.txt"));
        ModalWatcher watcher;
        click(registry->Form1, "SpeedButton3");

        QCOMPARE(watcher.texts(), QStringList{u("Cannot open file ") + dir->path() + u("/nie ma.txt.")});
        QVERIFY(registry->Form6->isVisible());
        QCOMPARE(memoText(), QString());
    }

    // Only a completed save enables the view button; a failed one changes nothing it can see.
    void failedSaveKeepsWindowAndButton()
    {
        const QString missing = dir->filePath(u("nie ma"));
        setLocation(missing, u("zamówienie.txt"));
        ModalWatcher watcher;
        save();
        QCOMPARE(watcher.texts(), QStringList{u("Invalid filename.")});
        QVERIFY(registry->Form4->isVisible());
        QCOMPARE(folderEdit()->text(), missing);
        QCOMPARE(fileEdit()->text(), u("zamówienie.txt"));
        QVERIFY(!viewButton()->isEnabled());

        setLocation(dir->path(), u("zamówienie.txt"));
        save();
        QVERIFY(viewButton()->isEnabled());
        const QByteArray saved = readBytes(dir->filePath(u("zamówienie.txt")));

        // An empty file name names the folder: refused, the earlier file untouched.
        orderEdit("Edit1")->setText(u("Ewa"));
        fileEdit()->clear();
        save();
        QCOMPARE(watcher.texts(), (QStringList{u("Invalid filename."), u("I/O error 21.")}));
        QVERIFY(registry->Form4->isVisible());
        QVERIFY(viewButton()->isEnabled());
        QCOMPARE(readBytes(dir->filePath(u("zamówienie.txt"))), saved);
    }
};

QTEST_MAIN(TestOrderFileWindows)
#include "tst_orderfile_windows.moc"
