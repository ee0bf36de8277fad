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
    return line.size() >= 4 && line[3] == u'-';
}

QString EhloKeyword(const QString &line)
{
    return line.mid(4).trimmed().section(u' ', 0, 0);
}

QStringList AuthMechanisms(const QStringList &replyLines)
{
    for (const QString &line : replyLines) {
        if (EhloKeyword(line).compare(QLatin1String("AUTH"), Qt::CaseInsensitive) == 0)
            return line.mid(4).trimmed().toUpper().split(u' ', Qt::SkipEmptyParts).mid(1);
    }
    return {};
}
