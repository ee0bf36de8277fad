/*
 * Builds the texts of a mail message as strings and lists of lines, without sending anything.
 * Header texts pass through EncodeHeaderText or EncodeMailbox, which leave harmless ASCII alone
 * and hand the rest to EncodedWords; HeaderBlock puts the results together. For a message with
 * attachments, MultipartPreamble, AttachmentPartHeader and MultipartClosing give the lines around
 * the contents, and all of them need the same boundary string. The functions keep no state between
 * calls, so the caller carries the header list and the boundary from step to step.
 */
#include "core/mailmessage.h"

#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>

namespace {

// English names whatever the locale: mail headers are read by programs, not by people.
const char *const kDayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char *const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Pads to two places and never cuts: 5 gives "05", 123 stays "123".
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

bool isControlOrBlank(QChar c)
{
    return c.unicode() <= 32;
}

bool isControl(QChar c)
{
    return c.unicode() < 32 || c.unicode() == 127;
}

// Characters that stand for themselves in a "Q" encoded-word anywhere, a phrase included
// (RFC 2047 5 (3)); the blank becomes "_", everything else "=XX".
bool isPlainInQ(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' || c == '*'
        || c == '+' || c == '-' || c == '/';
}

// Works on UTF-8 bytes, not characters: "ł" is C5 82 and becomes "=C5=82". The cast to uchar
// matters where char is signed, since a negative value would print as a long run of hex digits.
QByteArray qEncoded(QByteArrayView character)
{
    QByteArray out;
    for (const char c : character) {
        if (c == ' ')
            out += '_';
        else if (isPlainInQ(c))
            out += c;
        else
            out += '=' + QByteArray::number(static_cast<uchar>(c), 16).toUpper().rightJustified(2, '0');
    }
    return out;
}

// The labels of a name made of letters, digits and hyphens joined by single dots; 0 when it is
// not such a name. A loop, not a regular expression: every send asks it, and compiling one
// costs a first send more than the rest of its texts.
int DottedLabels(const QString &name)
{
    // Counts the dots that close a non-empty label; the last label has no dot after it and is
    // added on return. "a.b" gives 1 + 1 = 2, while "a..b", ".a", "a." and an empty text give 0.
    int labels = 0;
    qsizetype labelLength = 0;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'.') {
            if (labelLength == 0)
                return 0;
            ++labels;
            labelLength = 0;
        } else if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-') {
            ++labelLength;
        } else {
            return 0;
        }
    }
    return labelLength == 0 ? 0 : labels + 1;
}

const char kEncodedWordStart[] = "=?UTF-8?Q?";
const char kEncodedWordEnd[] = "?=";

} // namespace

// `when` must be valid: the day and month of an invalid date are 0 and would index before the
// start of the name tables.
QString MailDate(const QDateTime &when)
{
    const QDate date = when.date();
    const QTime time = when.time();
    const int offsetMinutes = when.offsetFromUtc() / 60;
    // The sign is written apart and the digits come from the absolute value, as division and
    // remainder of a negative number would each carry a minus. An offset of -5400 seconds is -90
    // minutes and gives "-0130".
    const int absMinutes = qAbs(offsetMinutes);
    const QString zone = (offsetMinutes < 0 ? QStringLiteral("-") : QStringLiteral("+")) + twoDigits(absMinutes / 60)
        + twoDigits(absMinutes % 60);
    return QStringLiteral("%1, %2 %3 %4 %5:%6:%7 %8")
        .arg(QLatin1String(kDayNames[date.dayOfWeek() - 1]))
        .arg(date.day())
        .arg(QLatin1String(kMonthNames[date.month() - 1]))
        .arg(date.year())
        .arg(twoDigits(time.hour()), twoDigits(time.minute()), twoDigits(time.second()), zone);
}

// The text holds blanks and "=", so it has to stand in quotes as a header parameter, as
// MultipartContentType writes it. It changes only with the minute of `when`.
QString MultipartBoundary(const QDateTime &when)
{
    const QDate date = when.date();
    const QTime time = when.time();
    return QStringLiteral("= Multipart Boundary ") + QLatin1String(kMonthNames[date.month() - 1])
        + twoDigits(date.day()) + twoDigits(date.year() % 100) + twoDigits(time.hour())
        + twoDigits(time.minute());
}

QString TrimControls(const QString &text)
{
    qsizetype first = 0, last = text.size();
    while (first < last && isControlOrBlank(text[first]))
        ++first;
    // Stops at `first`, so a text of nothing but blanks and controls ends as an empty one.
    while (last > first && isControlOrBlank(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

void CutToBuffer(QString &text, int size)
{
    // The NUL is looked for first, since whatever follows it is not part of the text. With a size
    // of 1024 at most 1023 characters stay; a size of 0 leaves none.
    const qsizetype zero = text.indexOf(QChar(0));
    if (zero >= 0)
        text.truncate(zero);
    if (text.size() > size - 1)
        text.truncate(qMax(0, size - 1));
}

QString DotStuffed(const QString &line)
{
    return line.startsWith(u'.') ? u'.' + line : line;
}

QString Base64Line(const QByteArray &chunk)
{
    return QString::fromLatin1(chunk.toBase64());
}

QString AttachmentName(const QString &path)
{
    // lastIndexOf gives -1 for a separator that is absent, so a path without any has cut = -1 and
    // comes back whole.
    const qsizetype cut = qMax(qMax(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')), path.lastIndexOf(u':'));
    return path.mid(cut + 1);
}

bool IsAscii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 128)
            return false;
    }
    return true;
}

QString EncodedWords(const QString &text)
{
    // sizeof counts the terminating zero, hence the - 1 for each. The room for encoded text is 75
    // - 10 - 2 = 63 characters.
    const int room = kMaxEncodedWordChars - int(sizeof kEncodedWordStart - 1) - int(sizeof kEncodedWordEnd - 1);
    const QByteArray bytes = text.toUtf8();
    QStringList words;
    QByteArray word;
    // A character's UTF-8 bytes stay within one word: a reader decodes each word on its own.
    for (qsizetype at = 0; at < bytes.size();) {
        qsizetype end = at + 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so `end` stops at the first byte
        // of the next one.
        while (end < bytes.size() && (static_cast<uchar>(bytes[end]) & 0xC0) == 0x80)
            ++end;
        const QByteArray encoded = qEncoded(QByteArrayView(bytes).sliced(at, end - at));
        // Ten letters "ł" take 60 characters; an eleventh would make 66, over the 63 allowed, and
        // so opens a new word.
        if (word.size() + encoded.size() > room) {
            words << QString::fromLatin1(kEncodedWordStart + word + kEncodedWordEnd);
            word.clear();
        }
        word += encoded;
        at = end;
    }
    // An empty text still gives one word with nothing in it, so the result is never an empty
    // string.
    if (!word.isEmpty() || words.isEmpty())
        words << QString::fromLatin1(kEncodedWordStart + word + kEncodedWordEnd);
    // Decoders drop the white space between neighbouring encoded-words, so the fold adds nothing
    // to the decoded text.
    return words.join(QStringLiteral("\r\n "));
}

namespace {

// ASCII that no reader could take for an encoded-word goes as it is.
bool GoesAsItIs(const QString &text)
{
    return IsAscii(text) && !text.contains(QLatin1String("=?"));
}

} // namespace

QString EncodeHeaderText(const QString &text)
{
    return GoesAsItIs(text) ? text : EncodedWords(text);
}

QString EncodeMailbox(const QString &text)
{
    if (GoesAsItIs(text))
        return text;
    // The address class is printable ASCII without the blank, "<" and ">". A non-ASCII address
    // therefore does not match, and the text goes to EncodedWords whole.
    static const QRegularExpression nameAndAddress(QStringLiteral("^\\s*(.*?)\\s*<([!-;=?-~]*)>\\s*$"),
                                                   QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = nameAndAddress.match(text);
    if (!match.hasMatch())
        return EncodedWords(text);
    QString name = match.captured(1);
    // The size check keeps a lone quote, which both starts and ends the text, from being taken for
    // a pair. Inside the quotes a backslash and the character after it become that character.
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"')) {
        static const QRegularExpression quotedPair(QStringLiteral("\\\\(.)"));
        name = name.mid(1, name.size() - 2).replace(quotedPair, QStringLiteral("\\1"));
    }
    const QString address = QLatin1Char('<') + match.captured(2) + QLatin1Char('>');
    return name.isEmpty() ? address : EncodedWords(name) + QLatin1Char(' ') + address;
}

bool IsDomainName(const QString &name)
{
    return DottedLabels(name) >= 2;
}

QString MessageIdDomain(const QString &sender)
{
    const QString address = TrimControls(sender);
    const QString domain = address.section(u'@', -1);
    // section returns the whole text when there is no "@", so without the contains check a bare
    // "example.pl" would pass for the domain of an address.
    return address.contains(u'@') && IsDomainName(domain) ? domain : QSysInfo::machineHostName();
}

QString MessageId(const QString &unique, const QString &hostName)
{
    // One label is enough here, unlike in IsDomainName, because a local host name often has no
    // dot.
    const QString host = DottedLabels(hostName) >= 1 ? hostName : QStringLiteral("localhost");
    return QLatin1Char('<') + unique + QLatin1Char('@') + host + QLatin1Char('>');
}

QStringList HeaderBlock(const QString &from, const QString &to, const QString &subject,
                        const QString &charSet, const QString &date, const QString &messageId)
{
    // Only the sender, recipient and subject are encoded; charSet, date and messageId go in as
    // given.
    return {
        QStringLiteral("From: ") + EncodeMailbox(from),
        QStringLiteral("To: ") + EncodeMailbox(to),
        QStringLiteral("Subject: ") + EncodeHeaderText(subject),
        QStringLiteral("Mime-Version: 1.0"),
        QStringLiteral("Content-Type: text/plain; charset=\"%1\"").arg(charSet),
        QStringLiteral("Date: ") + date,
        QStringLiteral("Message-ID: ") + messageId,
    };
}

void SetHeaderField(QStringList &header, const QString &field)
{
    // The colon belongs to the compared name: without it "To" would also match a line that starts
    // with "Topic:". Only the first matching entry is replaced.
    const QString name = field.section(u':', 0, 0) + u':';
    for (QString &line : header) {
        if (line.startsWith(name, Qt::CaseInsensitive)) {
            line = field;
            return;
        }
    }
    header << field;
}

bool FitsHeaderBuffer(const QString &field)
{
    if (field.size() > kLineBufferSize - 1 || field.contains(QChar(0)))
        return false;
    // Both limits are needed: one line of 1000 characters fits the buffer but exceeds 998, while
    // 600 and 400 joined by a CR LF make 1002 and pass.
    for (const QStringView line : QStringView(field).split(QStringLiteral("\r\n"))) {
        if (line.size() > kMaxHeaderLineOctets)
            return false;
    }
    return true;
}

bool AppendHeaderLine(QString &field, const QString &line, int size)
{
    // The CR LF counts too: with a size of 1024, a field of 1000 characters takes a line of 21
    // (1023 in all) but not one of 22.
    const QString joined = field + QStringLiteral("\r\n") + line;
    if (joined.size() > size - 1)
        return false;
    field = joined;
    return true;
}

QString MultipartContentType(const QString &boundary)
{
    return QStringLiteral("Content-Type: multipart/mixed;\r\n\tboundary=\"%1\"").arg(boundary);
}

QStringList MultipartPreamble(const QString &boundary, const QString &charSet)
{
    // The empty strings are the blank lines MIME requires: the last one ends the part's header, so
    // the owner's text has to follow it directly.
    return {
        QStringLiteral("This is a multipart MIME message."),
        QString(),
        QStringLiteral("--") + boundary,
        QStringLiteral("Content-Type: text/plain; charset=\"%1\"").arg(charSet),
        QStringLiteral("Content-Transfer-Encoding: 7bit"),
        QString(),
    };
}

QString QuotedParameter(const QString &value)
{
    QString quoted = value;
    // Backslashes are doubled first; the other way round, those put before the quotes would be
    // doubled as well.
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString AsciiFileName(const QString &name)
{
    QString ascii;
    // Form D splits an accented letter into its base and a mark, and the mark is skipped: "Żółć"
    // becomes "Zolc". A character outside the basic plane is two QChars and gives "__".
    for (const QChar c : name.normalized(QString::NormalizationForm_D)) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue; // the accent of a decomposed letter
        if (c == u'\u0142' || c == u'\u0141') // ł and Ł do not decompose
            ascii += c == u'\u0142' ? u'l' : u'L';
        else
            ascii += c.unicode() >= 128 || isControl(c) ? u'_' : c;
    }
    return ascii;
}

// toPercentEncoding leaves letters, digits and "-._~" alone by itself, so the argument lists only
// the remaining characters. "ż.pdf" becomes "UTF-8''%C5%BC.pdf".
QString ExtendedParameterValue(const QString &name)
{
    // RFC 2231 attribute-char: ASCII letters, digits and "!#$&+-.^_`|~" stand for themselves.
    return QStringLiteral("UTF-8''") + QString::fromLatin1(name.toUtf8().toPercentEncoding("!#$&+^`|"));
}

QStringList AttachmentPartHeader(const QString &boundary, const QString &fileName)
{
    // Decides both name lines below. A control character makes a name not plain even when it is
    // all ASCII, so it is sent percent-encoded or as "_", not raw.
    const bool plain = IsAscii(fileName) && std::none_of(fileName.begin(), fileName.end(), isControl);
    return {
        QStringLiteral("--") + boundary,
        QStringLiteral("Content-Type: application/octet-stream;"),
        QStringLiteral("\tname=") + QuotedParameter(plain ? fileName : AsciiFileName(fileName)),
        QStringLiteral("Content-Transfer-Encoding: base64"),
        QStringLiteral("Content-Disposition: attachment;"),
        plain ? QStringLiteral("\tfilename=") + QuotedParameter(fileName)
              : QStringLiteral("\tfilename*=") + ExtendedParameterValue(fileName),
        QString(),
    };
}

QStringList MultipartClosing(const QString &boundary)
{
    // The two hyphens after the boundary end the multipart body; without them a reader would take
    // the line for the start of another part.
    return {QString(), QStringLiteral("--") + boundary + QStringLiteral("--")};
}
