#include "app/foundation/text/bounded_json.h"

#include <iterator>
#include <vector>

namespace velmor::app {

namespace {

// Characters of a text that note how far the reader has come, so that a claimed array's
// text can be cut out of the input.
class TrackedChars {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackedChars(const char* at, const char** reached) : m_at(at), m_reached(reached) {}

    reference operator*() const { return *m_at; }
    TrackedChars& operator++()
    {
        ++m_at;
        *m_reached = m_at;
        return *this;
    }
    TrackedChars operator++(int)
    {
        TrackedChars before = *this;
        ++*this;
        return before;
    }
    bool operator==(const TrackedChars& other) const { return m_at == other.m_at; }
    bool operator!=(const TrackedChars& other) const { return m_at != other.m_at; }

private:
    const char* m_at;
    const char** m_reached;
};

// Builds the value as the library's own reader does, but refuses the array or object that
// would open one level past the limit, which ends the read there. With a tap, the arrays
// it claims go to the tap instead; `reached` then tells how far the input has been read.
class DepthBoundedBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    DepthBoundedBuilder(Json& root, std::size_t limit, JsonArrayTap* tap = nullptr, const char* const* reached = nullptr)
        : m_builder(root, /*allow_exceptions=*/false)
        , m_limit(limit)
        , m_tap(tap)
        , m_reached(reached)
    {
    }

    bool null() { return value() && (tapping() ? tapped(Json(nullptr)) : m_builder.null()); }
    bool boolean(bool v) { return value() && (tapping() ? tapped(Json(v)) : m_builder.boolean(v)); }
    bool number_integer(number_integer_t v)
    {
        return value() && (tapping() ? tapped(Json(v)) : m_builder.number_integer(v));
    }
    bool number_unsigned(number_unsigned_t v)
    {
        return value() && (tapping() ? tapped(Json(v)) : m_builder.number_unsigned(v));
    }
    bool number_float(number_float_t v, const string_t& text)
    {
        return value() && (tapping() ? tapped(Json(v)) : m_builder.number_float(v, text));
    }
    bool string(string_t& v)
    {
        value();
        if (tapping()) {
            m_tap->string(v);
            return true;
        }
        return m_builder.string(v);
    }
    bool binary(binary_t& v) { return value() && m_builder.binary(v); }

    bool start_object(std::size_t elements)
    {
        if (!open(false))
            return false;
        if (tapping()) {
            ++m_tapDepth;
            m_tap->startObject();
            return true;
        }
        return m_builder.start_object(elements);
    }
    bool key(string_t& name)
    {
        m_frames.back().key = name;
        if (tapping()) {
            m_tap->key(name);
            return true;
        }
        return m_builder.key(name);
    }
    bool end_object()
    {
        m_frames.pop_back();
        if (tapping()) {
            --m_tapDepth;
            m_tap->endObject();
            return true;
        }
        return m_builder.end_object();
    }
    bool start_array(std::size_t elements)
    {
        if (!open(true))
            return false;
        if (tapping()) {
            ++m_tapDepth;
            m_tap->startArray();
            return true;
        }
        if (m_claimed) {
            // The reader has just taken the "[".
            m_claimed = false;
            m_tapDepth = 1;
            m_tapStart = *m_reached - 1;
            m_tap->begin();
            return m_builder.start_array(0) && m_builder.end_array();
        }
        return m_builder.start_array(elements);
    }
    bool end_array()
    {
        m_frames.pop_back();
        if (tapping()) {
            if (--m_tapDepth == 0)
                m_tap->end(std::string_view(m_tapStart, static_cast<std::size_t>(*m_reached - m_tapStart)));
            else
                m_tap->endArray();
            return true;
        }
        return m_builder.end_array();
    }

    bool parse_error(std::size_t position, const std::string& /*token*/, const nlohmann::detail::exception& error)
    {
        // A number past the range of a double is valid JSON that cannot be held.
        const bool outOfRange = dynamic_cast<const nlohmann::detail::out_of_range*>(&error) != nullptr;
        m_outcome.failure = outOfRange ? BoundedJsonParse::Failure::NumberOutOfRange : BoundedJsonParse::Failure::Syntax;
        m_outcome.message = error.what();
        m_outcome.byte = position;
        // The fault is in the value being read: in an array, the element after those read.
        value();
        m_outcome.keyPath = keyPath();
        return false;
    }

    BoundedJsonParse& outcome() { return m_outcome; }

private:
    struct Frame {
        bool array = false;
        std::size_t count = 0;
        std::string key;
    };

    [[nodiscard]] bool tapping() const { return m_tapDepth > 0; }
    bool tapped(Json&& scalar)
    {
        m_tap->value(std::move(scalar));
        return true;
    }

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
        m_claimed = array && m_tap && !tapping() && m_tap->claims(steps());
        m_frames.push_back(Frame{array, 0, {}});
        return true;
    }

    // The way to the value being opened.
    [[nodiscard]] std::vector<JsonArrayTap::Step> steps() const
    {
        std::vector<JsonArrayTap::Step> path;
        path.reserve(m_frames.size());
        for (const Frame& frame : m_frames)
            path.push_back(frame.array ? JsonArrayTap::Step{true, frame.count - 1, {}}
                                       : JsonArrayTap::Step{false, 0, frame.key});
        return path;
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
    JsonArrayTap* m_tap = nullptr;
    const char* const* m_reached = nullptr;
    bool m_claimed = false;
    std::size_t m_tapDepth = 0;
    const char* m_tapStart = nullptr;
};

// The outcome of a finished read: the value when it is complete and nothing failed.
BoundedJsonParse finish(DepthBoundedBuilder& builder, bool complete, Json value)
{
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

} // namespace

BoundedJsonParse parseBoundedJson(std::string_view text, std::size_t depthLimit)
{
    Json value;
    DepthBoundedBuilder builder(value, depthLimit);
    const bool complete = Json::sax_parse(text.begin(), text.end(), &builder);
    return finish(builder, complete, std::move(value));
}

BoundedJsonParse parseBoundedJson(std::string_view text, JsonArrayTap& tap, std::size_t depthLimit)
{
    Json value;
    const char* reached = text.data();
    DepthBoundedBuilder builder(value, depthLimit, &tap, &reached);
    const TrackedChars first(text.data(), &reached);
    const TrackedChars last(text.data() + text.size(), &reached);
    const bool complete = Json::sax_parse(first, last, &builder);
    return finish(builder, complete, std::move(value));
}

std::optional<Json> parseJsonOrNone(std::string_view text)
{
    return parseBoundedJson(text).value;
}

} // namespace velmor::app
