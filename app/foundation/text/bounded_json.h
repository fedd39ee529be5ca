#pragma once
// The one JSON reader for text from outside the process (service answers, pages, stored
// files, settings). The nesting depth is counted while the text is read and the read stops
// at the first level past the limit, so no deep value is ever built, copied or walked.
//
// Every JSON text from outside the process (HTTP and message answers, pages, stored files,
// VELMOR_CONFIG, configuration values) goes through `parseBoundedJson` / `parseJsonOrNone`
// (`app/foundation/text/bounded_json.h`): the nesting depth is counted while reading and the read
// stops past 512 levels, so no deep value is ever built, copied or walked. A reader can take arrays
// over while the text is read (`JsonArrayTap`): the node list of a node-list answer is read that
// way (`readNodeListReply`, handed to the request routine as its `objectReader`, run where the
// answer is decoded), grouping the nodes as they go by and keeping the list's text as the service
// sent it, never built as JSON; the depth bound counts inside it as elsewhere. That hot path first
// reads the answer with the vectorised reader (simdjson On-Demand, `quickReadNodeListReply`), which
// visits every value and gives up on any fault, on nesting that reaches the bound, on numbers it
// cannot carry over exactly and on texts past 8 MiB; the general reader then reads the text again
// and its outcome, fault and place included, is the answer's. A test holds the two to the same
// outcome. An HTTP answer nested deeper, or a body past 32 MiB (cut off while it arrives), fails as
// 9500; the message transport's answers are capped at 32 MiB too. Answers are logged compact and
// cut at 64 K characters.
#include "app/foundation/text/json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::app {

// How many arrays and objects may enclose one another.
inline constexpr std::size_t kJsonDepthLimit = 512;

struct BoundedJsonParse {
    // NumberOutOfRange: a number too large for a double (1e999999).
    enum class Failure { None, Syntax, TooDeep, NumberOutOfRange };

    // Set exactly when failure is None.
    std::optional<Json> value;
    Failure failure = Failure::None;
    // The reader's own text for a syntax fault; "nesting deeper than 512 levels" when too
    // deep.
    std::string message;
    // The byte offset of a syntax fault or a number out of range.
    std::size_t byte = 0;
    // Key path of the value that passed the limit, or that was being read at a fault, as
    // "a.b[3].c"; empty at the top.
    std::string keyPath;

    [[nodiscard]] bool ok() const { return failure == Failure::None; }
};

[[nodiscard]] BoundedJsonParse parseBoundedJson(std::string_view text, std::size_t depthLimit = kJsonDepthLimit);

// Takes over arrays of a text while it is read: a claimed array is not built into the
// value (an empty array stands in its place); its contents go to the tap as they are read,
// and then its text as the input has it. The depth limit counts inside it as elsewhere.
// A tap sees the events of a read that may still fail; its results count only when the
// read succeeds.
class JsonArrayTap {
public:
    virtual ~JsonArrayTap() = default;

    // One step of the way from the top to a value: a key of an object or a position in an
    // array.
    struct Step {
        bool inArray = false;
        std::size_t position = 0;
        std::string_view key;
    };
    // Whether the array at the end of this way is the tap's. Not asked inside a claimed
    // array.
    [[nodiscard]] virtual bool claims(const std::vector<Step>& path) = 0;
    // A claimed array opens.
    virtual void begin() = 0;
    // Its contents, in order.
    virtual void startObject() = 0;
    virtual void endObject() = 0;
    virtual void startArray() = 0;
    virtual void endArray() = 0;
    virtual void key(std::string& name) = 0;
    // A number, boolean or null.
    virtual void value(Json&& scalar) = 0;
    // A string; the tap may take the text.
    virtual void string(std::string& text) { value(Json(std::move(text))); }
    // The claimed array has closed; its text from "[" to "]".
    virtual void end(std::string_view text) = 0;
};

// parseBoundedJson with arrays taken over by `tap`.
[[nodiscard]] BoundedJsonParse parseBoundedJson(std::string_view text, JsonArrayTap& tap,
                                                std::size_t depthLimit = kJsonDepthLimit);

// The value, or none when the text is not JSON or nests too deep.
[[nodiscard]] std::optional<Json> parseJsonOrNone(std::string_view text);

} // namespace velmor::app
