#pragma once
// What the privileged helper and its clients say to each other on the helper socket: frames of
// a 4-byte big-endian length and one JSON object, at most kHelperMaxFrameBytes long.
//
//   helper -> client, once, on connecting:  {"protocol": "ZorvikHelperProtocol", "v": 1}
//   client -> helper:                        {"id": N, "selector": "<selector>", "args": [...]}
//   helper -> client:                        {"id": N, "reply": [...]}   (an ack is [])
//
// A request the helper cannot read (unknown selector, wrong arguments, a frame over the limit)
// ends the connection. Both ends share the limit, the provider's frames' own: the client
// refuses a larger message itself, before sending.
#include "standins/packet-tunnel/bounded_json.h"
#include "standins/packet-tunnel/frame_codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmor::standins {

inline constexpr std::uint32_t kHelperMaxFrameBytes = kMaxFrameBytes;
inline constexpr const char* kHelperProtocolName = "ZorvikHelperProtocol";
inline constexpr int kHelperProtocolVersion = 1;
inline constexpr const char* kHelperLabel = "com.brellonet.app.helper";
inline constexpr const char* kHelperDefaultSocket = "/run/com.brellonet.app.helper.sock";
inline constexpr const char* kHelperInstalledPath = "/usr/libexec/velmor/com.brellonet.app.helper";

enum class HelperArg { Text, Boolean, Int32 };

struct HelperSelector {
    const char* name;
    std::vector<HelperArg> args;
};

// The twelve messages, in the protocol's order.
[[nodiscard]] const std::vector<HelperSelector>& helperSelectors();

struct HelperRequest {
    std::int64_t id = 0;
    std::string selector;
    Json args; // array, checked against the selector's argument kinds
};

// The request in `frame`, or nothing when it is not one the helper answers.
[[nodiscard]] std::optional<HelperRequest> readHelperRequest(const Json& frame);

[[nodiscard]] Json helperGreeting();

// The client's side: a greeting conforms when it names the protocol.
[[nodiscard]] bool greetingConforms(const Json& frame);

struct HelperReply {
    std::int64_t id = 0;
    Json values; // array
};

// The reply in `frame`, or nothing when it is not one.
[[nodiscard]] std::optional<HelperReply> readHelperReply(const Json& frame);

} // namespace velmor::standins
