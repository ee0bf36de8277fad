/*
 * Turns a mailbox into the web addresses where its OpenPGP key may be found: the local part,
 * lower-cased in ASCII, is hashed with SHA-1, written in z-base-32 and joined to both addresses.
 */
#include "core/webkey.h"

#include <QCryptographicHash>

namespace {

// z-base-32's alphabet, ordered so that the more frequent symbols are the easier ones to read.
constexpr char kZBase32[] = "ybndrfg8ejkmcpqxot1uwisza345h769";
constexpr int kZBase32Bits = 5;

QString zBase32(const QByteArray &bytes)
{
    QString text;
    // Spent bits are not cleared: they move up and out of the 32, and the mask hides them. At most
    // 4 + 8 = 12 bits wait here.
    quint32 buffer = 0;
    int bits = 0;
    for (const char byte : bytes) {
        buffer = (buffer << 8) | quint8(byte);
        bits += 8;
        while (bits >= kZBase32Bits) {
            bits -= kZBase32Bits;
            text += QLatin1Char(kZBase32[(buffer >> bits) & 0x1f]);
        }
    }
    // The 160 bits of a SHA-1 make exactly 32 symbols, so only other lengths leave bits to pad
    // with zeros.
    if (bits > 0)
        text += QLatin1Char(kZBase32[(buffer << (kZBase32Bits - bits)) & 0x1f]);
    return text;
}

QByteArray asciiLower(QByteArray text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

} // namespace

QString WebKeyHash(const QString &localPart)
{
    return zBase32(QCryptographicHash::hash(asciiLower(localPart.toUtf8()), QCryptographicHash::Sha1));
}

QList<QUrl> WebKeyUrls(const QString &mailbox)
{
    const qsizetype at = mailbox.lastIndexOf(u'@');
    const QString local = mailbox.left(at);
    const QString domain = mailbox.mid(at + 1).toLower();
    if (at <= 0 || domain.isEmpty() || domain.contains(u'/'))
        return {};
    const QString tail = QStringLiteral("hu/%1?l=%2").arg(WebKeyHash(local), QString::fromLatin1(QUrl::toPercentEncoding(local)));
    // The tail is added after arg(), which could take its percent escapes, such as "%2B", for
    // place markers.
    const QList<QUrl> urls{
        QUrl(QStringLiteral("https://openpgpkey.%1/.well-known/openpgpkey/%1/").arg(domain) + tail, QUrl::StrictMode),
        QUrl(QStringLiteral("https://%1/.well-known/openpgpkey/").arg(domain) + tail, QUrl::StrictMode)};
    return urls[0].isValid() && urls[1].isValid() ? urls : QList<QUrl>();
}
