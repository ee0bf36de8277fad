/*
 * Gives each message a text key and keeps a map from key to order number in a tab-separated text
 * file under a heading line. Reading turns the file into a map, and writing replaces the file with
 * the whole map, so entries missing from the map passed in are dropped.
 */
#include "firm/seenorders.h"

#include "core/errors.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>

namespace {

// The file's first line: what it is, so that a wrong path is refused rather than overwritten.
const QByteArray kHeading = "valdor-orders seen 1";

// RFC 5322 2.1.1: a header line holds at most 998 characters, and a Message-ID no more.
constexpr qsizetype kLongestMessageId = 998;

} // namespace

QString MessageIdentity(const QString &messageId, const QByteArray &bytes)
{
    // Refusing control characters and spaces also keeps tabs and line feeds, the state file's
    // separators, out of the key.
    const bool usable = !messageId.isEmpty() && messageId.size() <= kLongestMessageId
                        && std::all_of(messageId.begin(), messageId.end(), [](QChar c) { return c > u' ' && c != u'\x7f'; });
    if (usable)
        return u'<' + messageId + u'>';
    // Without a leading "<", a hash key can never equal a Message-ID key.
    return QStringLiteral("sha256:") + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

SeenOrders ReadSeenOrders(const QString &path)
{
    SeenOrders seen;
    QFile file(path);
    if (!file.exists())
        return seen;
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("nie można odczytać pliku stanu %1: %2").arg(path, file.errorString()));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // An existing but empty file is refused here too.
    if (lines.value(0) != kHeading)
        throw AppError(QStringLiteral("%1 nie jest plikiem stanu valdor-orders").arg(path));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // The final line feed leaves an empty last element after the split.
        if (lines[i].isEmpty())
            continue;
        const QList<QByteArray> fields = lines[i].split('\t');
        // The number may be empty, the identity not.
        if (fields.size() != 2 || fields[0].isEmpty())
            throw AppError(QStringLiteral("plik stanu %1, wiersz %2: nieczytelny").arg(path).arg(i + 1));
        seen.insert(QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1]));
    }
    return seen;
}

void WriteSeenOrders(const QString &path, const SeenOrders &seen)
{
    // Sorted, so that the file changes only by what a run adds.
    QStringList identities = seen.keys();
    identities.sort();
    QByteArray text = kHeading + '\n';
    for (const QString &identity : identities)
        text += identity.toUtf8() + '\t' + seen.value(identity).toUtf8() + '\n';
    QSaveFile file(path);
    // Commit runs only after a full write; on an earlier failure the old file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw AppError(QStringLiteral("nie można zapisać pliku stanu %1: %2").arg(path, file.errorString()));
}
