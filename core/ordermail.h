#pragma once

// The order as the firm receives it, with no socket and no engine: its number, its subject, the
// order's text as a UTF-8 part, the MIME entity of text and file, and the PGP/MIME wrapping of
// that entity once it is encrypted. Every line is ASCII and at most kMimeLineChars long, so that
// the SMTP client sends it as it stands.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

// The check of the number: this many bytes of the SHA-256 of the file, six hexadecimal digits. Few
// enough to read out on the telephone; two different orders saved on one day share a number once
// in some sixteen million.
inline constexpr int kOrderCheckBytes = 3;

// RFC 2045 6.7: a quoted-printable line holds at most 76 characters, its soft break included.
inline constexpr int kMimeLineChars = 76;

// "20261216-7F3A2C": the day the file was saved, and a check of its bytes. The same file gives the
// same number, so the firm sees a second send of one order for what it is.
QString OrderNumber(const QDate &saved, const QByteArray &fileBytes);

// The customer's first name and surname, from the order file's first two lines ("Imię: ",
// "Nazwisko: "), joined by a blank; empty when neither holds a name.
QString CustomerName(const QStringList &fileLines);

// "Formularz zamówienia usługi nr <number> – <name>"; without a name, only the number.
QString OrderSubject(const QString &number, const QString &customerName = QString());

// "Formularz został wysłany (nr <number>)."
QString SentWithNumberText(const QString &number);

// The line an order's text begins with when it reached the firm without the program's login,
// naming each endpoint that refused it ("port: reply").
QString LoginRefusalNote(const QStringList &refusals);

// The text as UTF-8 quoted-printable lines (RFC 2045 6.7): each line of `lines` ends with a hard
// line break, longer ones are broken softly; a blank at a line's end is encoded so that no
// transport can drop it.
QStringList QuotedPrintableLines(const QStringList &lines);

// A MIME entity: its header lines (a folded field holds its own CR LF) and its body lines.
struct MimeEntity {
    QStringList header;
    QStringList body;
    // The entity as bytes: header, empty line, body, each line ended by CR LF.
    QByteArray bytes() const;
};

// The headers that stand inside an encrypted order, where only the firm reads them (protected
// headers); empty texts are left out.
struct ProtectedHeaders {
    QString subject;
    QString from;
    QString to;
    QString date;
    QString messageId;
};

// The order as multipart/mixed: the order's text in UTF-8, then the file as it is, declared
// text/plain in code page 1250, with its name and as an attachment, then the machine-readable
// order `json` (when there is one) as application/json named by OrderJsonFileName. `inner` adds
// the protected headers of an encrypted message to the entity's header.
MimeEntity OrderEntity(const QString &number, const QStringList &fileLines, const QByteArray &fileBytes,
                       const QString &fileName, const ProtectedHeaders &inner = {}, const QByteArray &json = {});

// "zamowienie-20261216-7F3A2C.json"
QString OrderJsonFileName(const QString &number);

// The Content-Type line of a PGP/MIME encrypted message (RFC 3156 4), folded over two lines.
QString EncryptedContentType(const QString &boundary);

// Its body: the "Version: 1" part and the ASCII-armoured encrypted entity.
QStringList EncryptedBody(const QString &boundary, const QByteArray &armoured);

// The boundaries of the order's message. They begin with "=_", which neither quoted-printable,
// base64 nor an armoured message can produce at the start of a line.
QString OrderBoundary(const QString &number, const QString &kind);
