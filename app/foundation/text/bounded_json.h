#pragma once
// The one JSON reader for text from outside the process (service answers, pages, stored
// files, settings). The nesting depth is counted while the text is read and the read stops
// at the first level past the limit, so no deep value is ever built, copied or walked.
#include "app/foundation/text/json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::app {

// How many arrays and objects may enclose one another.
inline constexpr std::size_t kJsonDepthLimit = 512;

struct BoundedJsonParse {
    enum class Failure { None, Syntax, TooDeep };

    // Set exactly when failure is None.
    std::optional<Json> value;
    Failure failure = Failure::None;
    // The reader's own text for a syntax fault; "nesting deeper than 512 levels" when too
    // deep.
    std::string message;
    // The byte offset of a syntax fault.
    std::size_t byte = 0;
    // Key path of the value that passed the limit, as "a.b[3].c"; empty at the top.
    std::string keyPath;

    [[nodiscard]] bool ok() const { return failure == Failure::None; }
};

[[nodiscard]] BoundedJsonParse parseBoundedJson(std::string_view text, std::size_t depthLimit = kJsonDepthLimit);

// The value, or none when the text is not JSON or nests too deep.
[[nodiscard]] std::optional<Json> parseJsonOrNone(std::string_view text);

} // namespace velmor::app
