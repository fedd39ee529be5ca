#include "app/connection/model/node_list_reader.h"

#include "app/connection/model/node_fields.h"
#include "app/foundation/text/text_form.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velmor::app {

namespace {

using ValueBuilder = nlohmann::detail::json_sax_dom_parser<Json>;
constexpr std::size_t kUnknownSize = static_cast<std::size_t>(-1);

void feedScalar(ValueBuilder& builder, Json&& scalar)
{
    switch (scalar.type()) {
    case Json::value_t::boolean:
        builder.boolean(scalar.get<bool>());
        break;
    case Json::value_t::number_integer:
        builder.number_integer(scalar.get<Json::number_integer_t>());
        break;
    case Json::value_t::number_unsigned:
        builder.number_unsigned(scalar.get<Json::number_unsigned_t>());
        break;
    case Json::value_t::number_float:
        builder.number_float(scalar.get<Json::number_float_t>(), Json::string_t());
        break;
    case Json::value_t::string:
        builder.string(scalar.get_ref<Json::string_t&>());
        break;
    default:
        builder.null();
        break;
    }
}

// The texts of a field that takes few values (node types, regions, modes): each distinct
// text is made once and shared by the nodes that hold it (the same text either way). Past
// the first 16 distinct texts of a field, further ones are made each time.
class SharedTexts {
public:
    [[nodiscard]] QString text(std::string_view utf8)
    {
        for (const auto& [known, shared] : m_texts) {
            if (known == utf8)
                return shared;
        }
        QString made = toQString(utf8);
        if (m_texts.size() < kMostShared)
            m_texts.emplace_back(std::string(utf8), made);
        return made;
    }

private:
    static constexpr std::size_t kMostShared = 16;
    std::vector<std::pair<std::string, QString>> m_texts;
};

[[nodiscard]] constexpr bool takesFewValues(NodeField field)
{
    switch (field) {
    case NodeField::Mode:
    case NodeField::Type:
    case NodeField::Region:
    case NodeField::Provider:
    case NodeField::TlsMode:
    case NodeField::DnsProtocol:
    case NodeField::LinkupLimit:
    case NodeField::LinkdownLimit:
    case NodeField::Ipv6Enable:
    case NodeField::Status:
    case NodeField::Disable:
    case NodeField::Isp:
        return true;
    default:
        return false;
    }
}

// The list's events: each item that is a map becomes a node from the values of the keys
// a node reads (a value that is itself a list or map is built whole, as the parsed item
// would hold it); every other element and key is passed over.
class NodeListTap final : public JsonArrayTap {
public:
    explicit NodeListTap(NodeListCapture& capture) : m_capture(capture) {}

    bool claims(const std::vector<Step>& path) override
    {
        return path.size() == 2 && !path[0].inArray && path[0].key == "data" && !path[1].inArray
            && path[1].key == "node_list";
    }

    // A later list at the same place replaces an earlier one, as it does in the parsed reply.
    void begin() override
    {
        m_capture.taken = false;
        m_capture.text.clear();
        m_capture.grouped = GroupedNodes();
        m_depth = 0;
        m_nested.reset();
    }
    void startObject() override { open(false); }
    void startArray() override { open(true); }
    void endObject() override { close(false); }
    void endArray() override { close(true); }
    void key(std::string& name) override
    {
        if (m_nested)
            m_nested->key(name);
        else if (m_depth == 1)
            m_field = nodeFieldOf(name);
    }
    void value(Json&& scalar) override
    {
        if (m_nested)
            feedScalar(*m_nested, std::move(scalar));
        else if (m_depth == 1 && m_field)
            keep(*m_field, scalar);
    }
    void string(std::string& text) override
    {
        if (m_nested)
            m_nested->string(text);
        else if (m_depth == 1 && m_field) {
            const auto i = static_cast<std::size_t>(*m_field);
            m_texts[i] = takesFewValues(*m_field) ? m_shared[i].text(text) : toQString(text);
        }
    }
    void end(std::string_view text) override
    {
        m_capture.text.assign(text);
        m_capture.taken = true;
    }

private:
    void open(bool array)
    {
        if (m_nested) {
            if (array)
                m_nested->start_array(kUnknownSize);
            else
                m_nested->start_object(kUnknownSize);
        } else if (m_depth == 0 && !array) {
            m_texts = NodeFieldTexts();
            m_field.reset();
        } else if (m_depth == 1 && m_field) {
            m_nestedValue = Json();
            m_nested.emplace(m_nestedValue, /*allow_exceptions=*/false);
            if (array)
                m_nested->start_array(kUnknownSize);
            else
                m_nested->start_object(kUnknownSize);
        }
        ++m_depth;
    }

    void close(bool array)
    {
        --m_depth;
        if (m_nested) {
            if (array)
                m_nested->end_array();
            else
                m_nested->end_object();
            if (m_depth == 1) {
                m_nested.reset();
                keep(*m_field, m_nestedValue);
            }
        } else if (m_depth == 0 && !array) {
            addToGroups(m_capture.grouped, nodeFromFields(std::move(m_texts)));
        }
    }

    // A key given twice keeps its last value, as the parsed item does.
    void keep(NodeField field, const Json& value)
    {
        m_texts[static_cast<std::size_t>(field)] = optionalTextForm(&value);
    }

    NodeListCapture& m_capture;
    // 0: in the list; 1: in one of its items; deeper: in a value of an item.
    std::size_t m_depth = 0;
    std::optional<NodeField> m_field;
    NodeFieldTexts m_texts;
    std::array<SharedTexts, kNodeFieldCount> m_shared;
    Json m_nestedValue;
    std::optional<ValueBuilder> m_nested;
};

namespace od = simdjson::ondemand;

[[nodiscard]] constexpr bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

[[nodiscard]] bool succeeded(simdjson::error_code code)
{
    return code == simdjson::SUCCESS;
}

// Calls visit(key, value) on each entry of a map in order; false at the first fault.
template<class Visit>
bool eachEntry(od::object& object, Visit&& visit)
{
    for (auto entry : object) {
        od::field field;
        std::string_view key;
        if (!succeeded(std::move(entry).get(field)) || !succeeded(field.unescaped_key().get(key))
            || !visit(key, field.value()))
            return false;
    }
    return true;
}

// Calls visit(value) on each element of a list in order; false at the first fault.
template<class Visit>
bool eachElement(od::array& array, Visit&& visit)
{
    for (auto element : array) {
        od::value value;
        if (!succeeded(element.get(value)) || !visit(value))
            return false;
    }
    return true;
}

// simdjson's reader and the padded copy of the text it reads; both grow to the largest text
// read so far and are reused.
struct ReaderBuffers {
    od::parser parser;
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;

    [[nodiscard]] simdjson::padded_string_view copy(std::string_view text)
    {
        const std::size_t needed = text.size() + simdjson::SIMDJSON_PADDING;
        if (needed > capacity) {
            capacity = std::max(needed, capacity + capacity / 2);
            bytes = std::make_unique_for_overwrite<char[]>(capacity);
        }
        std::memcpy(bytes.get(), text.data(), text.size());
        std::memset(bytes.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
        return simdjson::padded_string_view(bytes.get(), text.size(), capacity);
    }
};

ReaderBuffers& keptBuffers()
{
    thread_local ReaderBuffers buffers;
    return buffers;
}

// The reply read in one pass by simdjson's On-Demand reader, to the same value, list text and
// groups as the general reader gives. Every value of the text is visited, so every token
// is checked. It gives up (read() gives none) on anything it cannot carry over exactly:
// any fault of the text, nesting that reaches the depth limit, a root that is no map, a
// number outside 64-bit integers or the range of a double, a leading byte-order mark. The
// general reader then reads the text again and has the last word, with the fault's own
// message and place. Its working memory is some six times the text, so a text past
// kMostQuicklyRead (some 20,000 nodes) is left to the general reader too.
class QuickReplyReader {
public:
    static constexpr std::size_t kMostQuicklyRead = 8 * 1024 * 1024;
    // Texts up to this size (some 5,000 nodes) are read with the reader and the padded copy
    // that the thread keeps from one reload to the next: made anew each time, the large
    // blocks come fresh from the system and every page of them faults on first touch.
    static constexpr std::size_t kMostKeptBytes = 2 * 1024 * 1024;

    [[nodiscard]] std::optional<Json> read(std::string_view text)
    {
        if (text.size() > kMostQuicklyRead)
            return std::nullopt;
        // A list of the usual size goes through the thread's kept reader and buffer; a larger
        // one through its own, given back at once.
        std::optional<ReaderBuffers> own;
        ReaderBuffers& buffers = text.size() <= kMostKeptBytes ? keptBuffers() : own.emplace();
        const simdjson::padded_string_view padded = buffers.copy(text);
        od::object root;
        if (!succeeded(buffers.parser.iterate(padded).get(m_document)) || !succeeded(m_document.get_object().get(root)))
            return std::nullopt;
        Json value = Json::object();
        const bool complete = eachEntry(root, [this, &value](std::string_view key, od::value inner) {
            Json& slot = value[std::string(key)];
            od::json_type type;
            if (!succeeded(inner.type().get(type)))
                return false;
            return key == "data" && type == od::json_type::object ? readData(inner, slot) : build(inner, 1, &slot);
        });
        // Past the root only the end may follow; anything else is left to the general reader.
        const char* rest = nullptr;
        if (!complete || m_document.current_location().get(rest) != simdjson::OUT_OF_BOUNDS)
            return std::nullopt;
        return value;
    }

    NodeListCapture& capture() { return m_capture; }

private:
    // "data", a map: built as any map, but its "node_list" lists are read into nodes.
    bool readData(od::value data, Json& slot)
    {
        od::object object;
        if (!succeeded(data.get_object().get(object)))
            return false;
        slot = Json::object();
        return eachEntry(object, [this, &slot](std::string_view key, od::value value) {
            Json& inner = slot[std::string(key)];
            od::json_type type;
            if (!succeeded(value.type().get(type)))
                return false;
            if (key != "node_list" || type != od::json_type::array)
                return build(value, 2, &inner);
            inner = Json::array();
            return readList(value);
        });
    }

    // The list, at depth 2; a later list replaces an earlier one.
    bool readList(od::value list)
    {
        const std::string_view opening = list.raw_json_token();
        od::array items;
        if (!succeeded(list.get_array().get(items)))
            return false;
        m_capture = NodeListCapture();
        const bool read = eachElement(items, [this](od::value item) {
            od::json_type type;
            if (!succeeded(item.type().get(type)))
                return false;
            return type == od::json_type::object ? readNode(item) : build(item, 3, nullptr);
        });
        // The reader now stands at the token after the list's "]".
        const char* after = nullptr;
        if (!read || !succeeded(m_document.current_location().get(after)))
            return false;
        const char* end = after;
        while (end > opening.data() && isJsonSpace(end[-1]))
            --end;
        if (end == opening.data() || end[-1] != ']')
            return false;
        m_capture.text.assign(opening.data(), static_cast<std::size_t>(end - opening.data()));
        m_capture.taken = true;
        return true;
    }

    // An item that is a map, at depth 3: its node, from the values of the keys a node reads
    // (each key looked up once; a key given twice keeps its last value).
    bool readNode(od::value item)
    {
        od::object object;
        if (!succeeded(item.get_object().get(object)))
            return false;
        NodeFieldTexts texts;
        const bool read = eachEntry(object, [this, &texts](std::string_view key, od::value value) {
            const std::optional<NodeField> field = nodeFieldOf(key);
            if (!field)
                return build(value, 4, nullptr);
            const auto i = static_cast<std::size_t>(*field);
            od::json_type type;
            if (!succeeded(value.type().get(type)))
                return false;
            if (type == od::json_type::string) {
                std::string_view utf8;
                if (!succeeded(value.get_string().get(utf8)))
                    return false;
                texts[i] = takesFewValues(*field) ? m_shared[i].text(utf8) : toQString(utf8);
                return true;
            }
            Json built;
            if (!build(value, 4, &built))
                return false;
            texts[i] = optionalTextForm(&built);
            return true;
        });
        if (!read)
            return false;
        addToGroups(m_capture.grouped, nodeFromFields(std::move(texts)));
        return true;
    }

    // Any value, `depth` lists and maps deep, built into `out` as the general reader builds
    // it; without `out`, only checked, as thoroughly.
    bool build(od::value value, std::size_t depth, Json* out)
    {
        od::json_type type;
        if (!succeeded(value.type().get(type)))
            return false;
        switch (type) {
        case od::json_type::object: {
            od::object object;
            if (depth >= kJsonDepthLimit || !succeeded(value.get_object().get(object)))
                return false;
            if (out)
                *out = Json::object();
            return eachEntry(object, [this, depth, out](std::string_view key, od::value inner) {
                return build(inner, depth + 1, out ? &(*out)[std::string(key)] : nullptr);
            });
        }
        case od::json_type::array: {
            od::array array;
            if (depth >= kJsonDepthLimit || !succeeded(value.get_array().get(array)))
                return false;
            if (out)
                *out = Json::array();
            return eachElement(array, [this, depth, out](od::value inner) {
                if (out)
                    out->push_back(Json());
                return build(inner, depth + 1, out ? &out->back() : nullptr);
            });
        }
        case od::json_type::string: {
            std::string_view utf8;
            if (!succeeded(value.get_string().get(utf8)))
                return false;
            if (out)
                *out = std::string(utf8);
            return true;
        }
        case od::json_type::number:
            return number(value, out);
        case od::json_type::boolean: {
            bool truth = false;
            if (!succeeded(value.get_bool().get(truth)))
                return false;
            if (out)
                *out = truth;
            return true;
        }
        case od::json_type::null: {
            bool null = false;
            if (!succeeded(value.is_null().get(null)) || !null)
                return false;
            if (out)
                *out = nullptr;
            return true;
        }
        }
        return false;
    }

    // A number as the general reader types it: an integer without a sign is unsigned, one
    // with a sign (even "-0") signed, anything with a fraction or exponent a double.
    static bool number(od::value value, Json* out)
    {
        std::string_view token = value.raw_json_token();
        while (!token.empty() && isJsonSpace(token.back()))
            token.remove_suffix(1);
        od::number read;
        if (!succeeded(value.get_number().get(read)))
            return false;
        Json number;
        switch (read.get_number_type()) {
        case od::number_type::floating_point_number: {
            // The reader has checked the form; the value is converted here, rounded to
            // nearest as the general reader's conversion is (the reader's own conversion
            // gets some numbers of many digits wrong: 0.1 written out in full reads as
            // about 1.8e-36). Out of a double's range, the general reader decides.
            double real = 0;
            const auto [end, fault] = std::from_chars(token.data(), token.data() + token.size(), real);
            if (fault != std::errc() || end != token.data() + token.size() || !std::isfinite(real))
                return false;
            number = static_cast<Json::number_float_t>(real);
            break;
        }
        case od::number_type::signed_integer:
            if (token.starts_with('-'))
                number = static_cast<Json::number_integer_t>(read.get_int64());
            else
                number = static_cast<Json::number_unsigned_t>(read.get_int64());
            break;
        case od::number_type::unsigned_integer:
            number = static_cast<Json::number_unsigned_t>(read.get_uint64());
            break;
        default:
            return false;
        }
        if (out)
            *out = std::move(number);
        return true;
    }

    od::document m_document;
    NodeListCapture m_capture;
    std::array<SharedTexts, kNodeFieldCount> m_shared;
};

} // namespace

std::optional<BoundedJsonParse> quickReadNodeListReply(std::string_view text, NodeListCapture& capture)
{
    QuickReplyReader reader;
    std::optional<Json> value = reader.read(text);
    if (!value)
        return std::nullopt;
    if (reader.capture().taken)
        capture = std::move(reader.capture());
    BoundedJsonParse read;
    read.value = std::move(value);
    return read;
}

BoundedJsonParse generalReadNodeListReply(std::string_view text, NodeListCapture& capture)
{
    NodeListTap tap(capture);
    return parseBoundedJson(text, tap);
}

BoundedJsonParse readNodeListReply(std::string_view text, NodeListCapture& capture)
{
    if (std::optional<BoundedJsonParse> quick = quickReadNodeListReply(text, capture))
        return std::move(*quick);
    return generalReadNodeListReply(text, capture);
}

} // namespace velmor::app
