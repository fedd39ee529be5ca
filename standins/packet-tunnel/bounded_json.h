#pragma once
// JSON from peers nobody vouches for: parsed with the nesting bound enforced while parsing.
#include "standins/packet-tunnel/error.h"

#include <QByteArrayView>

#include <nlohmann/json.hpp>

#include <optional>
#include <variant>

namespace velmor::standins {

using Json = nlohmann::ordered_json;

inline constexpr int kMaxJsonDepth = 512;
// The domain of the errors parseBoundedJson gives.
inline constexpr const char* kJsonParserDomain = "JsonParser";

// The value, or the parser's error: domain "JsonParser", the parser's error number as code,
// its message as description (also under userInfo "description"), the byte offset under
// userInfo "offset".
[[nodiscard]] std::variant<Json, Error> parseBoundedJson(QByteArrayView bytes);

} // namespace velmor::standins
