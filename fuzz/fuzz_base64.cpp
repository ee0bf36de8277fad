// Base64 lines of any bytes, cut as attachments are: every line is at most 60 characters of the
// base64 alphabet with fill only at the end of the last, and the toolkit's strict decoder gives
// the bytes back.

#include "core/mailmessage.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QByteArray decoded;
    for (qsizetype at = 0; at < bytes.size(); at += kBase64LineBytes) {
        const QString line = Base64Line(bytes.mid(at, kBase64LineBytes));
        const bool last = at + kBase64LineBytes >= bytes.size();
        FUZZ_CHECK(line.size() <= 60 && line.size() % 4 == 0);
        FUZZ_CHECK(last || line.size() == 60);
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            const bool alphabet = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
                                  || c == u'+' || c == u'/';
            FUZZ_CHECK(alphabet || (c == u'=' && last && i >= line.size() - 2));
        }
        const auto result = QByteArray::fromBase64Encoding(line.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        FUZZ_CHECK(result.decodingStatus == QByteArray::Base64DecodingStatus::Ok);
        decoded += result.decoded;
    }
    FUZZ_CHECK(decoded == bytes);
    return 0;
}
