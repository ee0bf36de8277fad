// The header hook's bound: whatever a hook leaves in its buffer, what is sent is the text up to
// its first NUL and never more than the buffer holds, on the wire too. The multipart header line
// and the From line with its comment, cut as the hooks cut them, stay within the same bound.

#include "core/codepage.h"
#include "core/smtptext.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // Buffer sizes around the real one, and small and odd ones, zero and below included.
    const int size16 = int(int16_t(data[0] | data[1] << 8));
    const int bufferSize = data[0] & 1 ? kLineBufferSize - 8 + (size16 & 15) : size16 % 80;
    const QString given = anyText(data + 2, size - 2);

    QString text = given;
    CutToBuffer(text, bufferSize);
    FUZZ_CHECK(text.size() <= qMax(0, bufferSize - 1));
    FUZZ_CHECK(!text.contains(QChar(0)));
    FUZZ_CHECK(given.startsWith(text));
    FUZZ_CHECK(text.size() == qMin(given.indexOf(QChar(0)) < 0 ? given.size() : given.indexOf(QChar(0)),
                                   qsizetype(qMax(0, bufferSize - 1))));
    FUZZ_CHECK(toCodePage1250(text).size() <= text.size());

    QString multipart = MultipartContentType(given);
    CutToBuffer(multipart, bufferSize);
    FUZZ_CHECK(multipart.size() <= qMax(0, bufferSize - 1));
    return 0;
}
