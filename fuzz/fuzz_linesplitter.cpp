// The socket layer's line splitting: bytes arriving in any chunks give the same lines as the
// whole input split at once, and no line, held or given, grows past its bound.

#include "core/smtpreply.h"
#include "fuzzcheck.h"

#include <QList>

namespace {

// The lines of the whole input split at once: each ends at LF, one CR before it dropped, cut at
// `limit`; an unended tail longer than `limit` is a cut line too, a shorter one the partial line.
QList<QByteArray> splitAtOnce(const QByteArray &bytes, qsizetype limit, QByteArray &partial)
{
    QList<QByteArray> lines;
    QList<QByteArray> segments = bytes.split('\n');
    const QByteArray tail = segments.takeLast();
    for (QByteArray segment : segments) {
        if (segment.endsWith('\r'))
            segment.chop(1);
        lines << segment.left(limit);
    }
    partial = tail.size() > limit ? QByteArray() : tail;
    if (tail.size() > limit)
        lines << tail.left(limit);
    if (partial.endsWith('\r'))
        partial.chop(1);
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the line bound (small ones reach the cut quickly), the second the
    // chunk sizes; the rest is what the peer sends.
    const qsizetype limit = data[0] < 128 ? data[0] % 16 + 1 : kMaxReplyLineOctets;
    const unsigned chunkSeed = data[1];
    const QByteArray bytes(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

    LineSplitter splitter(limit);
    QList<QByteArray> lines;
    qsizetype at = 0;
    for (unsigned n = 0; at < bytes.size(); ++n) {
        const qsizetype chunk = qMin<qsizetype>(bytes.size() - at, 1 + (chunkSeed * (n + 1) * 7919u) % 61);
        QByteArrayView view(bytes.constData() + at, chunk);
        while (!view.isEmpty()) {
            const qsizetype taken = splitter.feed(view);
            FUZZ_CHECK(taken > 0 || splitter.hasLine());
            view = view.sliced(taken);
            if (splitter.hasLine()) {
                lines << splitter.takeLine();
                FUZZ_CHECK(lines.last().size() <= limit);
            }
        }
        at += chunk;
    }
    QByteArray partial;
    const QList<QByteArray> expected = splitAtOnce(bytes, limit, partial);
    if (splitter.hasLine())
        lines << splitter.takeLine();
    FUZZ_CHECK(lines == expected);
    FUZZ_CHECK(splitter.takePartial() == partial);
    FUZZ_CHECK(splitter.takePartial().isEmpty());
    return 0;
}
