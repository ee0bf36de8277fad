// The viewer's line splitting of any file: CR LF, a lone CR and a lone LF each end a line, a last
// line end opens no further line, and no line keeps a line end.

#include "core/codepage.h"
#include "core/orderfile.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = OrderFileLines(bytes);

    // The same split done byte by byte; code page 1250 has one character a byte.
    QStringList expected;
    QByteArray line;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            expected << FromCodePage1250(line);
            line.clear();
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        expected << FromCodePage1250(line);
    FUZZ_CHECK(lines == expected);
    for (const QString &l : lines)
        FUZZ_CHECK(!l.contains(u'\r') && !l.contains(u'\n'));
    return 0;
}
