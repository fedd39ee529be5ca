/*
 * Strict readers that turn text into numbers and give no value unless the whole text fits the
 * form. The two integer readers are layered: the hexadecimal one handles just the "0x" form and
 * hands all other text to the decimal one. The real reader checks the grammar itself while copying
 * the characters to ASCII, then leaves the conversion to std::from_chars. Out-of-range input is
 * refused, not clamped, and no state is kept between calls.
 */
#include "app/foundation/text/number_parse.h"

#include "app/foundation/text/char_class.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace velmor::app {

std::optional<qint64> parseInteger(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Refuses the empty text and a lone sign, which would otherwise come out of the loop as 0.
    if (i == text.size())
        return std::nullopt;
    // Accumulate as a negative number: its range includes the minimum.
    qint64 value = 0;
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        if (!isAsciiDigit(text[i]))
            return std::nullopt;
        const int digit = text[i].unicode() - u'0';
        // Tested before the multiplication, because signed overflow is undefined. Division
        // truncates toward zero, which makes the bound exact: at -922337203685477580 a digit 8
        // still passes and gives the minimum, while a digit 9 moves the bound to
        // -922337203685477579 and is refused.
        if (value < (kMin + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so "9223372036854775808" is refused, though the
        // same digits after "-" are read.
        if (value == kMin)
            return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<qint64> parseDecimalOrHexInteger(QStringView text)
{
    QStringView rest = text;
    bool negative = false;
    if (rest.startsWith(u'+') || rest.startsWith(u'-')) {
        negative = rest.startsWith(u'-');
        rest = rest.mid(1);
    }
    // Passes on the whole text, sign included, so that parseInteger reads the sign itself. "0X" in
    // upper case also goes there and fails at the letter.
    if (!rest.startsWith(QLatin1String("0x")))
        return parseInteger(text);
    const QStringView digits = rest.mid(2);
    // Sixteen digits fill the 64 bits; one more would shift the first out unnoticed. Leading zeros
    // count toward the limit.
    if (digits.isEmpty() || digits.size() > 16)
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        int digit = -1;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = (value << 4) | static_cast<quint64>(digit);
    }
    // The top bit becomes the sign: "0xFFFFFFFFFFFFFFFF" gives -1, and so does "-0x1", since ~1 +
    // 1 has all bits set.
    return static_cast<qint64>(negative ? ~value + 1 : value);
}

std::optional<double> parseReal(QStringView text)
{
    // Gets the number without its sign, since std::from_chars accepts no leading "+". The sign is
    // applied at the end, so "-0" keeps its negative zero.
    std::string ascii;
    ascii.reserve(static_cast<std::size_t>(text.size()));
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    qsizetype mantissaDigits = 0;
    bool nonZeroDigit = false;
    for (; i < text.size() && isAsciiDigit(text[i]); ++i, ++mantissaDigits) {
        nonZeroDigit = nonZeroDigit || text[i] != u'0';
        ascii += static_cast<char>(text[i].unicode());
    }
    if (i < text.size() && text[i] == u'.') {
        ascii += '.';
        ++i;
        for (; i < text.size() && isAsciiDigit(text[i]); ++i, ++mantissaDigits) {
            nonZeroDigit = nonZeroDigit || text[i] != u'0';
            ascii += static_cast<char>(text[i].unicode());
        }
    }
    // Digits on both sides of the point count together, so ".5" and "5." pass while "." and "e5"
    // do not.
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ascii += 'e';
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
            ascii += static_cast<char>(text[i].unicode());
            ++i;
        }
        qsizetype exponentDigits = 0;
        for (; i < text.size() && isAsciiDigit(text[i]); ++i, ++exponentDigits)
            ascii += static_cast<char>(text[i].unicode());
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;

    double value = 0.0;
    const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (result.ec != std::errc() || result.ptr != ascii.data() + ascii.size())
        return std::nullopt;
    // A zero from text with a non-zero digit is an underflow; "0.000" has none and stays a valid
    // zero.
    if (std::isinf(value) || (value == 0.0 && nonZeroDigit))
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<qint64> truncateToInteger(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double truncated = std::trunc(value);
    // 2^63 is exact as a double; the valid range is [-2^63, 2^63).
    constexpr double kLimit = 9223372036854775808.0;
    // The upper bound is excluded because converting 2^63 to qint64 is undefined; -2^63 itself
    // fits.
    if (truncated < -kLimit || truncated >= kLimit)
        return std::nullopt;
    return static_cast<qint64>(truncated);
}

} // namespace velmor::app
