#include "app/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

constexpr char kCodePage[] = "windows-1250";

// Bytes the code page leaves without a character. The codec maps the C1 controls of the same
// numbers onto them, which no reader of the file or the mail would take as text.
bool holdsHole(QByteArrayView bytes)
{
    for (const char hole : {'\x81', '\x83', '\x88', '\x90', '\x98'}) {
        if (bytes.contains(hole))
            return true;
    }
    return false;
}

} // namespace

QByteArray toCodePage1250(QStringView text)
{
    QStringEncoder encoder(kCodePage);
    QByteArray whole = encoder.encode(text);
    if (!encoder.hasError() && !holdsHole(whole))
        return whole;

    // The codec writes its own substitute byte for a character it lacks; we want "?".
    // The error flag outlives resetState(), so each character gets an encoder of its own.
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const qsizetype length = pair ? 2 : 1;
        QStringEncoder single(kCodePage);
        const QByteArray bytes = single.encode(text.mid(i, length));
        out += single.hasError() || holdsHole(bytes) ? QByteArray("?") : bytes;
        i += length;
    }
    return out;
}

QString fromCodePage1250(QByteArrayView bytes)
{
    QStringDecoder decoder(kCodePage);
    return decoder.decode(bytes);
}
