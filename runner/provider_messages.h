#pragma once
// The texts the runner sends to the packet-tunnel provider, and the reading of its STUN
// answer.
//
// What the runner takes from the provider, it checks itself: the provider is a process of this
// user at the other end of a socket both ends check (SO_PEERCRED, peer_check.h); its frames are
// capped at kMaxFrameBytes and read with the JSON depth bound; a STUN answer counts only as the
// answer to the request whose id it carries. Setting values go out as JSON strings, never
// spliced into a text.
#include "standins/packet-tunnel/bounded_json.h"
#include "standins/packet-tunnel/error.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace velmor::runner {

using Error = standins::Error;
using Json = standins::Json;

inline constexpr const char* kStunErrorDomain = "StunRequest";

// One setting message on one line: {"cmd": "<cmd>", "k1":"v1", "k2":"v2"}. Values are JSON
// strings; an absent value is written as null.
[[nodiscard]] QByteArray settingMessage(const QString& cmd,
                                        const std::vector<std::pair<QString, std::optional<QString>>>& members);

// {"cmd":"stun","id":...,"server":...,"port":...,"prefer_ipv6":...}, compact.
[[nodiscard]] QByteArray stunRequest(const QString& id, const QString& server, const QString& port, bool preferIPv6);

// A fresh request id: a random UUID, 36 characters, upper-case hexadecimal digits.
[[nodiscard]] QString newStunRequestId();

struct StunOutcome {
    std::optional<Json> answer;
    std::optional<Error> error;
};

// Reads the provider's answer to the request `requestId` (none: it answered without data).
[[nodiscard]] StunOutcome readStunAnswer(const std::optional<QByteArray>& data, const QString& requestId);

[[nodiscard]] Error stunError(int code, const QString& description);

} // namespace velmor::runner
