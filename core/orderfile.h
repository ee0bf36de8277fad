#pragma once

// Writing and reading the order file: code page 1250 bytes, CR LF after every line, no BOM.
// Failures throw EInOutError carrying errno, with the text the error box shows.

#include "core/codepage.h"
#include "core/ordervalues.h"
#include "core/settings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The whole file's bytes: every line encoded and followed by CR LF.
QByteArray orderFileBytes(const QStringList &lines);

// The lines of a file's bytes: CR LF, a lone CR and a lone LF each end a line.
QStringList orderFileLines(const QByteArray &bytes);

enum class FileAccess { Write, Read };

// The error box's text for a system error number. ENOENT means a missing folder when a file is
// being created, and a missing file when one is being read.
QString ioErrorText(int code, FileAccess access);

// Composes the order and puts it at path. The file appears only when complete: it is written to
// a temporary file in the same folder (mode 0600: it holds mailbox passwords) and renamed over
// path, so a failure leaves no partial file and an earlier file intact.
void WriteOrderFile(const QString &path, const OrderValues &order, const Settings &settings);

// The lines of the file at path. Throws EInOutError: "Cannot open file " + path when it cannot
// be opened (a folder included), the mapped text when reading fails part way.
QStringList readOrderFileLines(const QString &path);
