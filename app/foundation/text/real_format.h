#pragma once
// Text form of a real number: the shortest decimal that reads back to the same value,
// always with a point and a fraction digit for whole values ("57.0"), positional from 1e-6
// up to below 1e21 and exponent form outside ("1e+21", "1e-7"). JSON writers and every
// "as text" of a real share this one formatter.
#include <QString>

#include <string>

namespace velmor::app {

[[nodiscard]] QString formatReal(double value);

// Appends the same form as UTF-8 (no allocation of a QString on the signing hot path).
// NaN gives "NaN", infinities "Infinity" / "-Infinity"; JSON writers reject those first.
void appendReal(std::string& out, double value);

// `value` rounded to hundredths, halves away from zero, as its decimal digits say (12.345
// is 12.35, though the double lies just below): the rounding of every amount of money.
[[nodiscard]] double roundToHundredths(double value);

} // namespace velmor::app
