#pragma once
// The phone-number value that travels between the account screens and in route arguments.
#include "app/foundation/text/json.h"

#include <QString>

#include <optional>

namespace velmor::app {

struct PhoneNumber {
    std::optional<QString> phoneNumber; // full number, "+" and dial code first when known
    std::optional<QString> dialCode;    // "+" and the calling code
    std::optional<QString> isoCode;     // two-letter country code

    // From a map with "phone", "isoCode" and "dialCode" (any values, read as text). None
    // when "phone" is missing or null, or is itself a phone-number value (a map tagged
    // "__type": "PhoneNumber"). The dial code is settled against the country table: it is
    // shortened until it names the ISO code; without an ISO code, the first shorter prefix
    // that names a country gives it.
    [[nodiscard]] static std::optional<PhoneNumber> fromJson(const Json& map);

    // The national part: the full number with its dial code removed; empty without a number.
    [[nodiscard]] QString nationalPart() const;
    // The full number without its leading "+"; none while the number has no digits after
    // its dial code.
    [[nodiscard]] std::optional<QString> fullNumberWithoutPlus() const;

    // A number of a country with no digits: the ISO code and its dial code.
    [[nodiscard]] static PhoneNumber ofCountry(const QString& isoCode);
    // The country's dial code followed by the digits ("" digits: a number of the country).
    [[nodiscard]] static PhoneNumber withDigits(const QString& isoCode, const QString& dialCode, const QString& digits);

    friend bool operator==(const PhoneNumber&, const PhoneNumber&) = default;
};

// A whole international number as typed or pasted ("+44 20 7946 0000"), read with the
// phone-number metadata: the full number in digits after "+", the region it belongs to
// (for a number no region's rules accept, the main region of its calling code) and that
// region's dial code. None when the text is not a number with a calling code.
[[nodiscard]] std::optional<PhoneNumber> parseInternationalPhoneNumber(const QString& text);

} // namespace velmor::app
