#include "core/codepage.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr char kCodePage[] = "windows-1250";

// Bytes the code page leaves without a character. The codec maps the C1 controls of the same
// numbers onto them, which no reader of the file or the mail would take as text.
constexpr std::array<uchar, 5> kHoles{0x81, 0x83, 0x88, 0x90, 0x98};

// The code page as two tables, read once from the codec: every line sent and every line of a
// file passes through here, and opening the codec costs far more than converting a line.
struct CodePageTables {
    std::array<char16_t, 256> toUnicode{};
    // The characters of the upper half that have a byte of their own, in character order.
    std::array<std::pair<char16_t, char>, 128> fromUnicode{};
    qsizetype upperCount = 0;
};

CodePageTables readTables()
{
    CodePageTables t;
    QByteArray bytes(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        bytes[b] = static_cast<char>(b);
    QStringDecoder codec(kCodePage);
    const QString chars = codec.decode(bytes);
    if (!codec.isValid() || chars.size() != 256) // one character a byte
        qFatal("The system's codecs lack code page 1250, the program's one encoding");
    for (int b = 0; b < 256; ++b) {
        t.toUnicode[b] = chars[b].unicode();
        const bool hole = std::find(kHoles.begin(), kHoles.end(), b) != kHoles.end();
        if (b >= 0x80 && !hole && chars[b] != QChar::ReplacementCharacter)
            t.fromUnicode[t.upperCount++] = {chars[b].unicode(), static_cast<char>(b)};
    }
    std::sort(t.fromUnicode.begin(), t.fromUnicode.begin() + t.upperCount);
    return t;
}

const CodePageTables &tables()
{
    static const CodePageTables t = readTables();
    return t;
}

} // namespace

QByteArray ToCodePage1250(QStringView text)
{
    // Nearly every line a send converts is ASCII, which the code page holds as it is: seen in one
    // pass over the text, it is converted whole by Qt.
    char16_t bits = 0;
    for (const QChar ch : text)
        bits |= ch.unicode();
    if (bits < 0x80)
        return text.toLatin1();
    const CodePageTables &t = tables();
    const auto upperBegin = t.fromUnicode.begin();
    const auto upperEnd = t.fromUnicode.begin() + t.upperCount;
    QByteArray out(text.size(), Qt::Uninitialized);
    char *const begin = out.data();
    char *next = begin;
    const QChar *const end = text.end();
    for (const QChar *at = text.begin(); at != end; ++at) {
        const char16_t c = at->unicode();
        if (c < 0x80) {
            *next++ = static_cast<char>(c);
            continue;
        }
        // A character the code page lacks becomes "?", a surrogate pair one "?".
        if (QChar::isHighSurrogate(c) && at + 1 != end && at[1].isLowSurrogate())
            ++at;
        const auto found = std::lower_bound(upperBegin, upperEnd, c,
                                            [](const std::pair<char16_t, char> &e, char16_t v) { return e.first < v; });
        *next++ = found != upperEnd && found->first == c ? found->second : '?';
    }
    out.truncate(next - begin);
    return out;
}

QString FromCodePage1250(QByteArrayView bytes)
{
    const CodePageTables &t = tables();
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *to = out.data();
    for (const char b : bytes)
        *to++ = QChar(t.toUnicode[static_cast<uchar>(b)]);
    return out;
}
