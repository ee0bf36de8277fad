// Any bytes read as an order file, as the firm's importer reads what anyone mailed: either a
// clear error naming a line of the input, or values that write the very same bytes again.

#include "core/orderfile.h"
#include "core/orderjson.h"
#include "core/orderread.h"
#include "core/ordertext.h"
#include "fuzzcheck.h"
#include "testsettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    static const Settings settings = testSettings();
    try {
        const OrderValues order = ReadOrderFile(bytes, settings);
        FUZZ_CHECK(OrderFileBytes(ComposeOrderLines(order, settings)) == bytes);
        // What was read goes through the machine-readable order unchanged.
        FUZZ_CHECK(OrderValuesFromJson(OrderValuesJson(order)) == order);
        OrderDataJson(order, settings, QLatin1Char(','));
    } catch (const OrderFileFormatError &e) {
        // The line named is one of the input's, or the one after its last.
        FUZZ_CHECK(e.line() >= 1 && e.line() <= bytes.count('\n') + 1);
        FUZZ_CHECK(e.message().startsWith(QStringLiteral("line %1: ").arg(e.line())));
    }
    return 0;
}
