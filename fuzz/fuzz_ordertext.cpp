// Order composition with any texts and choices: it never fails, the number of lines follows the
// choices, and the file's bytes are all valid code page 1250 with CR LF after every line.

#include "core/codepage.h"
#include "core/orderfile.h"
#include "core/ordertext.h"
#include "fuzzcheck.h"
#include "orderinput.h"
#include "testsettings.h"

#include <QStringDecoder>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    OrderValues o;
    // Choices as the combo boxes give them (-1: none chosen), now and then beyond their items.
    o.billKind = int(data[0] % 4) - 1;
    o.package = int(data[1] % 8) - 1;
    o.domainKind = int(data[2] % 11) - 1;
    o.consent = data[3] & 1;
    o.statistics = data[3] & 2;
    const bool utf16 = data[3] & 4;

    // The rest: the texts.
    fillTexts(o, QByteArray(reinterpret_cast<const char *>(data + 4), qsizetype(size - 4)), utf16);

    const QStringList lines = ComposeOrderLines(o, testSettings());
    static const int packageLines[] = {8, 6, 5, 3, 2};
    const int expected = 32 + (o.billKind == 0 ? 2 : 0) + (o.package >= 0 && o.package <= 4 ? packageLines[o.package] : 0)
                         + (o.otherService.isEmpty() ? 0 : 1);
    FUZZ_CHECK(lines.size() == expected);
    FUZZ_CHECK(lines.last() == QStringLiteral("--- END OF MESSAGE ---"));

    const QByteArray bytes = OrderFileBytes(lines);
    FUZZ_CHECK(bytes.endsWith("--- END OF MESSAGE ---\r\n"));
    QStringDecoder strict("windows-1250", QStringDecoder::Flag::Stateless);
    const QString back = strict.decode(bytes);
    FUZZ_CHECK(!strict.hasError());
    // Five bytes are holes in the code page: no character is ever written as one of them.
    for (const char hole : {'\x81', '\x83', '\x88', '\x90', '\x98'})
        FUZZ_CHECK(!bytes.contains(hole));
    // One byte a character, a surrogate pair one "?".
    FUZZ_CHECK(bytes.size() <= lines.join(QStringLiteral("\r\n")).size() + 2);
    return 0;
}
