#pragma once
// Small pickers of language-dependent values.
#include "app/foundation/text/json.h"

#include <QLocale>
#include <QString>

namespace velmor::app {

// For a map: its entry for the current language as text, else its "cn" entry, else "".
// For any other value its text form; "" for nothing (null).
[[nodiscard]] QString localizedValue(const Json& value);
[[nodiscard]] QString localizedValue(const Json& value, const QString& language);

// The part of `tag` before the first "_", lower-cased ("" for an empty tag); with
// `readTwAsCn`, "tw" reads as "cn".
[[nodiscard]] QString languagePartOf(const QString& tag, bool readTwAsCn = false);

// The current language as a locale: "en" -> English, "zh_hans" -> Chinese in the
// Simplified Han script; English when the code names no known language.
[[nodiscard]] QLocale parseLocaleTag();
[[nodiscard]] QLocale parseLocaleTag(const QString& languageCode);

} // namespace velmor::app
