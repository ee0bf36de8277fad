#include "core/errors.h"
#include "core/orderfile.h"
#include "core/ordertext.h"
#include "coretest.h"
#include "testsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

int openDescriptors()
{
    return int(entries(QStringLiteral("/proc/self/fd")).size());
}

// Runs a save that must fail and gives the error it failed with.
EInOutError failingSave(const QString &path)
{
    try {
        WriteOrderFile(path, fullOrder(), testSettings());
    } catch (const EInOutError &e) {
        return e;
    }
    return EInOutError(0, QStringLiteral("(no error)"));
}

const QByteArray kEarlier = "earlier order\r\n";

} // namespace

class TestOrderFileIo : public QObject {
    Q_OBJECT
private slots:
    void errorTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("reading");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing folder") << ENOENT << false << "Invalid filename";
        QTest::newRow("missing file") << ENOENT << true << "File not found";
        QTest::newRow("not a folder") << ENOTDIR << false << "Invalid filename";
        QTest::newRow("access") << EACCES << false << "File access denied";
        QTest::newRow("permission") << EPERM << false << "File access denied";
        QTest::newRow("read-only file system") << EROFS << false << "File access denied";
        QTest::newRow("no space") << ENOSPC << false << "Disk full";
        QTest::newRow("quota") << EDQUOT << false << "Disk full";
        QTest::newRow("process files") << EMFILE << false << "Too many open files";
        QTest::newRow("system files") << ENFILE << false << "Too many open files";
        QTest::newRow("a folder") << EISDIR << false << "I/O error 21";
        QTest::newRow("name too long") << ENAMETOOLONG << false << "I/O error 36";
        QTest::newRow("device") << EIO << true << "I/O error 5";
    }

    void errorTexts()
    {
        QFETCH(int, code);
        QFETCH(bool, reading);
        QFETCH(QString, text);
        QCOMPARE(ioErrorText(code, reading ? FileAccess::Read : FileAccess::Write), text);
    }

    void wholeFileMatchesFixture()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u("Formularz 1.txt"));
        WriteOrderFile(path, fullOrder(), testSettings());
        QCOMPARE(readBytes(path), readBytes(QStringLiteral(FIXTURE_DIR "/full-order.txt")));
        QCOMPARE(readOrderFileLines(path).size(), 41);
    }

    // The file holds mailbox passwords; replacing a file leaves no tail of the longer old one.
    void replacesExistingFileOwnerOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u("Formularz 1.txt"));
        writeBytes(path, QByteArray(5000, 'x'));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

        WriteOrderFile(path, OrderValues{}, testSettings());

        QCOMPARE(readBytes(path), orderFileBytes(composeOrderLines(OrderValues{}, testSettings())));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
        QCOMPARE(entries(dir.path()), QStringList{u("Formularz 1.txt")});
    }

    // The temporary file's name does not grow with the target's, so the longest name still fits.
    void longestNameSaves()
    {
        QTemporaryDir dir;
        const QString name(NAME_MAX, QLatin1Char('z'));
        WriteOrderFile(dir.filePath(name), OrderValues{}, testSettings());
        QCOMPARE(entries(dir.path()), QStringList{name});
    }

    void failuresLeaveNothingBehind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing folder") << u("nie ma/Formularz 1.txt") << ENOENT << "Invalid filename";
        QTest::newRow("through a file") << u("plik/Formularz 1.txt") << ENOTDIR << "Invalid filename";
        QTest::newRow("empty file name") << u("") << EISDIR << "I/O error 21";
        QTest::newRow("folder where the file should be") << u("folder") << EISDIR << "I/O error 21";
        QTest::newRow("name too long") << QString(NAME_MAX + 1, QLatin1Char('a')) << ENAMETOOLONG
                                       << "I/O error 36";
    }

    // A failed save leaves the folder as it was and no file open.
    void failuresLeaveNothingBehind()
    {
        QFETCH(QString, name);
        QFETCH(int, code);
        QFETCH(QString, text);
        QTemporaryDir dir;
        writeBytes(dir.filePath(u("plik")), kEarlier);
        QVERIFY(QDir(dir.path()).mkdir(u("folder")));
        const QStringList before = entries(dir.path());
        const int descriptors = openDescriptors();

        const EInOutError error = failingSave(dir.path() + QLatin1Char('/') + name);

        QCOMPARE(error.message(), text);
        QCOMPARE(error.code(), code);
        QCOMPARE(entries(dir.path()), before);
        QCOMPARE(readBytes(dir.filePath(u("plik"))), kEarlier);
        QCOMPARE(openDescriptors(), descriptors);
    }

    // A write that stops part way (here at the process's file size limit) keeps the earlier file.
    void failedWriteKeepsEarlierFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u("Formularz 1.txt"));
        writeBytes(path, kEarlier);
        const int descriptors = openDescriptors();

        rlimit saved {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        small.rlim_cur = 100;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const EInOutError error = failingSave(path);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(error.code(), EFBIG);
        QCOMPARE(error.message(), u("I/O error 27"));
        QCOMPARE(readBytes(path), kEarlier);
        QCOMPARE(entries(dir.path()), QStringList{u("Formularz 1.txt")});
        QCOMPARE(openDescriptors(), descriptors);
    }

    // The rename would replace a file the user may not write; it is refused first. Root may
    // write anything, so as root the save runs as "nobody".
    void notWritableByUser_data()
    {
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::newRow("read-only file") << false;
        QTest::newRow("read-only folder") << true;
    }

    void notWritableByUser()
    {
        QFETCH(bool, readOnlyFolder);
        QTemporaryDir dir;
        const QString folder = dir.filePath(u("zamowienia"));
        QVERIFY(QDir(dir.path()).mkdir(u("zamowienia")));
        const QString path = folder + u("/Formularz 1.txt");
        writeBytes(path, kEarlier);
        const auto all = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther | QFile::ExeOwner
                         | QFile::ExeGroup | QFile::ExeOther;
        const auto writable = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
        QVERIFY(QFile::setPermissions(dir.path(), all));
        QVERIFY(QFile::setPermissions(folder, readOnlyFolder ? all : all | writable));
        QVERIFY(QFile::setPermissions(path, readOnlyFolder ? QFile::Permissions(all | writable) : all));

        const bool asRoot = ::geteuid() == 0;
        if (asRoot)
            QCOMPARE(::seteuid(65534), 0);
        const EInOutError error = failingSave(path);
        if (asRoot)
            QCOMPARE(::seteuid(0), 0);

        QCOMPARE(error.message(), u("File access denied"));
        QCOMPARE(readBytes(path), kEarlier);
        QCOMPARE(entries(folder), QStringList{u("Formularz 1.txt")});
        QVERIFY(QFile::setPermissions(folder, all | QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(dir.path(), all | QFile::WriteOwner));
    }

    void readFailures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing file") << u("nie ma.txt");
        QTest::newRow("a folder") << u("folder");
        QTest::newRow("empty file name") << u("");
    }

    // A file that cannot be read is named in the message and left closed.
    void readFailures()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(u("folder")));
        const QString path = dir.path() + QLatin1Char('/') + name;
        const int descriptors = openDescriptors();
        try {
            readOrderFileLines(path);
            QFAIL("the file was read");
        } catch (const EInOutError &e) {
            QCOMPARE(e.message(), u("Cannot open file ") + path);
        }
        QCOMPARE(openDescriptors(), descriptors);
    }

    void emptyFileReadsAsNoLines()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u("pusty.txt"));
        writeBytes(path, QByteArray());
        QCOMPARE(readOrderFileLines(path), QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestOrderFileIo)
#include "tst_orderfile_io.moc"
