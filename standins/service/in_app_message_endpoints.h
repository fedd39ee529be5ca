#pragma once
// The in-app message endpoint of the stand-in service ("/api/v3/in-app-message/get", one
// path for every host kind). The fixture (in_app_messages.json) lists each user token's
// reply items: {"by_token": {token: [item, ...]}}; a token it does not list (and the empty
// token) gets an empty list. Knobs for tests: a refusal with a reason for every request
// (among them "invalid token"), a "created_at" sent as a number instead of text, and a
// "last_modified" time of "in_app_message" carried by every reply. Safe to call from the
// service's worker threads.
#include "standins/service/endpoint_module.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace velmor::standins {

class InAppMessageEndpoints final : public EndpointModule {
public:
    using Json = nlohmann::ordered_json;
    static constexpr const char* kPath = "/api/v3/in-app-message/get";

    explicit InAppMessageEndpoints(const Json& fixture = Json::object());

    [[nodiscard]] bool handles(const std::string& path, const std::string&) const override { return path == kPath; }
    [[nodiscard]] EndpointReply answer(const EndpointRequest& request) override
    {
        return EndpointReply::json(answer(request.fields));
    }

    // The reply's data map for a request with `fields`.
    [[nodiscard]] Json answer(const Json& fields);

    // Every request from now on is refused with `reason`; none: answered again.
    void setRefusal(std::optional<std::string> reason);
    // The items' "created_at" go out as numbers (milliseconds) instead of texts.
    void setCreatedAtAsNumber(bool asNumber);
    // Replies carry {"last_modified": {"in_app_message": ms}}; none: no such member.
    void setLastModified(std::optional<std::int64_t> milliseconds);
    // The items served to a token (its fixture entry), for tests that compare.
    [[nodiscard]] Json itemsOf(const std::string& token) const;
    // How many requests named the token.
    [[nodiscard]] int requestsOf(const std::string& token) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Json> m_items;
    std::optional<std::string> m_refusal;
    bool m_createdAtAsNumber = false;
    std::optional<std::int64_t> m_lastModified;
    std::map<std::string, int> m_requests;
};

} // namespace velmor::standins
