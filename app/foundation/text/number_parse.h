#pragma once
// The one rule for "reads as an integer" and "reads as a number". Neither trims: callers
// whose value is trimmed say so by trimming first.
#include <QString>
#include <QStringView>

#include <optional>

namespace velmor::app {

// Optional "+" or "-", then one or more ASCII digits, nothing else. A value outside the
// 64-bit range is not an integer.
[[nodiscard]] std::optional<qint64> parseInteger(QStringView text);

// An integer as the service writes one in configuration (colours, icon codes): what
// `parseInteger` reads, or an optional sign, "0x" and one to sixteen hexadecimal digits
// taken as 64 bits (a sign negates them in two's complement).
[[nodiscard]] std::optional<qint64> parseDecimalOrHexInteger(QStringView text);

// Optional sign, digits with an optional point and fraction (".5" and "5." too), optional
// exponent "e"/"E" with optional sign and digits. No blanks, no "NaN" or "Infinity", no
// hexadecimal. A magnitude a double cannot hold (overflow or underflow to zero of non-zero
// digits) is not a number.
[[nodiscard]] std::optional<double> parseReal(QStringView text);

// A real turned into an integer toward zero; none for NaN, infinities and values outside
// the 64-bit range.
[[nodiscard]] std::optional<qint64> truncateToInteger(double value);

} // namespace velmor::app
