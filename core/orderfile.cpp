#include "core/orderfile.h"

#include "core/errors.h"
#include "core/oneline.h"
#include "core/ordertext.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {


[[noreturn]] void throwWriteError(int code)
{
    throw EInOutError(code, IoErrorText(code, FileAccess::Write));
}

// Owns a descriptor so that every way out of a read or a write closes it.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return m_fd; }
    // Closing can report a delayed write error, so it is a step of its own.
    int close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

// Removes the temporary file unless the rename has taken it over.
class TemporaryName {
public:
    explicit TemporaryName(QByteArray name) : m_name(std::move(name)) {}
    ~TemporaryName()
    {
        if (!m_name.isEmpty())
            ::unlink(m_name.constData());
    }
    TemporaryName(const TemporaryName &) = delete;
    TemporaryName &operator=(const TemporaryName &) = delete;

    const char *get() const { return m_name.constData(); }
    void release() { m_name.clear(); }

private:
    QByteArray m_name;
};

// The folder that holds path: everything before its last "/".
QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

void writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throwWriteError(errno);
        }
        if (written == 0)
            throwWriteError(ENOSPC);
        data += written;
        left -= written;
    }
}

const char kTemporaryPrefix[] = ".valdor-";
constexpr int kTemporaryRandomChars = 6; // the XXXXXX that mkostemp fills with letters and digits

[[noreturn]] void throwNotReplaceable(const QByteArray &path)
{
    throw EInOutError(kNotRegularFile, QStringLiteral("Plik %1 nie jest zwykłym plikiem i nie może zostać zastąpiony")
                                           .arg(QFile::decodeName(path)));
}

// The file a save replaces: the path itself, or the file that the user's own symbolic link names.
QByteArray saveTarget(const QByteArray &path)
{
    struct stat link {};
    if (::lstat(path.constData(), &link) != 0 || !S_ISLNK(link.st_mode))
        return path;
    if (link.st_uid != ::geteuid())
        throwWriteError(EACCES);
    char *resolved = ::realpath(path.constData(), nullptr);
    if (resolved == nullptr)
        throwWriteError(errno); // a link to nothing names no folder to save in
    const QByteArray target(resolved);
    ::free(resolved);
    return target;
}

bool isTemporaryName(const char *name)
{
    const qsizetype prefix = qsizetype(sizeof kTemporaryPrefix) - 1;
    if (qstrncmp(name, kTemporaryPrefix, prefix) != 0 || qstrlen(name) != prefix + kTemporaryRandomChars)
        return false;
    for (const char *c = name + prefix; *c != '\0'; ++c) {
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')))
            return false;
    }
    return true;
}

// A save killed half way leaves its temporary file, passwords and all. Those of this user that
// have not changed for a while are removed; anything else is left alone, and so is a failure.
void removeStaleTemporaries(const QByteArray &folder)
{
    DIR *listing = ::opendir(folder.constData());
    if (listing == nullptr)
        return;
    const time_t now = ::time(nullptr);
    while (const dirent *entry = ::readdir(listing)) {
        if (!isTemporaryName(entry->d_name))
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)
            && info.st_uid == ::geteuid() && now - info.st_mtime > kStaleTemporaryAgeSeconds)
            ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

void writeFileAtomically(const QByteArray &path, const QByteArray &bytes)
{
    const QByteArray target = saveTarget(path);
    struct stat existing {};
    const bool exists = ::stat(target.constData(), &existing) == 0;
    if (exists) {
        // A folder (an empty file name names one) is refused before anything is written.
        if (S_ISDIR(existing.st_mode))
            throwWriteError(EISDIR);
        // A FIFO or a device would become a regular file under the same name.
        if (!S_ISREG(existing.st_mode))
            throwNotReplaceable(path);
        // An existing file the user may not write is refused, although the rename would replace it.
        if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
            throwWriteError(errno);
    }

    const QByteArray folder = folderOf(target);
    removeStaleTemporaries(folder);

    // A short name of its own, so that a target name near the length limit still fits.
    QByteArray pattern = folder;
    if (!pattern.endsWith('/'))
        pattern += '/';
    pattern += kTemporaryPrefix + QByteArray(kTemporaryRandomChars, 'X');
    FileDescriptor file(::mkostemp(pattern.data(), O_CLOEXEC)); // mkostemp creates it 0600
    if (file.get() < 0)
        throwWriteError(errno);
    TemporaryName temporary(pattern);

    writeAll(file.get(), bytes);
    // The replaced file's owner and group stay, where the process may give them (as root); a
    // group of the user's own is kept too. Otherwise the file is the user's, as it would be new.
    if (exists) {
        const bool kept = ::fchown(file.get(), existing.st_uid, existing.st_gid) == 0
                          || ::fchown(file.get(), uid_t(-1), existing.st_gid) == 0;
        Q_UNUSED(kept);
    }
    if (::fsync(file.get()) != 0 || file.close() != 0)
        throwWriteError(errno);
    if (::rename(temporary.get(), target.constData()) != 0)
        throwWriteError(errno);
    temporary.release();
}

} // namespace

QByteArray OrderFileBytes(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += ToCodePage1250(line) + "\r\n";
    return bytes;
}

QStringList OrderFileLines(const QByteArray &bytes)
{
    QString text = FromCodePage1250(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.isEmpty())
        return {};
    // A line end closes its line; it does not open another one.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

QString IoErrorText(int code, FileAccess access)
{
    switch (code) {
    case ENOENT:
        return access == FileAccess::Write ? QCoreApplication::translate("OrderFile", "Invalid filename")
                                           : QCoreApplication::translate("OrderFile", "File not found");
    case ENOTDIR:
        return QCoreApplication::translate("OrderFile", "Invalid filename");
    case EACCES:
    case EPERM:
    case EROFS:
        return QCoreApplication::translate("OrderFile", "File access denied");
    case ENOSPC:
    case EDQUOT:
        return QCoreApplication::translate("OrderFile", "Disk full");
    case EMFILE:
    case ENFILE:
        return QCoreApplication::translate("OrderFile", "Too many open files");
    default:
        return QCoreApplication::translate("OrderFile", "I/O error %1").arg(code);
    }
}

QString CannotOpenFileText(const QString &path)
{
    return QCoreApplication::translate("OrderFile", "Cannot open file ") + path;
}

OrderFileStamp OrderFileStampOf(const QString &path)
{
    OrderFileStamp stamp;
    const int fd = OpenRegularFile(path);
    if (fd < 0)
        return stamp;
    QFile file;
    struct stat status {};
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return stamp;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (::fstat(fd, &status) != 0 || !hash.addData(&file))
        return stamp;
    stamp.path = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    stamp.device = quint64(status.st_dev);
    stamp.inode = quint64(status.st_ino);
    stamp.size = qint64(status.st_size);
    stamp.modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    stamp.digest = hash.result();
    return stamp;
}

int OpenRegularFile(const QString &path)
{
    if (path.contains(QChar(0))) {
        errno = ENOENT; // no file has such a name
        return -1;
    }
    const QByteArray name = QFile::encodeName(path);
    // Without O_NONBLOCK a FIFO holds the open until a writer comes, which may be never.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info {};
    int code = 0;
    if (::fstat(fd, &info) != 0)
        code = errno;
    else if (S_ISDIR(info.st_mode))
        code = EISDIR;
    else if (!S_ISREG(info.st_mode))
        code = kNotRegularFile;
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        code = errno;
    if (code != 0) {
        ::close(fd);
        errno = code;
        return -1;
    }
    return fd;
}

void CheckOrderFilePath(const QString &path)
{
    if (HoldsLineBreak(path))
        throw EInOutError(EINVAL, QStringLiteral("Ścieżka dostępu i nazwa pliku nie mogą zawierać znaku końca wiersza"));
}

void WriteOrderFile(const QString &path, const OrderValues &order, const Settings &settings)
{
    CheckOrderFilePath(path);
    writeFileAtomically(QFile::encodeName(path), OrderFileBytes(ComposeOrderLines(order, settings)));
}

QByteArray ReadOrderFileBytes(const QString &path)
{
    const auto cannotOpen = [&path](int code) {
        return EInOutError(code, CannotOpenFileText(path));
    };
    FileDescriptor file(OpenRegularFile(path));
    if (file.get() < 0)
        throw cannotOpen(errno);
    const auto tooLarge = [&path] {
        return EInOutError(EFBIG, QStringLiteral("Plik %1 jest zbyt duży, by go pokazać (ponad %2 MiB)")
                                      .arg(path)
                                      .arg(kLargestReadFile / (1024 * 1024)));
    };
    struct stat info {};
    if (::fstat(file.get(), &info) == 0 && info.st_size > kLargestReadFile)
        throw tooLarge();

    // The size may change while the file is read: the limit holds for what is read, too.
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            const int code = errno;
            if (code == EINTR)
                continue;
            throw EInOutError(code, IoErrorText(code, FileAccess::Read));
        }
        if (got == 0)
            break;
        if (bytes.size() + got > kLargestReadFile)
            throw tooLarge();
        bytes.append(buffer, got);
    }
    return bytes;
}

QStringList ReadOrderFileLines(const QString &path)
{
    return OrderFileLines(ReadOrderFileBytes(path));
}
