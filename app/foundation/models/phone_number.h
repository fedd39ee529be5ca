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

    friend bool operator==(const PhoneNumber&, const PhoneNumber&) = default;
};

} // namespace velmor::app
