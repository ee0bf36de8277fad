/*
 * Keeps one order draft on disk as JSON and gets it back, with the text form and the file handling
 * kept apart. DraftBytes and ReadDraft only convert between the draft and bytes, while the other
 * functions work on a path and never look at what the bytes mean. Saving runs DraftBytes and then
 * WriteDraftFile; loading runs ReadDraftFile and then ReadDraft. The two halves fail differently:
 * bad content throws AppError, a failing file operation throws EInOutError. No state is kept
 * between calls, so the caller passes the path each time.
 */
#include "core/orderdraft.h"

#include "core/errors.h"
#include "core/orderjson.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A rename is on the disk only once its folder is: without this a power cut right after the
// write may bring back the draft before it.
void syncFolder(const QString &folder)
{
    // Failures here are ignored: the caller's rename or link is already done, and only its
    // durability is in question.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Set-aside names taken by earlier drafts of the same second before another is tried.
constexpr int kAsideNamesPerSecond = 100;

} // namespace

QByteArray DraftBytes(const OrderDraft &draft)
{
    // Qt::ISODate drops the milliseconds, so a draft read back may be up to a second older than
    // the one saved.
    QJsonObject json;
    json.insert(QStringLiteral("format"), kDraftFormat);
    json.insert(QStringLiteral("saved"), draft.saved.toUTC().toString(Qt::ISODate));
    json.insert(QStringLiteral("order"), OrderValuesJson(draft.order));
    return QJsonDocument(json).toJson(QJsonDocument::Indented);
}

OrderDraft ReadDraft(const QByteArray &bytes)
{
    // An empty file is a parse error too, so it is refused here and not taken for an empty order.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw AppError(QCoreApplication::translate("OrderDraft", "the draft is not JSON: %1 at byte %2").arg(error.errorString()).arg(error.offset));
    if (!document.isObject())
        throw AppError(QCoreApplication::translate("OrderDraft", "the draft is not a JSON object"));
    const QJsonObject json = document.object();
    // A missing, textual or fractional format becomes -1, which matches no format and is refused
    // below.
    const int format = json.value(QStringLiteral("format")).toInt(-1);
    if (format != kDraftFormat)
        throw AppError(QCoreApplication::translate("OrderDraft", "the draft is of format %1, this program reads format %2").arg(format).arg(kDraftFormat));
    OrderDraft draft;
    draft.saved = QDateTime::fromString(json.value(QStringLiteral("saved")).toString(), Qt::ISODate).toUTC();
    if (!draft.saved.isValid())
        throw AppError(QCoreApplication::translate("OrderDraft", "the draft's \"saved\" is not a date and time"));
    // Tested before toObject(), which would quietly turn a missing or wrongly typed value into an
    // empty object.
    if (!json.value(QStringLiteral("order")).isObject())
        throw AppError(QCoreApplication::translate("OrderDraft", "the draft's \"order\" is not a JSON object"));
    draft.order = OrderValuesFromJson(json.value(QStringLiteral("order")).toObject());
    return draft;
}

QString DraftPath(const QString &folder)
{
    return folder + QLatin1Char('/') + QString::fromLatin1(kDraftFileName);
}

void WriteDraftFile(const QString &path, const QByteArray &bytes)
{
    const QString folder = QFileInfo(path).absolutePath();
    const auto fail = [&path](int code, const QString &reason) {
        return EInOutError(code, QCoreApplication::translate("OrderDraft", "Can't keep the draft of the form in %1: %2").arg(path, reason));
    };
    if (!QDir().mkpath(folder))
        throw fail(errno, QString::fromLocal8Bit(strerror(errno)));
    // Until commit() the bytes go to a temporary file, which the destructor discards, so any throw
    // below leaves the earlier draft in place.
    QSaveFile file(path);
    // Unbuffered: a buffered write that fails only when the file is closed (a full disk) goes
    // unnoticed by commit(), which would rename an empty file over the earlier draft.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw fail(EIO, file.errorString());
    // Before a byte is written: the mode the file is created with follows the umask.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0)
        throw fail(errno, QString::fromLocal8Bit(strerror(errno)));
    // A short write counts as a failure and skips commit(), so a truncated draft never replaces a
    // whole one.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw fail(EIO, file.errorString());
    syncFolder(folder);
}

std::optional<QByteArray> ReadDraftFile(const QString &path)
{
    // No file gives nullopt, but an empty file gives empty bytes, which ReadDraft refuses.
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    const auto fail = [&path](const QString &reason) {
        return EInOutError(EIO, QCoreApplication::translate("OrderDraft", "Can't read the draft of the form %1: %2").arg(path, reason));
    };
    if (!file.open(QIODevice::ReadOnly))
        throw fail(file.errorString());
    if (file.size() > kLargestDraft)
        throw fail(QCoreApplication::translate("OrderDraft", "larger than %1 bytes").arg(kLargestDraft));
    // The file may have grown since the size check. Asking for one byte over the limit shows it:
    // 1048576 bytes pass, 1048577 are refused.
    QByteArray bytes = file.read(kLargestDraft + 1);
    // A failed read() also returns an empty array, so only error() tells it from an empty file.
    if (file.error() != QFileDevice::NoError)
        throw fail(file.errorString());
    if (bytes.size() > kLargestDraft)
        throw fail(QCoreApplication::translate("OrderDraft", "larger than %1 bytes").arg(kLargestDraft));
    return bytes;
}

QString SetDraftAside(const QString &path, const QDateTime &now)
{
    const QFileInfo info(path);
    const QString stem = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("-odlozony-")
                         + now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // The first try has no number, the second ends in "-2" and the last in "-100".
    for (int n = 1; n <= kAsideNamesPerSecond; ++n) {
        const QString aside = stem + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + QStringLiteral(".json");
        // Never over another file: link() fails when the name is taken, where rename() would replace it.
        if (::link(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0) {
            ::unlink(QFile::encodeName(path).constData());
            syncFolder(info.absolutePath());
            return aside;
        }
        // Only a taken name is worth another try. After the last one errno is still EEXIST, which
        // the throw below reports.
        if (errno != EEXIST)
            break;
    }
    throw EInOutError(errno, QCoreApplication::translate("OrderDraft", "Can't set the draft of the form %1 aside: %2")
                                 .arg(path, QString::fromLocal8Bit(strerror(errno))));
}

void RemoveDraftFile(const QString &path)
{
    // ENOENT means the draft is already gone, which is the result wanted.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        throw EInOutError(errno, QCoreApplication::translate("OrderDraft", "Can't remove the draft of the form %1: %2")
                                     .arg(path, QString::fromLocal8Bit(strerror(errno))));
}
