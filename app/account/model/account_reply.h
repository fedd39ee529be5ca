#pragma once
// Reading the envelope of an account call's reply: the error map of an error envelope and
// the data map of any other.
#include "app/foundation/text/json.h"
#include "app/foundation/transport/api_client.h"

namespace velmor::app {

// The error map of an error envelope; null when it is not one.
[[nodiscard]] const Json* replyErrorOf(const ReplyEnvelope& reply);
// The data map of a reply. Throws a plain error (no message of its own) for a reply
// without one: it has the wrong shape.
[[nodiscard]] Json replyDataOf(const ReplyEnvelope& reply);

} // namespace velmor::app
