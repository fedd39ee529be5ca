/*
 * Answers node and region requests from three parts copied out of a JSON fixture. The path, and on
 * the dispatch path also the command, selects the part, and the acceptance test and the answering
 * code must list the same paths. Absent or wrongly typed fixture parts become empty containers,
 * and such request fields become empty text, so neither raises an error. Ports are changed without
 * a lock, so that has to happen before requests are served.
 */
#include "standins/service/node_endpoints.h"

namespace velmor::standins {
namespace {

std::string textOf(const nlohmann::ordered_json& fields, const char* key)
{
    // find() on a value that is not an object gives end(), so such fields also yield an empty
    // text.
    const auto it = fields.find(key);
    if (it == fields.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

nlohmann::ordered_json memberOr(const nlohmann::ordered_json& fixture, const char* key, nlohmann::ordered_json fallback)
{
    if (!fixture.is_object())
        return fallback;
    const auto it = fixture.find(key);
    // The fallback also states the expected type: with an empty array as fallback, an object under
    // this key is ignored.
    if (it == fixture.end() || it->type() != fallback.type())
        return fallback;
    return *it;
}

} // namespace

NodeEndpoints::NodeEndpoints(const Json& fixture)
    : m_nodes(memberOr(fixture, "nodes", Json::array())),
      m_regionNames(memberOr(fixture, "region_names", Json::object())),
      m_regionData(memberOr(fixture, "region_data", Json::object()))
{
}

void NodeEndpoints::setPort(const std::string& host, int port)
{
    // Does not stop at the first match, so every node with this host gets the port.
    for (Json& item : m_nodes) {
        if (!item.is_object() || textOf(item, "host") != host)
            continue;
        const auto given = item.find("port");
        // Keeps the kind of value the fixture uses. For port 8443, a numeric 443 becomes the
        // number 8443, while "443" or an absent port becomes the text "8443".
        if (given != item.end() && given->is_number())
            *given = port;
        else
            item["port"] = std::to_string(port);
    }
}

bool NodeEndpoints::handlesPath(const std::string& path, const std::string& cmd)
{
    if (path == "/api/v3/node/get" || path == "/api/v3/node/region" || path == "/api/all/node_region"
        || path == "/api/v3/node/region/miscellaneous" || path == "/api/all/node_region/miscellaneous")
        return true;
    // The dispatch path counts only together with this command.
    return path == "/light/dispatch/v2" && cmd == "nodev2";
}

NodeEndpoints::Json NodeEndpoints::answer(const std::string& path, const std::string& cmd, const Json& fields) const
{
    if (path == "/api/v3/node/get")
        return nodeList(false, fields);
    if (path == "/light/dispatch/v2" && cmd == "nodev2")
        return nodeList(true, fields);
    if (path == "/api/v3/node/region" || path == "/api/all/node_region")
        return regionNames(fields);
    if (path == "/api/v3/node/region/miscellaneous" || path == "/api/all/node_region/miscellaneous")
        return m_regionData;
    // Reached when a caller passes a path that handlesPath() would refuse.
    return Json{{"status", "fail"}, {"reason", "unknown endpoint"}};
}

NodeEndpoints::Json NodeEndpoints::nodeList(bool legacy, const Json& fields) const
{
    Json reply = Json::object();
    if (textOf(fields, "node_type") != "dnode") {
        reply["status"] = "fail";
        reply["reason"] = "invalid node type";
        return reply;
    }
    reply["status"] = "ok";
    reply["country_code"] = textOf(fields, "country_code");
    if (!legacy) {
        reply["node_list"] = m_nodes;
        return reply;
    }
    Json grouped = Json::object();
    // Items keep their fixture order within a group. Types "a", "b", "a" give two items under "a"
    // and one under "b", and an item without a text type goes under "other".
    for (const Json& item : m_nodes) {
        const std::string type = item.is_object() ? textOf(item, "type") : std::string();
        Json& list = grouped[type.empty() ? std::string("other") : type];
        // Indexing with a new type inserts a null value, which becomes an array here.
        if (!list.is_array())
            list = Json::array();
        list.push_back(item);
    }
    reply["node"] = std::move(grouped);
    return reply;
}

NodeEndpoints::Json NodeEndpoints::regionNames(const Json& fields) const
{
    const std::string language = textOf(fields, "lang");
    const auto names = m_regionNames.find(language);
    if (names != m_regionNames.end() && names->is_object())
        return *names;
    // Also used when the language's entry is not an object. Without usable English names the reply
    // is an empty object.
    const auto english = m_regionNames.find("en");
    return english != m_regionNames.end() && english->is_object() ? *english : Json::object();
}

} // namespace velmor::standins
