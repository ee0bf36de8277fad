#pragma once

// A reader's side of the encoded header texts, for tests and fuzz targets: decodes what a mail
// program decodes, independently of the encoders in core/, so that a round trip shows a fault.

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

// An unfolded header text with its RFC 2047 encoded-words (UTF-8, "Q" or "B") decoded; the
// blanks between two adjacent encoded-words are dropped, as RFC 2047 6.2 says.
inline QString DecodeHeaderText(QString text)
{
    static const QRegularExpression fold(QStringLiteral("\r\n(?=[ \t])"));
    static const QRegularExpression word(QStringLiteral("=\\?([^?]+)\\?([QqBb])\\?([^?]*)\\?="));
    text.remove(fold);
    QString out;
    QByteArray run; // bytes of adjacent encoded-words, decoded together
    qsizetype at = 0;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString gap = text.mid(at, m.capturedStart() - at);
        if (run.isEmpty() || !gap.trimmed().isEmpty()) {
            out += QString::fromUtf8(run) + gap;
            run.clear();
        }
        const QByteArray payload = m.captured(3).toLatin1();
        if (m.captured(2).compare(QLatin1String("B"), Qt::CaseInsensitive) == 0) {
            run += QByteArray::fromBase64(payload);
        } else {
            for (qsizetype i = 0; i < payload.size(); ++i) {
                if (payload[i] == '_')
                    run += ' ';
                else if (payload[i] == '=' && i + 2 < payload.size()) {
                    run += char(payload.mid(i + 1, 2).toInt(nullptr, 16));
                    i += 2;
                } else
                    run += payload[i];
            }
        }
        at = m.capturedEnd();
    }
    return out + QString::fromUtf8(run) + text.mid(at);
}

// The value of one MIME parameter, `name="quoted"` or `name*=charset'language'percent-encoded`.
inline QString DecodeParameter(const QString &parameter)
{
    const qsizetype equals = parameter.indexOf(u'=');
    const QString value = parameter.mid(equals + 1);
    if (parameter.left(equals).endsWith(u'*')) {
        const qsizetype quote = value.indexOf(u'\'', value.indexOf(u'\'') + 1);
        return QString::fromUtf8(QByteArray::fromPercentEncoding(value.mid(quote + 1).toLatin1()));
    }
    QString out;
    for (qsizetype i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == u'\\' && i + 2 < value.size())
            ++i;
        out += value[i];
    }
    return out;
}
