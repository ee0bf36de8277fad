/*
 * Converts between doubles and the number texts a user types and sees, with the decimal separator
 * given by the caller. ReadNumber checks the typed text piece by piece, rebuilds it with a "." and
 * leaves the conversion to std::from_chars; ReadAmount wraps it and turns a refusal into an
 * EConvertError. WriteNumber goes the other way, taking digits and exponent from std::to_chars and
 * laying them out itself. Neither direction depends on the process locale.
 */
#include "core/numbertext.h"

#include "core/errors.h"

#include <QCoreApplication>

#include <charconv>
#include <algorithm>
#include <cmath>
#include <string>

namespace {

// ASCII digits only, so the narrowing to char in ReadNumber loses nothing; QChar::isDigit would
// also accept digits of other scripts.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Roughly where the first significant digit stands (10^magnitude), to tell an overflow from an
// underflow; the exponent's digits saturate.
long long decimalMagnitude(const std::string &whole, const std::string &fraction, const std::string &exponent)
{
    // The cap keeps an exponent of any length from overflowing the sum.
    long long exp = 0;
    for (char c : exponent) {
        if (c >= '0' && c <= '9')
            exp = std::min(exp * 10 + (c - '0'), 1'000'000'000LL);
    }
    if (!exponent.empty() && exponent[0] == '-')
        exp = -exp;
    // "00123" has its first significant digit at index 2 of 5, which gives 3; "0.00123" has two
    // zeros after the point, which gives -2. The exponent is then added.
    const std::size_t firstWhole = whole.find_first_not_of('0');
    if (firstWhole != std::string::npos)
        return (long long)(whole.size() - firstWhole) + exp;
    const std::size_t firstFraction = fraction.find_first_not_of('0');
    return -(long long)(firstFraction == std::string::npos ? 0 : firstFraction) + exp;
}

} // namespace

std::optional<double> ReadNumber(QStringView text, QChar decimalSeparator)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' '))
        --end;

    // Rebuilt in the notation that std::from_chars takes, whatever the process locale.
    std::string plain;
    qsizetype i = begin;
    if (i < end && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        // A plus sign is accepted but not copied, because std::from_chars refuses one.
        if (text[i] == QLatin1Char('-'))
            plain += '-';
        ++i;
    }
    std::string whole, fraction;
    while (i < end && isDigit(text[i]))
        whole += char(text[i++].unicode());
    bool separator = false;
    if (i < end && text[i] == decimalSeparator) {
        separator = true;
        ++i;
        while (i < end && isDigit(text[i]))
            fraction += char(text[i++].unicode());
    }
    // A separator alone passes and reads as zero, and so does one with only a sign before it.
    if (whole.empty() && fraction.empty() && !separator)
        return std::nullopt;
    std::string exponent;
    if (i < end && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ++i;
        if (i < end && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
            exponent += char(text[i++].unicode());
        const qsizetype digitsFrom = i;
        while (i < end && isDigit(text[i]))
            exponent += char(text[i++].unicode());
        // An "e" has to be followed by digits: "5e" and "5e+" are refused.
        if (i == digitsFrom)
            return std::nullopt;
    }
    // Whatever is left over refuses the whole text: "1 000" stops at the inner blank.
    if (i != end)
        return std::nullopt;

    // Empty parts become "0": with a comma as separator, ",5" gives "0.5" and "5," gives "5.0".
    plain += (whole.empty() ? "0" : whole) + '.' + (fraction.empty() ? "0" : fraction);
    if (!exponent.empty())
        plain += 'e' + exponent;

    double value = 0;
    const auto [ptr, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    // The same error code covers both directions, so the magnitude decides: "1e400" gives 401 and
    // is refused, "1e-400" gives -399 and reads as zero.
    if (ec == std::errc::result_out_of_range) {
        // Too small to hold is zero; too large does not fit.
        if (decimalMagnitude(whole, fraction, exponent) > 0)
            return std::nullopt;
        return plain[0] == '-' ? -0.0 : 0.0;
    }
    if (ec != std::errc() || ptr != plain.data() + plain.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString WriteNumber(double value, QChar decimalSeparator)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Negative zero equals 0 as well, so it is written without a sign.
    if (value == 0)
        return QStringLiteral("0");

    // 15 significant digits, rounded: d.dddddddddddddde±x
    char buffer[64];
    // 14 digits after the point and one before it make the 15. 1234.5 gives
    // "1.23450000000000e+03", from which come the digits "12345" and the exponent 3.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    const std::string text(buffer, result.ptr);
    const std::size_t ePos = text.find('e');
    const bool negative = text[0] == '-';
    std::string digits;
    for (std::size_t k = negative ? 1 : 0; k < ePos; ++k) {
        if (text[k] != '.')
            digits += text[k];
    }
    const int exponent = std::stoi(text.substr(ePos + 1));
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    QString out;
    if (negative)
        out += QLatin1Char('-');
    // The exponent is taken after rounding: 999999999999999.9 rounds up to 1.00000000000000e+15
    // and is written "1E15".
    if (exponent >= -4 && exponent < 15) {
        if (exponent >= 0) {
            const std::size_t wholeDigits = std::size_t(exponent) + 1;
            // 1500 has the digits "15" and four whole places, so two zeros are added; 1234.5 has
            // five digits and is split after the fourth.
            if (digits.size() <= wholeDigits) {
                out += QString::fromLatin1(digits) + QString(qsizetype(wholeDigits - digits.size()), QLatin1Char('0'));
            } else {
                out += QString::fromLatin1(digits.substr(0, wholeDigits)) + decimalSeparator
                       + QString::fromLatin1(digits.substr(wholeDigits));
            }
        } else {
            // 0.0025 has the digits "25" and the exponent -3, so 3 - 1 = 2 zeros follow the
            // separator.
            out += QLatin1Char('0') + QString(decimalSeparator) + QString(-exponent - 1, QLatin1Char('0'))
                   + QString::fromLatin1(digits);
        }
    } else {
        out += QLatin1Char(digits[0]);
        if (digits.size() > 1)
            out += decimalSeparator + QString::fromLatin1(digits.substr(1));
        out += QLatin1Char('E') + QString::number(exponent);
    }
    return out;
}

QString NotANumberMessage(const QString &text)
{
    return QCoreApplication::translate("NumberText", "'%1' is not a valid floating point value").arg(text);
}

double ReadAmount(const QString &text, QChar decimalSeparator)
{
    const std::optional<double> value = ReadNumber(text, decimalSeparator);
    // The error quotes the text as typed, with any blanks around it.
    if (!value)
        throw EConvertError(NotANumberMessage(text));
    return *value;
}
