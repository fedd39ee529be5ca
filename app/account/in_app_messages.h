#pragma once
// The signed-in user's mailbox of in-app messages: the request, the reply items read as
// messages, their order, and the read marks kept per user id. The fields live on
// UserModel, which owns the session; its message operations are in in_app_messages.cpp.
//
// A message is a map: "id" (as the service sent it; absent when it sent none), "title" and
// "message" (texts, plain or HTML), "date" (microseconds since the epoch; absent when the
// item had no readable "created_at") and "route" (a route name or link; absent when none).
#include "app/account/user_model.h"
#include "app/foundation/text/date_time.h"
#include "app/foundation/text/json.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace velmor::app {

inline constexpr const char* kInAppMessagePath = "/api/v3/in-app-message/get";
// The freshness key of the messages, per language.
inline constexpr const char* kInAppMessageMarker = "in_app_message";
// Preference: user id to (message id to read meta), as JSON text.
inline constexpr const char* kReadInAppMessagesKey = "readInAppMsgMetaByUid";

// Posts {"token"} (an empty body for an empty token) to the one path of every host kind:
// the reply's "in_app_messages" (an empty list when absent). Throws ApiException for an
// error reply and an AccountError carrying "reason" for a status other than "ok".
QCoro::Task<Json> requestInAppMessages(RequestRoutine request, QString token);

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

// Copies of the current language's messages, each with "read": whether the model's read
// meta has its id.
[[nodiscard]] Json inAppMessagesWithReadFlags(const UserModel& model);

// Marks one message read: `readMeta` (a page's copy of the model's) gets the id, kept when
// there, and the model stores that copy. Nothing for a message without an id.
QCoro::Task<void> markInAppMessageRead(UserModel& model, Json& readMeta, const Json& message);

} // namespace velmor::app
