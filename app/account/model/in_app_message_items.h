#pragma once
// In-app messages as the account model keeps them, read from the service's reply items,
// and their order. A message is a map: "id" (as the service sent it; absent when it sent
// none), "title" and "message" (texts, plain or HTML), "date" (microseconds since the
// epoch; absent when the item had no readable "created_at") and "route" (a route name or
// link; absent when none). Depends on the text helpers only.
#include "app/foundation/text/date_time.h"
#include "app/foundation/text/json.h"

#include <QString>

#include <optional>

namespace velmor::app {

// The message of one reply item; none for an item whose "message" is no object. Throws
// std::invalid_argument for a "created_at" that is present but not text.
[[nodiscard]] std::optional<Json> inAppMessageFromItem(const Json& item);
// Every item in reply order, dropped ones left out; throws as inAppMessageFromItem.
[[nodiscard]] Json inAppMessagesFromItems(const Json& items);

// Newest first, undated last: negative when a goes before b, 0 when they are equal.
[[nodiscard]] int compareInAppMessagesByDate(const Json& a, const Json& b);
// A stably sorted copy.
[[nodiscard]] Json sortInAppMessagesByDate(Json list);

[[nodiscard]] std::optional<DateTime> inAppMessageDate(const Json& message);
// The text form of the message's id; none without one.
[[nodiscard]] std::optional<QString> inAppMessageIdText(const Json& message);

} // namespace velmor::app
