/*
 * Makes the text of a mail message piece by piece, and splits and reads the server's reply lines.
 * One boundary from MultipartBoundary has to go to MultipartContentType, MultipartPreamble,
 * AttachmentPartHeader and MultipartClosing alike, or a reader cannot find the parts. The pieces
 * then follow in that order, with the text after the preamble and the Base64Line lines after each
 * attachment header. The builders put their arguments in unchanged, so checks such as
 * HoldsLineBreak belong before them.
 */
#include "core/smtptext.h"

#include <climits>
#include <utility>

namespace {

// English names whatever the locale: mail headers are read by programs, not by people.
const char *const kDayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char *const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The width is a minimum and cuts nothing: 7 gives "07", but 123 stays "123", so a year needs %
// 100 first.
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

bool isControlOrBlank(QChar c)
{
    return c.unicode() <= 32;
}

} // namespace

qsizetype LineSplitter::feed(QByteArrayView bytes)
{
    qsizetype taken = 0;
    while (!m_complete && taken < bytes.size()) {
        const char c = bytes[taken++];
        // A cut line was already handed over, so the LF that ends its rest completes no second
        // line.
        if (m_skipping) {
            m_skipping = c != '\n';
        } else if (c == '\n') {
            if (m_line.endsWith('\r'))
                m_line.chop(1);
            m_complete = true;
        } else if (m_line.size() == m_limit) {
            m_complete = true; // cut: this byte and the rest of the line are passed over
            m_skipping = true;
        } else {
            m_line.append(c);
        }
    }
    return taken;
}

QByteArray LineSplitter::takeLine()
{
    m_complete = false;
    return std::exchange(m_line, QByteArray());
}

QByteArray LineSplitter::takePartial()
{
    // A whole line has already lost its CR in feed; chopping again could take a CR that belongs to
    // the text.
    if (m_complete)
        return takeLine();
    if (m_line.endsWith('\r'))
        m_line.chop(1);
    return std::exchange(m_line, QByteArray());
}

int ReplyCode(const QString &line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u'\t' || line[i] == u'\n' || line[i] == u'\r' || line[i] == u' '))
        ++i;
    int code = 0;
    for (; i < line.size() && line[i] >= u'0' && line[i] <= u'9'; ++i) {
        const int digit = line[i].unicode() - u'0';
        if (code > (INT_MAX - digit) / 10)
            return INT_MAX; // no reply code is that long; it only has to fail
        code = code * 10 + digit;
    }
    return code;
}

bool IsContinuationLine(const QString &line)
{
    // A bare "250" is too short to have a separator and so counts as the last line.
    return line.size() >= 4 && line[3] == u'-';
}

// `when` must be valid: QDate counts days and months from 1, hence the - 1 for the tables, and an
// invalid date gives 0. The day of the month is not padded, the time is.
QString MailDate(const QDateTime &when)
{
    const QDate date = when.date();
    const QTime time = when.time();
    return QStringLiteral("%1, %2 %3 %4 %5:%6:%7")
        .arg(QLatin1String(kDayNames[date.dayOfWeek() - 1]))
        .arg(date.day())
        .arg(QLatin1String(kMonthNames[date.month() - 1]))
        .arg(date.year())
        .arg(twoDigits(time.hour()), twoDigits(time.minute()), twoDigits(time.second()));
}

// Made from the time down to the minute, so two calls within one minute give the same boundary.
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
    // Stops at `first`, so a text of nothing but blanks gives an empty string.
    while (last > first && isControlOrBlank(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

bool HoldsLineBreak(const QString &text)
{
    // NUL counts as a break too. In a header value, CR or LF would end the line and begin another.
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0));
}

void CutToBuffer(QString &text, int size)
{
    const qsizetype zero = text.indexOf(QChar(0));
    if (zero >= 0)
        text.truncate(zero);
    // One place is kept for a closing zero: a size of 5 leaves at most 4 characters, and a size of
    // 1 or less leaves none.
    if (text.size() > size - 1)
        text.truncate(qMax(0, size - 1));
}

QString DotStuffed(const QString &line)
{
    // A line of just "." ends the message in SMTP, so it goes out as ".."; the receiver takes the
    // added dot off. The closing "." itself must not pass through here.
    return line.startsWith(u'.') ? u'.' + line : line;
}

QString Base64Line(const QByteArray &chunk)
{
    // No line breaks are put in, so the chunk sets the line's length: 57 bytes give 76 characters.
    // Each chunk but the last needs a multiple of 3 bytes, or padding lands in the middle of the
    // data.
    return QString::fromLatin1(chunk.toBase64());
}

QString AttachmentName(const QString &path)
{
    // With no separator the largest index is -1 and the whole path is the name; "C:a.txt" gives
    // "a.txt".
    const qsizetype cut = qMax(qMax(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')), path.lastIndexOf(u':'));
    return path.mid(cut + 1);
}

QStringList HeaderBlock(const QString &from, const QString &to, const QString &subject,
                        const QString &charSet, const QString &date)
{
    return {
        QStringLiteral("From: ") + from,
        QStringLiteral("To: ") + to,
        QStringLiteral("Subject: ") + subject,
        QStringLiteral("Mime-Version: 1.0"),
        QStringLiteral("Content-Type: text/plain; charset=\"%1\"").arg(charSet),
        QStringLiteral("Date: ") + date,
    };
}

QString MultipartContentType(const QString &boundary)
{
    // One string, but two lines when sent: the tab makes the second a continuation of the header.
    // The quotes are needed because the boundary holds blanks and "=".
    return QStringLiteral("Content-Type: multipart/mixed;\r\n\tboundary=\"%1\"").arg(boundary);
}

QStringList MultipartPreamble(const QString &boundary, const QString &charSet)
{
    // The last, empty string ends the part's headers, so the text must follow directly.
    return {
        QStringLiteral("This is a multipart MIME message."),
        QString(),
        QStringLiteral("--") + boundary,
        QStringLiteral("Content-Type: text/plain; charset=\"%1\"").arg(charSet),
        QStringLiteral("Content-Transfer-Encoding: 7bit"),
        QString(),
    };
}

QStringList AttachmentPartHeader(const QString &boundary, const QString &fileName)
{
    // The lines with a tab continue the header above them and must stay right behind it.
    return {
        QStringLiteral("--") + boundary,
        QStringLiteral("Content-Type: application/octet-stream;"),
        QStringLiteral("\tname=\"%1\"").arg(fileName),
        QStringLiteral("Content-Transfer-Encoding: base64"),
        QStringLiteral("Content-Disposition: attachment;"),
        QStringLiteral("\tfilename=\"%1\"").arg(fileName),
        QString(),
    };
}

QStringList MultipartClosing(const QString &boundary)
{
    // The two hyphens after the boundary close the whole message body; no part may follow.
    return {QString(), QStringLiteral("--") + boundary + QStringLiteral("--")};
}
