#pragma once
// The account endpoints of the stand-in service, answered from the users fixture: the user
// status ("/api/v3/user/get", "/light/dispatch/v2?cmd=status") and the deletion of one device
// token ("/api/v3/user/token/delete", "/api/app/user/token/delete").
//
// Each fixture user is a status reply without its device list: "token" {token, id}, "user",
// "tokens", and for a plan that ran out "status" "fail" with the reason ("not time", "not
// flow"). A status request lists the devices only when it asks with "devices". Deleting a
// device token removes it from the user's list; deleting the user's own token ends that
// session, so the token is refused from then on. Unknown tokens are refused with "invalid
// token". Safe to call from the service's worker threads.
#include "standins/service/endpoint_module.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace velmor::standins {

class AccountEndpoints final : public EndpointModule {
public:
    using Json = nlohmann::ordered_json;

    // `fixture` is the users fixture ({"users": [...]}); anything else gives no users.
    explicit AccountEndpoints(const Json& fixture);

    // Whether the request path (with the legacy family's "cmd") names an account endpoint.
    [[nodiscard]] static bool handlesPath(const std::string& path, const std::string& cmd);
    [[nodiscard]] bool handles(const std::string& path, const std::string& cmd) const override
    {
        return handlesPath(path, cmd);
    }
    [[nodiscard]] EndpointReply answer(const EndpointRequest& request) override
    {
        return EndpointReply::json(answer(request.path, request.cmd, request.fields));
    }

    // The request's fields: the JSON object of a POST body, else the query parameters.
    [[nodiscard]] static Json requestFields(const std::string& method, const std::string& body,
                                            const std::multimap<std::string, std::string>& query);

    // The reply body (the data map) for a request to `path` with `fields`.
    [[nodiscard]] Json answer(const std::string& path, const std::string& cmd, const Json& fields);

    // The fixture user with that token; null when none.
    [[nodiscard]] Json user(const std::string& token) const;

private:
    [[nodiscard]] Json statusReply(const std::string& token, bool devices) const;
    [[nodiscard]] Json deleteReply(const std::string& token, const Json& tokenId);
    [[nodiscard]] static Json refusal(const char* reason);

    mutable std::mutex m_mutex;
    // By token.
    std::map<std::string, Json> m_users;
    std::set<std::string> m_ended;
};

} // namespace velmor::standins
