#pragma once

// The draft of the order form (the firm's build): what the customer has typed, kept in the
// program's data folder so that quitting, a crash or a power cut loses nothing.
//
//   the order form's values --DraftBytes--> WriteDraftFile (atomic, mode 0600) --> draft file
//   draft file --ReadDraftFile--> ReadDraft --> the order form at the next start
//
// The file is JSON: {"format": kDraftFormat, "saved": "<ISO 8601, UTC>", "order": {...}}, the
// order under the keys of the order's JSON (core/orderjson.h). A draft that cannot be read is set
// aside under another name, never deleted: it may hold the only copy of a long order.

#include "core/ordervalues.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

// Raised whenever what the file holds changes meaning; a draft of another format is set aside.
inline constexpr int kDraftFormat = 1;

// The file's name in the data folder.
inline constexpr char kDraftFileName[] = "formularz-roboczy.json";

// An order's draft is a few kilobytes; anything much larger is no draft of ours, and is not
// read into memory.
inline constexpr qint64 kLargestDraft = 1024 * 1024;

struct OrderDraft {
    OrderValues order;
    QDateTime saved; // UTC
};

// The draft file's whole content.
QByteArray DraftBytes(const OrderDraft &draft);

// The draft that bytes hold. Throws AppError saying why when they are no draft of this format.
OrderDraft ReadDraft(const QByteArray &bytes);

// The draft file's path in folder.
QString DraftPath(const QString &folder);

// Puts bytes at path whole or not at all: written beside it, flushed to the disk and renamed over
// it, readable by its owner only (it holds mailbox passwords). Creates the folder when missing.
// Throws EInOutError with the system's reason; an earlier draft then stays as it was.
void WriteDraftFile(const QString &path, const QByteArray &bytes);

// The draft file's bytes; nothing when there is none. Throws EInOutError when it cannot be read
// or is larger than kLargestDraft.
std::optional<QByteArray> ReadDraftFile(const QString &path);

// Renames the draft at path to a name of its own beside it ("formularz-roboczy-odlozony-<UTC
// time>.json", a number added when taken) and returns that name. Throws EInOutError when it
// cannot be renamed.
QString SetDraftAside(const QString &path, const QDateTime &now);

// Removes the draft at path; none there is fine. Throws EInOutError when it stays.
void RemoveDraftFile(const QString &path);
