#pragma once
// The text form of a value, as logs, configuration readers and comparisons see it:
// a string as is, an integer in decimal, a real by formatReal, true/false, null as "null",
// a list as "[a, b]" and a map as "{k: v, k2: v2}" (entries in their order, strings inside
// unquoted).
#include "app/foundation/text/json.h"

#include <QString>

#include <optional>
#include <string_view>

namespace velmor::app {

[[nodiscard]] QString textForm(const Json& value);
[[nodiscard]] QString textForm(double value);
[[nodiscard]] QString textForm(qint64 value);
[[nodiscard]] QString textForm(bool value);

// A missing or null value gives none, anything else its text form: for readers that
// tell "no value" from a text.
[[nodiscard]] std::optional<QString> optionalTextForm(const Json* value);

// The text form of map[key]; none when the map is no object, or the key is missing or null.
[[nodiscard]] std::optional<QString> textOfKey(const Json& map, std::string_view key);

} // namespace velmor::app
