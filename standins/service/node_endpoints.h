#pragma once
// The node endpoints of the stand-in service, answered from the nodes fixture: the node
// list ("/api/v3/node/get", "/light/dispatch/v2?cmd=nodev2"), the region names per language
// ("/api/v3/node/region", "/api/all/node_region") and the per-region data
// ("/api/v3/node/region/miscellaneous", "/api/all/node_region/miscellaneous").
//
// The fixture holds {"nodes": [...], "region_names": {language: {code: name}},
// "region_data": {code: {...}}}. The current list reply carries "node_list"; the legacy one
// groups the same items by node type under "node". A list request must ask for the
// "dnode" node type; the reply echoes the request's "country_code". Region names come in
// the request's language, English for any language the fixture lacks. Safe to call from
// the service's worker threads (the fixture is read-only after construction).
#include "standins/service/endpoint_module.h"

#include <nlohmann/json.hpp>

#include <string>

namespace velmor::standins {

class NodeEndpoints final : public EndpointModule {
public:
    using Json = nlohmann::ordered_json;

    explicit NodeEndpoints(const Json& fixture);

    [[nodiscard]] static bool handlesPath(const std::string& path, const std::string& cmd);
    [[nodiscard]] bool handles(const std::string& path, const std::string& cmd) const override
    {
        return handlesPath(path, cmd);
    }
    [[nodiscard]] EndpointReply answer(const EndpointRequest& request) override
    {
        return EndpointReply::json(answer(request.path, request.cmd, request.fields));
    }

    // The node named `host` is served at `port` (a number or a text, as the fixture gives
    // it). Called before the service listens.
    void setPort(const std::string& host, int port);
    // The node list as served.
    [[nodiscard]] const Json& nodes() const { return m_nodes; }

    // The reply body (the data map) for a request to `path` with `fields`.
    [[nodiscard]] Json answer(const std::string& path, const std::string& cmd, const Json& fields) const;

private:
    [[nodiscard]] Json nodeList(bool legacy, const Json& fields) const;
    [[nodiscard]] Json regionNames(const Json& fields) const;

    Json m_nodes = Json::array();
    Json m_regionNames = Json::object();
    Json m_regionData = Json::object();
};

} // namespace velmor::standins
