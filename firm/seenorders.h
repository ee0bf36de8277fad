#pragma once

// The orders an importer run with --new has written, kept between runs in a file of the firm's
// choosing: each order's identity (its Message-ID) and number. Written only after a complete
// run, and whole (a new file renamed over the old), so that a run cut short writes its orders
// again next time rather than losing them.

#include <QByteArray>
#include <QHash>
#include <QString>

// The number of each order written, by its message's identity (as MessageIdentity gives it).
using SeenOrders = QHash<QString, QString>;

// A message's identity: its Message-ID, or, for a message without a usable one, the SHA-256 of
// its bytes.
QString MessageIdentity(const QString &messageId, const QByteArray &bytes);

// The orders recorded in the file at `path`; none when it does not exist yet. Throws AppError
// when it cannot be read or is not such a file.
SeenOrders ReadSeenOrders(const QString &path);

// Records `seen` in the file at `path`. Throws AppError when it cannot be written.
void WriteSeenOrders(const QString &path, const SeenOrders &seen);
