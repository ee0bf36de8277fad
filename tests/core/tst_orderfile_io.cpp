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
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

const QByteArray orderBytes()
{
    return OrderFileBytes(ComposeOrderLines(fullOrder(), testSettings()));
}

struct stat statOf(const QString &path, bool followLink = true)
{
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    if ((followLink ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info)) != 0)
        info.st_mode = 0;
    return info;
}

// A special file at path: "fifo", or "device" (a character device like /dev/null, which only
// root may make). Returns false when the test may not make it.
bool makeSpecialFile(const QString &path, const QString &kind)
{
    const QByteArray name = QFile::encodeName(path);
    if (kind == u("fifo"))
        return ::mkfifo(name.constData(), 0600) == 0;
    return ::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
}

// Sets a file's modification time to `seconds` ago, without following a link.
bool makeOlder(const QString &path, int seconds)
{
    timespec times[2] {};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

constexpr uid_t kNobody = 65534;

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
        QCOMPARE(IoErrorText(code, reading ? FileAccess::Read : FileAccess::Write), text);
    }

    void wholeFileMatchesFixture()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u("Formularz 1.txt"));
        WriteOrderFile(path, fullOrder(), testSettings());
        QCOMPARE(readBytes(path), readBytes(QStringLiteral(FIXTURE_DIR "/full-order.txt")));
        QCOMPARE(ReadOrderFileLines(path).size(), 41);
    }

    // The file holds mailbox passwords; replacing a file leaves no tail of the longer old one.
    void replacesExistingFileOwnerOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u("Formularz 1.txt"));
        writeBytes(path, QByteArray(5000, 'x'));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

        WriteOrderFile(path, OrderValues{}, testSettings());

        QCOMPARE(readBytes(path), OrderFileBytes(ComposeOrderLines(OrderValues{}, testSettings())));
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
            ReadOrderFileLines(path);
            QFAIL("the file was read");
        } catch (const EInOutError &e) {
            QCOMPARE(e.message(), u("Cannot open file ") + path);
        }
        QCOMPARE(openDescriptors(), descriptors);
    }

    // A location that holds a line break or a NUL is refused before anything is written (a NUL
    // used to cut the path short, so the order landed under another name).
    void lineBreaksInTheLocation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("CR LF in the name") << u("zam\r\n.\r\nNOOP\r\nx.txt");
        QTest::newRow("LF in the name") << u("a\nb.txt");
        QTest::newRow("CR in the folder") << u("fol\rder/Formularz 1.txt");
        QTest::newRow("NUL in the name") << QString::fromUtf16(u"plik\0.txt", 9);
    }

    void lineBreaksInTheLocation()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        writeBytes(dir.filePath(u("plik")), kEarlier);
        QVERIFY(QDir(dir.path()).mkdir(u("fol\rder")));
        const QStringList before = entries(dir.path());
        const EInOutError error = failingSave(dir.path() + QLatin1Char('/') + name);
        QCOMPARE(error.message(), u("Ścieżka dostępu i nazwa pliku nie mogą zawierać znaku końca wiersza"));
        QCOMPARE(entries(dir.path()), before);
        QCOMPARE(entries(dir.filePath(u("fol\rder"))), QStringList{});
        QCOMPARE(readBytes(dir.filePath(u("plik"))), kEarlier);
    }

    // A FIFO or a device is neither replaced by the save nor waited for by the reader: the save
    // says it is no regular file, the reader cannot open it. Only root may make a device.
    void specialFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << u("fifo");
        QTest::newRow("device") << u("device");
    }

    void specialFiles()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(u("Formularz 1.txt"));
        if (!makeSpecialFile(path, kind))
            QSKIP("this user may not make such a file");
        const mode_t type = statOf(path).st_mode & S_IFMT;
        const int descriptors = openDescriptors();

        const EInOutError error = failingSave(path);
        QCOMPARE(error.message(), u("Plik ") + path + u(" nie jest zwykłym plikiem i nie może zostać zastąpiony"));
        QCOMPARE(statOf(path).st_mode & S_IFMT, type);
        QCOMPARE(entries(dir.path()), QStringList{u("Formularz 1.txt")});

        QVERIFY_THROWS_EXCEPTION(EInOutError, ReadOrderFileLines(path));
        try {
            ReadOrderFileLines(path);
        } catch (const EInOutError &e) {
            QCOMPARE(e.message(), u("Cannot open file ") + path);
        }
        QCOMPARE(OpenRegularFile(path), -1);
        QCOMPARE(errno, kNotRegularFile);
        QCOMPARE(openDescriptors(), descriptors);
    }

    // The system's endless devices are refused at once, not read until memory runs out.
    void endlessDevicesAreNotRead()
    {
        for (const QString &path : {u("/dev/zero"), u("/dev/urandom")}) {
            try {
                ReadOrderFileLines(path);
                QFAIL("the device was read");
            } catch (const EInOutError &e) {
                QCOMPARE(e.message(), u("Cannot open file ") + path);
            }
        }
    }

    // A file larger than the reader's limit is refused with a text that says so; one at the limit
    // is still read.
    void largestReadFile_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("read");
        QTest::newRow("at the limit") << kLargestReadFile << true;
        QTest::newRow("one byte more") << kLargestReadFile + 1 << false;
        QTest::newRow("far larger") << (qint64(1) << 34) << false;
    }

    void largestReadFile()
    {
        QFETCH(qint64, size);
        QFETCH(bool, read);
        QTemporaryDir dir;
        const QString path = dir.filePath(u("duzy.txt"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(size)); // sparse: no disk space taken
        }
        try {
            const QStringList lines = ReadOrderFileLines(path);
            QVERIFY(read);
            QCOMPARE(lines.size(), 1);
            QCOMPARE(qint64(lines.first().size()), size);
        } catch (const EInOutError &e) {
            QVERIFY(!read);
            QCOMPARE(e.message(), u("Plik ") + path + u(" jest zbyt duży, by go pokazać (ponad 64 MiB)"));
        }
    }

    // A link of the user's own is followed: the file it names gets the order and the link stays.
    // Another user's link is refused, and a link to nothing names no place to save in.
    void symbolicLinks_data()
    {
        QTest::addColumn<bool>("othersLink");
        QTest::addColumn<bool>("dangling");
        QTest::addColumn<QString>("error");
        QTest::newRow("own link") << false << false << QString();
        QTest::newRow("another user's link") << true << false << u("File access denied");
        QTest::newRow("link to nothing") << false << true << u("Invalid filename");
    }

    void symbolicLinks()
    {
        QFETCH(bool, othersLink);
        QFETCH(bool, dangling);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(u("zamowienia")));
        const QString target = dir.filePath(u("zamowienia/prawdziwy.txt"));
        if (!dangling)
            writeBytes(target, kEarlier);
        const QString link = dir.filePath(u("Formularz 1.txt"));
        QVERIFY(QFile::link(target, link));
        if (othersLink && ::lchown(QFile::encodeName(link).constData(), kNobody, kNobody) != 0)
            QSKIP("only root may give a link to another user");

        if (error.isEmpty()) {
            WriteOrderFile(link, fullOrder(), testSettings());
            QCOMPARE(readBytes(target), orderBytes());
        } else {
            QCOMPARE(failingSave(link).message(), error);
            QVERIFY(dangling ? !QFile::exists(target) : readBytes(target) == kEarlier);
        }
        QVERIFY(S_ISLNK(statOf(link, false).st_mode));
        QCOMPARE(QFile::symLinkTarget(link), target);
        QCOMPARE(entries(dir.path()), (QStringList{u("Formularz 1.txt"), u("zamowienia")}));
        QCOMPARE(entries(dir.filePath(u("zamowienia"))), dangling ? QStringList{} : QStringList{u("prawdziwy.txt")});
    }

    // A hard-linked file is replaced under the saved name only: the save stays atomic, and the
    // other name keeps the earlier order.
    void hardLinks()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u("Formularz 1.txt"));
        const QString other = dir.filePath(u("kopia.txt"));
        writeBytes(path, kEarlier);
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);

        WriteOrderFile(path, fullOrder(), testSettings());

        QCOMPARE(readBytes(path), orderBytes());
        QCOMPARE(readBytes(other), kEarlier);
        QCOMPARE(statOf(path).st_nlink, nlink_t(1));
        QCOMPARE(statOf(other).st_nlink, nlink_t(1));
    }

    // Saving as root over another user's file leaves it that user's, readable by the owner only.
    void replacedFileKeepsItsOwner()
    {
        if (::geteuid() != 0)
            QSKIP("only root may give a file to another user");
        QTemporaryDir dir;
        const QString path = dir.filePath(u("Formularz 1.txt"));
        writeBytes(path, kEarlier);
        QCOMPARE(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);

        WriteOrderFile(path, fullOrder(), testSettings());

        const struct stat info = statOf(path);
        QCOMPARE(info.st_uid, kNobody);
        QCOMPARE(info.st_gid, gid_t(kNobody));
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
        QCOMPARE(readBytes(path), orderBytes());
    }

    // The temporary files an interrupted save left behind go with the next save: the user's own
    // regular files of the temporaries' pattern, older than a minute. Nothing else is touched.
    void staleTemporariesRemoved()
    {
        QTemporaryDir dir;
        const auto make = [&dir](const QString &name, int age) {
            const QString path = dir.filePath(name);
            writeBytes(path, "hasło\r\n");
            QVERIFY(makeOlder(path, age));
        };
        make(u(".valdor-Ab3xY9"), 2 * kStaleTemporaryAgeSeconds);  // removed
        make(u(".valdor-000000"), 100 * kStaleTemporaryAgeSeconds); // removed
        make(u(".valdor-Fresh1"), 0);                               // a save in progress
        make(u(".valdor-abc"), 2 * kStaleTemporaryAgeSeconds);      // not the pattern
        make(u(".valdor-abc1234"), 2 * kStaleTemporaryAgeSeconds);  // not the pattern
        make(u(".valdor-ab.123"), 2 * kStaleTemporaryAgeSeconds);   // not the pattern
        make(u("valdor-Ab3xY9"), 2 * kStaleTemporaryAgeSeconds);    // not hidden
        make(u("cel.txt"), 0);
        QVERIFY(QFile::link(dir.filePath(u("cel.txt")), dir.filePath(u(".valdor-Link12"))));
        QVERIFY(makeOlder(dir.filePath(u(".valdor-Link12")), 2 * kStaleTemporaryAgeSeconds));
        QVERIFY(QDir(dir.path()).mkdir(u(".valdor-Dir123")));
        QVERIFY(makeOlder(dir.filePath(u(".valdor-Dir123")), 2 * kStaleTemporaryAgeSeconds));
        QStringList kept{u(".valdor-Dir123"), u(".valdor-Fresh1"), u(".valdor-Link12"), u(".valdor-ab.123"),
                         u(".valdor-abc"), u(".valdor-abc1234"), u("Formularz 1.txt"), u("cel.txt"),
                         u("valdor-Ab3xY9")};
        if (::geteuid() == 0) {
            make(u(".valdor-Other1"), 2 * kStaleTemporaryAgeSeconds); // another user's
            QCOMPARE(::chown(QFile::encodeName(dir.filePath(u(".valdor-Other1"))).constData(), kNobody, kNobody), 0);
            kept << u(".valdor-Other1");
        }
        kept.sort();

        WriteOrderFile(dir.filePath(u("Formularz 1.txt")), fullOrder(), testSettings());

        QCOMPARE(entries(dir.path()), kept);
        QCOMPARE(readBytes(dir.filePath(u("cel.txt"))), QByteArray("hasło\r\n"));
    }

    void emptyFileReadsAsNoLines()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u("pusty.txt"));
        writeBytes(path, QByteArray());
        QCOMPARE(ReadOrderFileLines(path), QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestOrderFileIo)
#include "tst_orderfile_io.moc"
