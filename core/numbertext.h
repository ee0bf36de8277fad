#pragma once

#include <QChar>
#include <QString>
#include <QStringView>
#include <optional>

// Amounts as texts in the notation of the user's regional settings. One pair of rules serves
// every price box, so that what one handler writes the next one can read.

// Reading: blanks around are ignored; then an optional sign, digits, optionally the decimal
// separator and more digits, optionally an exponent ("E" or "e", optional sign, digits). At least
// one digit or the separator; nothing else; the value must fit a double. Nullopt when refused.
std::optional<double> ReadNumber(QStringView text, QChar decimalSeparator);

// Writing: the shortest text with at most 15 significant digits, rounded; no trailing zeros, no
// separator for whole numbers, no thousands separators. Plain notation for zero and for sizes from
// 0.0001 up to below 10^15, exponent notation ("1,5E20", "1E-5") outside.
QString WriteNumber(double value, QChar decimalSeparator);

// ReadNumber for an amount that must be a number; refuses with the standard error text.
double ReadAmount(const QString &text, QChar decimalSeparator);

// The message for a text that is not a number.
QString NotANumberMessage(const QString &text);
