/*
 * Writes doubles as text and rounds amounts by working on decimal digits, not on binary fractions.
 * For the text form std::to_chars supplies the shortest digits and an exponent, and appendReal
 * places the point itself; formatReal wraps the result in a QString. Rounding takes its own path:
 * it writes the value in fixed notation, rounds the digit string and reads it back.
 */
#include "app/foundation/text/real_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace velmor::app {

void appendReal(std::string& out, double value)
{
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
        return;
    }
    // Negative zero compares equal to 0.0, so only the sign bit tells the two apart.
    if (value == 0.0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }

    // Shortest round-trip digits in scientific form: d[.ddd]e±x.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (result.ec != std::errc()) {
        out += "NaN"; // cannot happen for a finite double; keeps the writer total
        return;
    }
    const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));

    std::size_t pos = 0;
    if (sci[pos] == '-') {
        out += '-';
        ++pos;
    }
    std::string digits;
    digits.reserve(20);
    while (pos < sci.size() && sci[pos] != 'e') {
        if (sci[pos] != '.')
            digits += sci[pos];
        ++pos;
    }
    int exponent = 0;
    if (pos < sci.size()) {
        ++pos; // 'e'
        bool negative = false;
        if (sci[pos] == '+' || sci[pos] == '-') {
            negative = sci[pos] == '-';
            ++pos;
        }
        // The sign is skipped by hand because std::from_chars takes no "+". Leading zeros do no
        // harm: "07" reads as 7.
        std::from_chars(sci.data() + pos, sci.data() + sci.size(), exponent);
        if (negative)
            exponent = -exponent;
    }

    // value = 0.d1d2...dk x 10^n
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;
    // A whole number, padded up to the point: 1500 has digits "15", k = 2 and n = 4, so two zeros
    // follow and the result is "1500.0".
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= 21) {
        // The point falls among the digits: 12.5 has digits "125" and n = 2.
        out.append(digits, 0, static_cast<std::size_t>(n));
        out += '.';
        out.append(digits, static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        // Zeros stand between the point and the first digit: 0.00125 has digits "125" and n = -2,
        // so two are written. 1e-6 has n = -5 and still belongs here; 1e-7 has n = -6 and does
        // not.
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        // One digit stands before the point, so the exponent is n - 1: 1.5e-7 has n = -6 and shows
        // -7, without a padding zero.
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        const int shown = n - 1;
        out += shown >= 0 ? '+' : '-';
        out += std::to_string(std::abs(shown));
    }
}

QString formatReal(double value)
{
    std::string text;
    appendReal(text, value);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

double roundToHundredths(double value)
{
    if (!std::isfinite(value))
        return value;
    // The shortest decimal that reads back as the value, in fixed notation: its digits are
    // what the amount says, so a half there is a half.
    char buffer[400];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (written.ec != std::errc())
        return std::round(value * 100) / 100;
    std::string digits(buffer, written.ptr);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (negative)
        digits.erase(0, 1);
    const auto point = digits.find('.');
    std::string whole = point == std::string::npos ? digits : digits.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : digits.substr(point + 1);
    // The third decimal alone decides, since a half already goes away from zero and later digits
    // cannot change that.
    const bool roundUp = fraction.size() > 2 && fraction[2] >= '5';
    // Cuts a longer fraction to two digits and pads a shorter one, so "5" becomes "50".
    fraction.resize(2, '0');
    std::string kept = whole + fraction;
    if (roundUp) {
        // Carries through trailing nines: 12.345 turns "1234" into "1235", while 9.995 turns "999"
        // into "000" and needs a new leading 1, giving "1000", that is 10.00.
        std::size_t i = kept.size();
        while (i > 0 && kept[i - 1] == '9')
            kept[--i] = '0';
        if (i == 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[i - 1];
    }
    // The sign returns with the digits, so -0.001 becomes "-0.00" and reads back as negative zero.
    const std::string text = (negative ? "-" : "") + kept.substr(0, kept.size() - 2) + "." + kept.substr(kept.size() - 2);
    double rounded = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

} // namespace velmor::app
