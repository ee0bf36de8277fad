#pragma once

// What the firm's importer makes of one received message, with no file, engine or terminal:
// whether it is an order, the order's data (from its JSON part, or read from the order file
// attached when it came without one), the marks of its record, and the record as CSV or JSON.
//
//   MailFacts (mailread) --> ReadOrderMail() --> ImportedOrder --> OrderRecord() --> CsvRecord / JSON line

#include "core/settings.h"
#include "firm/mailfacts.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The order's data part holds a few kilobytes; anything this large is no order's.
inline constexpr qint64 kLargestJsonPartBytes = 256 * 1024;

// An order file holds a few kilobytes; a larger attachment is not read as one.
inline constexpr qint64 kLargestOrderFileBytes = 64 * 1024;

struct ImportedOrder {
    enum Kind { NotAnOrder, Unreadable, Order };
    Kind kind = NotAnOrder;
    QString reason;       // Unreadable: why, in Polish, for the firm
    QJsonObject data;     // Order: the order's data, as its JSON part holds it
    QString number;       // Order: its number
    bool fromFile = false; // read from the attached order file: it came without a JSON part
    bool withoutLogin = false; // its subject says it came without the program's login
};

// The order in a message. A message is an order when it holds the program's JSON part
// ("zamowienie-<number>.json"), or an attached file that reads as an order file, or when its
// subject names an order (then a file that does not read makes it Unreadable); an encrypted
// message that cannot be decrypted is Unreadable, since nobody can say it is not one.
ImportedOrder ReadOrderMail(const MailFacts &mail, const Settings &settings);

// The order's data of a JSON part: a JSON object of a schema version this program knows, every
// key of the schema present with a value of its type; keys it does not know are left out.
// Throws AppError naming what is wrong.
QJsonObject ReadOrderJsonPart(const QByteArray &bytes);

// The data of an order read from its file, under the keys of the program's JSON part: sent when
// the message is dated, from the address it came from; what only the program can say (its
// version, when the file was saved, a second send) is null. Throws OrderFileFormatError.
QJsonObject OrderFileData(const QByteArray &fileBytes, const QString &number, const MailFacts &mail,
                          const Settings &settings);

// Whether the topmost Received field (unfolded), the one the firm's own server wrote, names
// `login` as the authenticated sender where Postfix writes it (smtpd_sasl_authenticated_header):
// the order came through the program's account, not to port 25 from anyone. Received fields
// further down, and the client's greeting, are the sender's to write.
bool ThroughAccount(const QString &firstReceived, const QString &login);

// What the importer says of an order besides its data.
struct ImportMarks {
    QString messageId;
    QDateTime received;
    bool encrypted = false;
    bool withoutLogin = false;
    bool throughMailProgram = false;
    bool throughAccount = false;
    bool duplicate = false;
};

// One record: the marks under "import", then the order's data.
QJsonObject OrderRecord(const ImportMarks &marks, const ImportedOrder &order);

// The columns of the CSV: every key of a record, nested keys joined by "." and the mailboxes
// numbered from 1 ("order.mailboxes.1.user"), always the same and in the same order: the marks
// under "import", the order's number, then the others by name.
QStringList CsvColumns();

// The texts of a record under those columns.
QStringList CsvTexts(const QJsonObject &record, const QStringList &columns);
