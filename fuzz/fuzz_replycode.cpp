// Reply lines of any bytes: the code is the number after the leading blanks (0 when there is
// none, saturated when it is too long), and a reply read line by line ends within its bound.

#include "core/codepage.h"
#include "core/smtptext.h"
#include "fuzzcheck.h"

#include <climits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fromCodePage1250(QByteArrayView(data, qsizetype(size)));
    const QStringList lines = text.split(u'\n');

    // The reply as GetReply reads it: continuation lines up to the bound, then the last line.
    int read = 0;
    for (const QString &line : lines) {
        ++read;
        const int code = ReplyCode(line);
        FUZZ_CHECK(code >= 0);
        qsizetype i = 0;
        while (i < line.size() && QStringView(u"\t\n\r ").contains(line[i]))
            ++i;
        const qsizetype digitsFrom = i;
        while (i < line.size() && line[i] >= u'0' && line[i] <= u'9')
            ++i;
        const QStringView digits = QStringView(line).mid(digitsFrom, i - digitsFrom);
        if (digits.isEmpty()) {
            FUZZ_CHECK(code == 0);
        } else {
            bool fits = false;
            const qlonglong number = digits.toLongLong(&fits);
            FUZZ_CHECK(fits && number <= INT_MAX ? code == number : code == INT_MAX);
        }
        FUZZ_CHECK(IsContinuationLine(line) == (line.size() >= 4 && line[3] == u'-'));
        if (!IsContinuationLine(line) || read == kMaxReplyLines)
            break;
    }
    FUZZ_CHECK(read <= kMaxReplyLines);
    return 0;
}
