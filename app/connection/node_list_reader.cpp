#include "app/connection/node_list_reader.h"

#include "app/connection/node_fields.h"
#include "app/foundation/text/text_form.h"

#include <array>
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

} // namespace

BoundedJsonParse readNodeListReply(std::string_view text, NodeListCapture& capture)
{
    NodeListTap tap(capture);
    return parseBoundedJson(text, tap);
}

} // namespace velmor::app
