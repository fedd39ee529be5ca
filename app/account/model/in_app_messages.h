#pragma once
// The signed-in user's mailbox of in-app messages: the request and the read marks kept
// per user id (the messages themselves: in_app_message_items.h). The fields live on
// UserModel, which owns the session; its message operations are in in_app_messages.cpp.
#include "app/account/model/in_app_message_items.h"
#include "app/account/model/user_model.h"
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

// Copies of the current language's messages, each with "read": whether the model's read
// meta has its id.
[[nodiscard]] Json inAppMessagesWithReadFlags(const UserModel& model);

// Marks one message read: `readMeta` (a page's copy of the model's) gets the id, kept when
// there, and the model stores that copy. Nothing for a message without an id.
QCoro::Task<void> markInAppMessageRead(UserModel& model, Json& readMeta, const Json& message);

} // namespace velmor::app
