/*
 * Turns received bytes into lines, lines into codes, and a refusal into the failure it stands for.
 * The caller feeds a chunk, takes the line once one is held, then feeds the rest of the chunk,
 * since feed stops at the first whole line. LineSplitter alone remembers anything between calls;
 * the other functions work on finished lines. RefusalFailure reads the enhanced status through
 * EnhancedStatusOf, which checks it against ReplyCode.
 */
#include "core/smtpreply.h"

#include <climits>
#include <utility>

qsizetype LineSplitter::feed(QByteArrayView bytes)
{
    qsizetype taken = 0;
    while (!m_complete && taken < bytes.size()) {
        const char c = bytes[taken++];
        if (m_skipping) {
            m_skipping = c != '\n';
        } else if (c == '\n') {
            // LF is tested before the limit, so with a limit of 512 a line of 511 characters, CR
            // and LF is still whole: the CR fills the last place and is dropped here.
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
    // m_skipping stays as it is: after a cut line the next feed must still pass over the rest up
    // to its LF.
    m_complete = false;
    return std::exchange(m_line, QByteArray());
}

QByteArray LineSplitter::takePartial()
{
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
        // Tested before the multiplication, so the int cannot overflow: after 214748364 a 7 still
        // fits, an 8 returns INT_MAX.
        if (code > (INT_MAX - digit) / 10)
            return INT_MAX; // no reply code is that long; it only has to fail
        code = code * 10 + digit;
    }
    return code;
}

bool IsContinuationLine(const QString &line)
{
    return line.size() >= 4 && line[3] == u'-';
}

SmtpCapabilities ParseEhloReply(const QStringList &replyLines)
{
    SmtpCapabilities offered;
    // Starts at 1 because the first line carries no keyword; mid(4) then drops the code and its
    // separator, as in "250-SIZE 1000".
    for (qsizetype i = 1; i < replyLines.size(); ++i) {
        const QStringList words = replyLines[i].mid(4).trimmed().toUpper().split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        const QString &keyword = words.first();
        if (keyword == QLatin1String("STARTTLS")) {
            offered.startTls = true;
        } else if (keyword == QLatin1String("AUTH")) {
            // "AUTH PLAIN LOGIN" leaves PLAIN and LOGIN; a further AUTH line would replace the
            // list, not add to it.
            offered.authMechanisms = words.mid(1);
        } else if (keyword == QLatin1String("PIPELINING")) {
            offered.pipelining = true;
        } else if (keyword == QLatin1String("CHUNKING")) {
            offered.chunking = true;
        } else if (keyword == QLatin1String("ENHANCEDSTATUSCODES")) {
            offered.enhancedStatusCodes = true;
        } else if (keyword == QLatin1String("8BITMIME")) {
            offered.eightBitMime = true;
        } else if (keyword == QLatin1String("SIZE") && words.size() > 1) {
            bool ok = false;
            const qint64 limit = words[1].toLongLong(&ok);
            offered.sizeLimit = ok && limit > 0 ? limit : 0;
        }
    }
    return offered;
}

namespace {

// One number of an enhanced status code: 1 to 3 digits, without leading zeros (RFC 3463 2).
bool takeNumber(const QString &line, qsizetype &at, int maxDigits, int &number)
{
    const qsizetype start = at;
    number = 0;
    while (at < line.size() && at - start < maxDigits && line[at] >= u'0' && line[at] <= u'9')
        number = number * 10 + (line[at++].unicode() - u'0');
    // A lone "0" passes, "01" does not.
    return at > start && !(line[start] == u'0' && at - start > 1);
}

} // namespace

EnhancedStatus EnhancedStatusOf(const QString &line)
{
    const qsizetype codeEnd = 3;
    // "553 5.7.1", nine characters, is the shortest line that can hold a code.
    if (line.size() < codeEnd + 6 || (line[codeEnd] != u' ' && line[codeEnd] != u'-'))
        return {};
    qsizetype at = codeEnd + 1;
    EnhancedStatus status;
    // The length is tested before each read of a dot, and || keeps that order. A class of two
    // digits fails here, as its second digit stands where the dot is due.
    if (!takeNumber(line, at, 1, status.klass) || at >= line.size() || line[at++] != u'.'
        || !takeNumber(line, at, 3, status.subject) || at >= line.size() || line[at++] != u'.'
        || !takeNumber(line, at, 3, status.detail))
        return {};
    if (at < line.size() && line[at] != u' ')
        return {}; // more digits than a number may have, or no blank after the code
    if ((status.klass != 2 && status.klass != 4 && status.klass != 5) || ReplyCode(line) / 100 != status.klass)
        return {};
    return status;
}

SmtpFailure RefusalFailure(SmtpFailure step, const QString &line)
{
    switch (step) {
    case SmtpFailure::Auth:
    case SmtpFailure::Sender:
    case SmtpFailure::Recipient:
    case SmtpFailure::Data:
    case SmtpFailure::EndOfData:
        break;
    default:
        return step;
    }
    const EnhancedStatus status = EnhancedStatusOf(line);
    if (!status.isValid())
        return step;
    if (status.subject == 1 && (status.detail == 7 || status.detail == 8))
        return SmtpFailure::Sender;
    if (status.subject == 1 && status.detail >= 1 && status.detail <= 6)
        return SmtpFailure::Recipient;
    if (status.subject == 7 && status.detail == 8)
        return SmtpFailure::Auth;
    // This code covers refusals of many kinds, so the text decides: at the Recipient step "553
    // 5.7.1 Sender address rejected" gives Sender, and without that word it stays Recipient.
    if (status.klass == 5 && status.subject == 7 && status.detail == 1
        && line.contains(QLatin1String("sender"), Qt::CaseInsensitive))
        return SmtpFailure::Sender;
    return step;
}
