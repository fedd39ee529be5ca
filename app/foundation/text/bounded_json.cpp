#include "app/foundation/text/bounded_json.h"

#include <vector>

namespace velmor::app {

namespace {

// Builds the value as the library's own reader does, but refuses the array or object that
// would open one level past the limit, which ends the read there.
class DepthBoundedBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    DepthBoundedBuilder(Json& root, std::size_t limit) : m_builder(root, /*allow_exceptions=*/false), m_limit(limit) {}

    bool null() { return value() && m_builder.null(); }
    bool boolean(bool v) { return value() && m_builder.boolean(v); }
    bool number_integer(number_integer_t v) { return value() && m_builder.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) { return value() && m_builder.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& text) { return value() && m_builder.number_float(v, text); }
    bool string(string_t& v) { return value() && m_builder.string(v); }
    bool binary(binary_t& v) { return value() && m_builder.binary(v); }

    bool start_object(std::size_t elements) { return open(false) && m_builder.start_object(elements); }
    bool key(string_t& name)
    {
        m_frames.back().key = name;
        return m_builder.key(name);
    }
    bool end_object()
    {
        m_frames.pop_back();
        return m_builder.end_object();
    }
    bool start_array(std::size_t elements) { return open(true) && m_builder.start_array(elements); }
    bool end_array()
    {
        m_frames.pop_back();
        return m_builder.end_array();
    }

    bool parse_error(std::size_t position, const std::string& /*token*/, const nlohmann::detail::exception& error)
    {
        m_outcome.failure = BoundedJsonParse::Failure::Syntax;
        m_outcome.message = error.what();
        m_outcome.byte = position;
        return false;
    }

    BoundedJsonParse& outcome() { return m_outcome; }

private:
    struct Frame {
        bool array = false;
        std::size_t count = 0;
        std::string key;
    };

    // Every value counts as the next element of an enclosing array.
    bool value()
    {
        if (!m_frames.empty() && m_frames.back().array)
            ++m_frames.back().count;
        return true;
    }

    bool open(bool array)
    {
        value();
        if (m_frames.size() >= m_limit) {
            m_outcome.failure = BoundedJsonParse::Failure::TooDeep;
            m_outcome.message = "nesting deeper than " + std::to_string(m_limit) + " levels";
            m_outcome.keyPath = keyPath();
            return false;
        }
        m_frames.push_back(Frame{array, 0, {}});
        return true;
    }

    [[nodiscard]] std::string keyPath() const
    {
        std::string path;
        for (const Frame& frame : m_frames) {
            if (frame.array) {
                path += '[' + std::to_string(frame.count - 1) + ']';
            } else {
                if (!path.empty())
                    path += '.';
                path += frame.key;
            }
        }
        return path;
    }

    nlohmann::detail::json_sax_dom_parser<Json> m_builder;
    std::size_t m_limit;
    std::vector<Frame> m_frames;
    BoundedJsonParse m_outcome;
};

} // namespace

BoundedJsonParse parseBoundedJson(std::string_view text, std::size_t depthLimit)
{
    Json value;
    DepthBoundedBuilder builder(value, depthLimit);
    const bool complete = Json::sax_parse(text.begin(), text.end(), &builder);
    BoundedJsonParse outcome = std::move(builder.outcome());
    if (complete && outcome.ok()) {
        outcome.value = std::move(value);
    } else if (outcome.ok()) {
        // The reader stopped without saying why; never pass on a value half built.
        outcome.failure = BoundedJsonParse::Failure::Syntax;
        outcome.message = "incomplete JSON";
    }
    return outcome;
}

std::optional<Json> parseJsonOrNone(std::string_view text)
{
    return parseBoundedJson(text).value;
}

} // namespace velmor::app
