#pragma once
// Placeholders in user-visible texts and links: a run of two or more "{", the shortest
// text on one line, and a run of two or more "}". The name is the whole run without its
// first two and last two characters, so "{{name}}" names "name" while "{{{name}}}" names
// "{name}". A name with a value is replaced by it; any other placeholder stays as written.
// The built-in values (app id, channel, user ...) belong to the translation service, which
// hands them in.
#include "app/foundation/text/json.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace velmor::app {

using PlaceholderValues = QHash<QString, QString>;
using PlaceholderLookup = std::function<std::optional<QString>(QStringView name)>;

// The lowest-level form: every placeholder asks the lookup for its value.
[[nodiscard]] QString fillPlaceholdersWith(const QString& text, const PlaceholderLookup& lookup);

// The caller's values win over the built-in ones.
[[nodiscard]] QString fillPlaceholders(const QString& text, const PlaceholderValues& builtIns,
                                       const PlaceholderValues& args = {});
// No text gives no text.
[[nodiscard]] std::optional<QString> fillPlaceholders(const std::optional<QString>& text,
                                                      const PlaceholderValues& builtIns,
                                                      const PlaceholderValues& args = {});

// Values of any type, as callers pass them, by their text forms (null gives "null").
[[nodiscard]] PlaceholderValues placeholderValuesFromJson(const Json& map);

} // namespace velmor::app
