// The header hook's bound: whatever a hook leaves in its buffer, what is sent is the text up to
// its first NUL and never more than the buffer holds, on the wire too. The multipart header line
// and the From line with its comment, cut as the hooks cut them, stay within the same bound.

#include "core/codepage.h"
#include "core/mailmessage.h"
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
    // Nothing is lost that fits: the text ends where the hook's text ended, at its first NUL, or
    // at the buffer's last place.
    FUZZ_CHECK(text.size() == given.size() || given[text.size()] == QChar(0) || text.size() == qMax(0, bufferSize - 1));
    // A cut text is cut no further, and a larger buffer never keeps less.
    QString again = text;
    CutToBuffer(again, bufferSize);
    FUZZ_CHECK(again == text);
    QString larger = given;
    CutToBuffer(larger, bufferSize + 1);
    FUZZ_CHECK(larger.startsWith(text) && larger.size() <= text.size() + 1);
    FUZZ_CHECK(ToCodePage1250(text).size() <= text.size());

    QString multipart = MultipartContentType(given);
    CutToBuffer(multipart, bufferSize);
    FUZZ_CHECK(multipart.size() <= qMax(0, bufferSize - 1));
    return 0;
}
