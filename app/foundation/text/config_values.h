#pragma once
// Small readers of configuration values shared by every feature.
#include "app/foundation/text/json.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace velmor::app {

// The value's text form, lower-cased, is "true", "1" or "on". A missing or null value is
// false.
[[nodiscard]] bool isTruthy(const Json& value);
[[nodiscard]] bool isTruthy(const std::optional<QString>& value);
[[nodiscard]] bool isTruthy(QStringView value);

// Dotted version numbers compared group by group as integers, the shorter padded with
// zeros: -1, 0 or 1. None when a group does not read as an integer ("1.2-beta", "1..2",
// ""), so callers can treat such a version as a failed condition.
[[nodiscard]] std::optional<int> compareDottedVersions(QStringView a, QStringView b);

// A text that begins with "{" and decodes as a JSON object becomes that object; anything
// else (other values, a text that fails to decode, JSON that is no object) comes back
// unchanged.
[[nodiscard]] Json decodeJsonObjectOrText(const Json& value);
[[nodiscard]] Json decodeJsonObjectOrText(const QString& text);

} // namespace velmor::app
