/*
 * Composes the order's mail as lists of lines: the number and subject, then a multipart entity
 * holding the readable text and the attachments, and the wrapping for its encrypted form. Lines
 * carry no line ends until MimeEntity::bytes joins them, except for folds inside a header. The
 * number ties the pieces together, as it goes into the subject, the boundary and the name of the
 * JSON attachment. For an encrypted message the entity is built first, with the protected headers
 * in it, and its encrypted bytes then go to EncryptedBody.
 */
#include "core/ordermail.h"

#include "core/mailmessage.h"

#include <QCryptographicHash>

namespace {

// The blank after the colon belongs to the label: a first line without it does not match and gives
// no name.
const QString kFirstNameLabel = QStringLiteral("Imię: ");
const QString kSurnameLabel = QStringLiteral("Nazwisko: ");

// Bytes that stand for themselves in quoted-printable (RFC 2045 6.7 (2)): printable ASCII but "=".
bool isLiteralInQp(uchar c)
{
    // Blanks count as literal here; qpLine makes the exception for one that ends a line.
    return (c >= 33 && c <= 126 && c != '=') || c == ' ' || c == '\t';
}

QString hexEscape(uchar c)
{
    // Two digits, padded and in capitals as quoted-printable requires: a tab becomes "=09", and
    // "ł", two bytes in UTF-8, becomes "=C5=82".
    return QStringLiteral("=%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
}

// One line of text as quoted-printable lines: soft breaks ("=" at the end) keep each within
// kMimeLineChars; an escape is never split.
QStringList qpLine(const QByteArray &utf8)
{
    QStringList out;
    QString line;
    // Works on bytes, so a soft break may fall between the two escapes of one letter; a reader
    // joins the lines before it decodes UTF-8.
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const uchar c = static_cast<uchar>(utf8[i]);
        const bool last = i + 1 == utf8.size();
        // A blank at the end of a line would be taken away by a transport that trims lines.
        const QString piece = isLiteralInQp(c) && !(last && (c == ' ' || c == '\t')) ? QString(QChar(c)) : hexEscape(c);
        // The last piece may use the place of the soft break, which it does not need.
        const int room = last ? kMimeLineChars : kMimeLineChars - 1;
        // Before the last piece a line holds at most 75 characters, which leaves room for "=". So
        // 76 letters fit on one line, while 77 give 75 letters with "=" and then the other two.
        if (line.size() + piece.size() > room) {
            out << line + QLatin1Char('=');
            line.clear();
        }
        line += piece;
    }
    // Also reached for an empty text, which gives one empty line, so blank lines of the order
    // survive.
    out << line;
    return out;
}

QStringList base64Lines(const QByteArray &bytes)
{
    QStringList lines;
    // Padding may stand only at the very end of base64, so kBase64LineBytes has to be a multiple
    // of three. The last slice may be shorter, and empty input gives no lines.
    for (qsizetype at = 0; at < bytes.size(); at += kBase64LineBytes)
        lines << Base64Line(bytes.mid(at, kBase64LineBytes));
    return lines;
}

QString valueAfter(const QStringList &lines, int index, const QString &label)
{
    // The index is tested first because the file may have fewer lines than the names need.
    if (index >= lines.size() || !lines[index].startsWith(label))
        return QString();
    return lines[index].mid(label.size()).trimmed();
}

} // namespace

QString OrderNumber(const QDate &saved, const QByteArray &fileBytes)
{
    // The digits depend on the bytes alone: the same file saved on another day keeps them and
    // differs only in the date part.
    const QByteArray check = QCryptographicHash::hash(fileBytes, QCryptographicHash::Sha256).left(kOrderCheckBytes);
    // The result is plain ASCII, which the boundary and the JSON file name rely on.
    return saved.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('-') + QString::fromLatin1(check.toHex().toUpper());
}

QString CustomerName(const QStringList &fileLines)
{
    QStringList names{valueAfter(fileLines, 0, kFirstNameLabel), valueAfter(fileLines, 1, kSurnameLabel)};
    // Without this a missing first name would leave a blank before the surname.
    names.removeAll(QString());
    return names.join(QLatin1Char(' '));
}

QString OrderSubject(const QString &number, const QString &customerName)
{
    const QString subject = QStringLiteral("Formularz zamówienia usługi nr ") + number;
    // The subject holds letters outside ASCII, so it has to pass through EncodeHeaderText before
    // it becomes a header line.
    return customerName.isEmpty() ? subject : subject + QStringLiteral(" – ") + customerName;
}

QString SentWithNumberText(const QString &number)
{
    return QStringLiteral("Formularz został wysłany (nr %1).").arg(number);
}

QString LoginRefusalNote(const QStringList &refusals)
{
    return QStringLiteral("Uwaga: serwer odrzucił logowanie programu (%1); zamówienie doszło bez logowania.")
        .arg(refusals.join(QStringLiteral("; ")));
}

QStringList QuotedPrintableLines(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines)
        out << qpLine(line.toUtf8());
    return out;
}

QByteArray MimeEntity::bytes() const
{
    // The doubled CR LF ends the last header line and adds the empty line after it. toLatin1
    // cannot carry letters such as "ł", so all text must be encoded before it gets here.
    return (header.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n") + body.join(QStringLiteral("\r\n"))
            + QStringLiteral("\r\n"))
        .toLatin1();
}

QString OrderBoundary(const QString &number, const QString &kind)
{
    // A multipart inside another needs a boundary of its own, or the inner one's end would be
    // taken for the outer's; `kind` keeps the two apart for one order number.
    return QStringLiteral("=_valdor_%1_%2").arg(number, kind);
}

QString OrderJsonFileName(const QString &number)
{
    return QStringLiteral("zamowienie-%1.json").arg(number);
}

MimeEntity OrderEntity(const QString &number, const QStringList &fileLines, const QByteArray &fileBytes,
                       const QString &fileName, const ProtectedHeaders &inner, const QByteArray &json)
{
    const QString boundary = OrderBoundary(number, QStringLiteral("order"));
    MimeEntity entity;
    // A reader that shows protected headers knows them by this parameter (draft-autocrypt-lamps).
    const bool protectedHeaders = !inner.subject.isEmpty();
    entity.header << QStringLiteral("Content-Type: multipart/mixed;\r\n\tboundary=\"%1\"%2")
                         .arg(boundary, protectedHeaders ? QStringLiteral("; protected-headers=\"v1\"") : QString());
    // The subject alone switches these headers on: an `inner` with a date but no subject adds
    // nothing.
    if (protectedHeaders) {
        const auto add = [&entity](const char *field, const QString &value) {
            if (!value.isEmpty())
                entity.header << QLatin1String(field) + value;
        };
        add("Subject: ", EncodeHeaderText(inner.subject));
        add("From: ", EncodeMailbox(inner.from));
        add("To: ", EncodeMailbox(inner.to));
        add("Date: ", inner.date);
        add("Message-ID: ", inner.messageId);
    }

    // An ASCII name may still be changed by AsciiFileName, hence both tests. A name that is not
    // plain goes out twice: its ASCII form in name=, and the full one in the extended filename*=
    // form.
    const bool plainName = IsAscii(fileName) && fileName == AsciiFileName(fileName);
    // The opening sentence precedes the first boundary, where MIME readers skip it. The file
    // travels as base64, so its code page 1250 bytes and line ends arrive unchanged, whereas the
    // text part is re-encoded for reading.
    entity.body << QStringLiteral("This is a multipart MIME message.") << QString()
                << QStringLiteral("--") + boundary << QStringLiteral("Content-Type: text/plain; charset=\"UTF-8\"")
                << QStringLiteral("Content-Transfer-Encoding: quoted-printable") << QString()
                << QuotedPrintableLines(fileLines)
                << QString() // the line break before a boundary belongs to it: the last line keeps its own
                << QStringLiteral("--") + boundary
                << QStringLiteral("Content-Type: text/plain; charset=\"windows-1250\";")
                << QStringLiteral("\tname=") + QuotedParameter(plainName ? fileName : AsciiFileName(fileName))
                << QStringLiteral("Content-Transfer-Encoding: base64")
                << QStringLiteral("Content-Disposition: attachment;")
                << (plainName ? QStringLiteral("\tfilename=") + QuotedParameter(fileName)
                              : QStringLiteral("\tfilename*=") + ExtendedParameterValue(fileName))
                << QString() << base64Lines(fileBytes) << QString();
    // Empty when the order file could not be parsed into values; the mail then goes with the text
    // and the file alone.
    if (!json.isEmpty()) {
        // The number is ASCII, and so is the name.
        const QString name = QuotedParameter(OrderJsonFileName(number));
        entity.body << QStringLiteral("--") + boundary << QStringLiteral("Content-Type: application/json; charset=utf-8;")
                    << QStringLiteral("\tname=") + name << QStringLiteral("Content-Transfer-Encoding: base64")
                    << QStringLiteral("Content-Disposition: attachment;") << QStringLiteral("\tfilename=") + name
                    << QString() << base64Lines(json) << QString();
    }
    // The trailing "--" marks the end of the multipart, so it must follow the last part, whether
    // or not JSON was added.
    entity.body << QStringLiteral("--") + boundary + QStringLiteral("--");
    return entity;
}

QString EncryptedContentType(const QString &boundary)
{
    // One string holding its own line break: the tab after CR LF makes the second line a
    // continuation. The boundary has to be the one given to EncryptedBody.
    return QStringLiteral("Content-Type: multipart/encrypted; protocol=\"application/pgp-encrypted\";\r\n"
                          "\tboundary=\"%1\"")
        .arg(boundary);
}

QStringList EncryptedBody(const QString &boundary, const QByteArray &armoured)
{
    // RFC 3156 wants exactly two parts in this order, the version part first. The armoured text is
    // ASCII already and needs no transfer encoding.
    QStringList body{QStringLiteral("This is an OpenPGP/MIME encrypted message (RFC 3156)."),
                     QString(),
                     QStringLiteral("--") + boundary,
                     QStringLiteral("Content-Type: application/pgp-encrypted"),
                     QStringLiteral("Content-Description: PGP/MIME version identification"),
                     QString(),
                     QStringLiteral("Version: 1"),
                     QString(),
                     QStringLiteral("--") + boundary,
                     QStringLiteral("Content-Type: application/octet-stream; name=\"encrypted.asc\""),
                     QStringLiteral("Content-Description: OpenPGP encrypted message"),
                     QStringLiteral("Content-Disposition: inline; filename=\"encrypted.asc\""),
                     QString()};
    QString text = QString::fromLatin1(armoured);
    // Split at LF alone, lines ending in CR LF would keep their CR and get a second one when the
    // body is joined.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A final line end would split into an additional empty line: "a\nb\n" has to give two lines,
    // not three.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    body << text.split(QLatin1Char('\n')) << QString() << QStringLiteral("--") + boundary + QStringLiteral("--");
    return body;
}
