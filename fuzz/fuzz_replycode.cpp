// Reply lines of any bytes, split as the socket splits them: no line is longer than a reply line
// may be or holds a line end, and its code is the number after the leading blanks (0 when there
// is none, saturated when it is too long).

#include "core/codepage.h"
#include "core/smtpreply.h"
#include "fuzzcheck.h"

#include <QList>

#include <climits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The lines as the client gets them: through the socket's splitter with its own bound.
    const QByteArrayView bytes(data, qsizetype(size));
    LineSplitter splitter;
    QList<QByteArray> lines;
    for (qsizetype at = 0; at < bytes.size();) {
        at += splitter.feed(bytes.sliced(at));
        if (splitter.hasLine())
            lines << splitter.takeLine();
    }
    lines << splitter.takePartial();

    for (const QByteArray &bytesOfLine : std::as_const(lines)) {
        // A reply line never holds more than RFC 5321 allows, nor a line end of its own, so no
        // reply of kMaxReplyLines lines can hold more than that many such lines.
        FUZZ_CHECK(bytesOfLine.size() <= kMaxReplyLineOctets);
        FUZZ_CHECK(!bytesOfLine.contains('\n'));
        const QString line = FromCodePage1250(bytesOfLine);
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
        // What follows the code never changes it.
        FUZZ_CHECK(ReplyCode(line.left(i) + QStringLiteral("-x 42")) == code);
    }
    return 0;
}
