#pragma once

// Writing and reading the order file: code page 1250 bytes, CR LF after every line, no BOM.
// Failures throw EInOutError carrying errno, with the text the error box shows.

#include "core/codepage.h"
#include "core/ordervalues.h"
#include "core/settings.h"

#include <QByteArray>
#include <cerrno>
#include <QString>
#include <QStringList>

// The whole file's bytes: every line encoded and followed by CR LF.
QByteArray OrderFileBytes(const QStringList &lines);

// The lines of a file's bytes: CR LF, a lone CR and a lone LF each end a line.
QStringList OrderFileLines(const QByteArray &bytes);

enum class FileAccess { Write, Read };

// The errno of OpenRegularFile for anything but a folder or a regular file (a FIFO, a device, a
// socket): the program reads and replaces regular files only.
inline constexpr int kNotRegularFile = EINVAL;

// Opens path for reading, only when it names a regular file (a symbolic link to one included),
// and without ever blocking on a FIFO or a device. Returns the descriptor (close-on-exec), or -1
// with errno set: EISDIR for a folder, kNotRegularFile for other special files, ENOENT for a path
// that holds a NUL.
int OpenRegularFile(const QString &path);

// What makes an order file the one that was sent: its place, the file itself (a new save
// renames a new file over it), its size, modification time and content.
struct OrderFileStamp {
    QString path; // absolute
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    QByteArray digest; // SHA-256 of the content
    friend bool operator==(const OrderFileStamp &, const OrderFileStamp &) = default;
};

// The stamp of the regular file at path, read as OpenRegularFile opens it; an empty stamp (size
// -1) when it cannot be read.
OrderFileStamp OrderFileStampOf(const QString &path);

// Refuses, with an AppError that says why, an order file location that holds a line break or a
// NUL: its name goes into a mail header line, and a NUL would cut the path short.
void CheckOrderFilePath(const QString &path);

// The error box's text for a system error number. ENOENT means a missing folder when a file is
// being created, and a missing file when one is being read.
QString IoErrorText(int code, FileAccess access);

// The error box's text for an order file that cannot be opened to be read or sent.
QString CannotOpenFileText(const QString &path);

// Composes the order and puts it at path. The file appears only when complete: it is written to
// a temporary file in the same folder (mode 0600: it holds mailbox passwords) and renamed over
// path, so a failure leaves no partial file and an earlier file intact.
//  - A path with a line break or a NUL is refused first (CheckOrderFilePath).
//  - An existing target must be a regular file: a folder, a FIFO or a device is refused.
//  - A symbolic link of the user's own is followed: the file it names is replaced and the link
//    stays. Another user's link is refused, so that nobody can steer a save (as root above all)
//    onto a file of their choosing.
//  - A file with more than one hard link is replaced under this name only: its other names keep
//    the earlier contents.
//  - A replaced file keeps its owner and group where the process may give them (as root).
//  - Temporary files that an interrupted save left in the folder (the user's own, older than
//    kStaleTemporaryAge) are removed.
void WriteOrderFile(const QString &path, const OrderValues &order, const Settings &settings);

// A temporary file older than this belongs to a save that will never finish: a save takes far
// less, even on a slow network folder.
inline constexpr int kStaleTemporaryAgeSeconds = 60;

// The viewer shows an order file of a few kilobytes; anything larger than this is no order file,
// and a text box holding it would take gigabytes.
inline constexpr qint64 kLargestReadFile = 64 * 1024 * 1024;

// The lines of the file at path. Throws EInOutError: "Cannot open file " + path when it cannot
// be opened or is no regular file (a folder, a FIFO, a device), a text that names the limit when
// it holds more than kLargestReadFile bytes, the mapped text when reading fails part way.
QStringList ReadOrderFileLines(const QString &path);
// The same file's bytes, as they stand, under the same checks.
QByteArray ReadOrderFileBytes(const QString &path);
