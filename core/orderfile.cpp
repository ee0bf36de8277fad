#include "core/orderfile.h"

#include "core/errors.h"
#include "core/ordertext.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {


[[noreturn]] void throwWriteError(int code)
{
    throw EInOutError(code, ioErrorText(code, FileAccess::Write));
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

void writeFileAtomically(const QByteArray &path, const QByteArray &bytes)
{
    struct stat existing {};
    if (::stat(path.constData(), &existing) == 0) {
        // A folder (an empty file name names one) is refused before anything is written.
        if (S_ISDIR(existing.st_mode))
            throwWriteError(EISDIR);
        // An existing file the user may not write is refused, although the rename would replace it.
        if (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0)
            throwWriteError(errno);
    }

    // A short name of its own, so that a target name near the length limit still fits.
    QByteArray pattern = folderOf(path);
    if (!pattern.endsWith('/'))
        pattern += '/';
    pattern += ".valdor-XXXXXX";
    FileDescriptor file(::mkostemp(pattern.data(), O_CLOEXEC)); // mkostemp creates it 0600
    if (file.get() < 0)
        throwWriteError(errno);
    TemporaryName temporary(pattern);

    writeAll(file.get(), bytes);
    if (::fsync(file.get()) != 0 || file.close() != 0)
        throwWriteError(errno);
    if (::rename(temporary.get(), path.constData()) != 0)
        throwWriteError(errno);
    temporary.release();
}

} // namespace

QByteArray orderFileBytes(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += toCodePage1250(line) + "\r\n";
    return bytes;
}

QStringList orderFileLines(const QByteArray &bytes)
{
    QString text = fromCodePage1250(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.isEmpty())
        return {};
    // A line end closes its line; it does not open another one.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

QString ioErrorText(int code, FileAccess access)
{
    switch (code) {
    case ENOENT:
        return access == FileAccess::Write ? QStringLiteral("Invalid filename") : QStringLiteral("File not found");
    case ENOTDIR:
        return QStringLiteral("Invalid filename");
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("File access denied");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("Disk full");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Too many open files");
    default:
        return QStringLiteral("I/O error %1").arg(code);
    }
}

void WriteOrderFile(const QString &path, const OrderValues &order, const Settings &settings)
{
    writeFileAtomically(QFile::encodeName(path), orderFileBytes(composeOrderLines(order, settings)));
}

QStringList readOrderFileLines(const QString &path)
{
    const auto cannotOpen = [&path](int code) {
        return EInOutError(code, QStringLiteral("Cannot open file ") + path);
    };
    FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        throw cannotOpen(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        throw cannotOpen(errno);
    // A folder opens for reading here, but it is no file to show.
    if (S_ISDIR(info.st_mode))
        throw cannotOpen(EISDIR);

    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            const int code = errno;
            if (code == EINTR)
                continue;
            throw EInOutError(code, ioErrorText(code, FileAccess::Read));
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    return orderFileLines(bytes);
}
