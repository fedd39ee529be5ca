// The app's side of the runner's VPN channel: the one wrapper every call goes through, and
// the log line the app writes into the runner's log.
#pragma once

#include "app/foundation/text/json.h"
#include "velmor/engine/encodable_value.h"
#include "velmor/engine/method_channel.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <string>

namespace velmor::app {

inline constexpr const char* kVpnChannelName = "com.zorvane.app/vpn";

// A failed call as its caller sees it. Only "get_status" hands its failures on; every other
// method turns them into a missing answer.
struct VpnChannelError {
    enum class Kind {
        Platform,        // the runner answered with a structured error (code, message)
        NotImplemented,  // nobody serves the method (or the channel) on the other side
    };
    Kind kind = Kind::Platform;
    std::string code;
    std::string message;

    // "<code>: <message>", or the code alone when there is no message.
    [[nodiscard]] std::string text() const;
};

struct VpnCallResult {
    // The runner's answer; none when it answered nothing or the call failed.
    std::optional<engine::EncodableValue> value;
    // Set for "get_status" only, when the call failed.
    std::optional<VpnChannelError> error;
};

// Calls `method` with `arguments` (a map of text to text; none sends no arguments).
// A structured error of any method but "get_status" is written to the runner's log as
// "<method>: <error>" and read as no answer; a method nobody serves is no answer, silently.
// "get_status" passes both kinds of failure on in `error`.
[[nodiscard]] QCoro::Task<VpnCallResult> invokeVpnChannel(engine::MethodChannel& channel,
                                                          std::string method,
                                                          std::optional<Json> arguments = std::nullopt);

// Sends "print" {message}; never fails, and never logs its own failure (that would loop).
QCoro::Task<void> logToNative(engine::MethodChannel& channel, std::string message);

// The text of an answer: a string as it is, other values by their text form; none for no
// answer.
[[nodiscard]] std::optional<QString> answerText(const std::optional<engine::EncodableValue>& answer);

// A channel value as a Json value (the way back of toEncodable): bytes become a list of
// numbers, map keys that are not text become their text form. Order is kept.
[[nodiscard]] Json fromEncodable(const engine::EncodableValue& value);

} // namespace velmor::app
