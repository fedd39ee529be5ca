#pragma once
// Notification ids are 32-bit signed integers. A configured item or a push message names
// its notification by any value; its text form is read as an integer, and a text that is no
// integer is turned into one by notificationIdFromText.
#include "app/foundation/text/json.h"

#include <QString>

namespace velmor::app {

// Both callers use this modulus (2^31).
inline constexpr qint64 kNotificationIdModulus = 2147483648;

// The decimal values of the text's UTF-16 code units, written one after another and summed
// in chunks of 12 to 16 digits (each kept to its low 43 bits, the sum to its low 51), taken
// modulo `modulus` (0 .. modulus - 1).
[[nodiscard]] qint64 notificationIdFromText(const QString& text, qint64 modulus);

// The notification id of an id text.
[[nodiscard]] qint64 notificationIdOfText(const QString& text);
// The notification id of an id value (its text form; null reads as "null").
[[nodiscard]] qint64 notificationIdOf(const Json& id);

} // namespace velmor::app
