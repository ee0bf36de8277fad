#include "app/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

constexpr char kCodePage[] = "windows-1250";

} // namespace

QByteArray toCodePage1250(QStringView text)
{
    QStringEncoder encoder(kCodePage);
    QByteArray whole = encoder.encode(text);
    if (!encoder.hasError())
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
        out += single.hasError() ? QByteArray("?") : bytes;
        i += length;
    }
    return out;
}

QString fromCodePage1250(QByteArrayView bytes)
{
    QStringDecoder decoder(kCodePage);
    return decoder.decode(bytes);
}
