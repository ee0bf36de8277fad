#pragma once

// CSV as RFC 4180 writes it, for a spreadsheet or a billing system: every field in double
// quotes (a quote inside doubled), CR LF after every record, UTF-8. A cell that a spreadsheet
// would take for a formula is neutralised as OWASP advises (CSV injection): a text beginning
// with "=", "+", "-", "@", a tab or a carriage return gets a leading apostrophe, so that an
// order's text is shown, never run.

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

// The cell of one text, quoted and neutralised.
QString CsvCell(const QString &text);

// One record: its cells separated by commas, ended by CR LF, as UTF-8.
QByteArray CsvRecord(const QStringList &texts);

// The text of a JSON value in a cell: a string as it stands, true/false, a number as JSON writes
// it, empty for null or a missing value.
QString CsvText(const QJsonValue &value);
