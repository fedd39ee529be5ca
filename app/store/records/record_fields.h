#pragma once
// The reading rules every store record applies to a service map. Each rule reads one key
// and never throws: a missing key, a null value or a value that does not read gives the
// rule's default.
#include "app/foundation/text/date_time.h"
#include "app/foundation/text/json.h"

#include <QString>

#include <optional>
#include <string_view>

namespace velmor::app::store_fields {

// The key's text form; none when the map is no object, or the key is absent or null.
[[nodiscard]] std::optional<QString> text(const Json& map, std::string_view key);
// The one checked way a service number becomes a whole one: toward zero, or to the nearest
// with halves away from zero. None for NaN, the infinities and whatever falls outside the
// 64-bit range (1e300, -1e19), which a plain cast would make undefined.
enum class Whole { Truncated, Rounded };
[[nodiscard]] std::optional<qint64> whole(double value, Whole rule = Whole::Truncated);
// The text form read as a decimal number and made whole toward zero; 0 when absent, not a
// number, or out of range.
[[nodiscard]] qint64 number(const Json& map, std::string_view key);
// The text form read as an integer (sign and digits only); none when absent or not one.
[[nodiscard]] std::optional<qint64> integer(const Json& map, std::string_view key);
// The text form read as a decimal number; none when absent or not a number.
[[nodiscard]] std::optional<double> real(const Json& map, std::string_view key);
// isTruthy of the value: "true", "1" or "on", in any case.
[[nodiscard]] bool truth(const Json& map, std::string_view key);
// A service time as local time; none when absent or of the wrong form.
[[nodiscard]] std::optional<DateTime> date(const Json& map, std::string_view key);
// The raw value, a text that begins with "{" and holds a JSON object read as that object;
// null when absent.
[[nodiscard]] Json name(const Json& map, std::string_view key);
// The value as the JSON text of an object, decoded; an absent key reads as "{}", and so
// does null when `nullIsAbsent`. None when the value is anything else: null otherwise, a
// nested object, a number, a text that is not JSON or JSON that is no object.
enum class NullValue { IsAbsent, IsUnreadable };
[[nodiscard]] std::optional<Json> objectText(const Json& map, std::string_view key, NullValue null);

// An instant as the records write it: ISO-8601 in UTC with "Z"; null when there is none.
[[nodiscard]] Json utcText(const std::optional<DateTime>& value);

} // namespace velmor::app::store_fields
