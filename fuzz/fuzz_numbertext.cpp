// The number reading rule on any text: it accepts its grammar and nothing else, every number it
// accepts is finite, and what the writing rule makes of it reads back to the same text.

#include "core/numbertext.h"
#include "fuzzcheck.h"

#include <QRegularExpression>
#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QChar separator = data[0] & 1 ? QLatin1Char(',') : QLatin1Char('.');
    // Mostly the characters a user types; now and then any UTF-16.
    const QString text = data[0] & 2 ? anyText(data + 1, size - 1)
                                     : QString::fromLatin1(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    static const QRegularExpression withComma(QStringLiteral("^ *[+-]?([0-9]*,?[0-9]*)([eE][+-]?[0-9]+)? *\\z"));
    static const QRegularExpression withPoint(QStringLiteral("^ *[+-]?([0-9]*\\.?[0-9]*)([eE][+-]?[0-9]+)? *\\z"));
    const QRegularExpressionMatch match = (separator == u',' ? withComma : withPoint).match(text);
    const bool inGrammar = match.hasMatch() && !match.captured(1).isEmpty();

    const std::optional<double> value = ReadNumber(text, separator);
    FUZZ_CHECK(!value || inGrammar);
    if (!value) {
        // Refused in the grammar only when it is too large for a double.
        FUZZ_CHECK(!inGrammar || !match.captured(2).isEmpty() || match.captured(1).size() > 300);
        return 0;
    }
    FUZZ_CHECK(std::isfinite(*value));

    const QString written = WriteNumber(*value, separator);
    const std::optional<double> again = ReadNumber(written, separator);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(WriteNumber(*again, separator) == written);
    FUZZ_CHECK(*value == 0 ? *again == 0 : std::fabs(*again - *value) <= std::fabs(*value) * 1e-14);
    return 0;
}
