#include "standins/service/account_endpoints.h"

namespace velmor::standins {
namespace {

bool isTrue(const nlohmann::ordered_json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_string())
        return value.get<std::string>() == "true" || value.get<std::string>() == "1";
    return false;
}

std::string textOf(const nlohmann::ordered_json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number_integer())
        return std::to_string(value.get<long long>());
    return {};
}

} // namespace

AccountEndpoints::AccountEndpoints(const Json& fixture)
{
    if (!fixture.is_object() || !fixture.contains("users") || !fixture["users"].is_array())
        return;
    for (const Json& user : fixture["users"]) {
        if (!user.is_object() || !user.contains("token") || !user["token"].is_object())
            continue;
        const std::string token = textOf(user["token"].value("token", Json()));
        if (!token.empty())
            m_users[token] = user;
    }
}

bool AccountEndpoints::handlesPath(const std::string& path, const std::string& cmd)
{
    if (path == "/api/v3/user/get" || path == "/api/v3/user/token/delete" || path == "/api/app/user/token/delete")
        return true;
    return path == "/light/dispatch/v2" && cmd == "status";
}

AccountEndpoints::Json AccountEndpoints::requestFields(const std::string& method, const std::string& body,
                                                       const std::multimap<std::string, std::string>& query)
{
    if (method == "POST" && !body.empty()) {
        Json parsed = Json::parse(body, nullptr, /*allow_exceptions=*/false);
        if (parsed.is_object())
            return parsed;
    }
    Json fields = Json::object();
    for (const auto& [key, value] : query)
        fields[key] = value;
    return fields;
}

AccountEndpoints::Json AccountEndpoints::refusal(const char* reason)
{
    Json reply = Json::object();
    reply["status"] = "fail";
    reply["reason"] = reason;
    return reply;
}

AccountEndpoints::Json AccountEndpoints::user(const std::string& token) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_users.find(token);
    return it == m_users.end() || m_ended.count(token) ? Json() : it->second;
}

AccountEndpoints::Json AccountEndpoints::statusReply(const std::string& token, bool devices) const
{
    const auto it = m_users.find(token);
    if (it == m_users.end() || m_ended.count(token))
        return refusal("invalid token");
    const Json& user = it->second;
    Json reply = Json::object();
    reply["status"] = user.value("status", "ok");
    if (user.contains("reason"))
        reply["reason"] = user["reason"];
    reply["token"] = user["token"];
    reply["user"] = user.value("user", Json::object());
    if (devices)
        reply["tokens"] = user.value("tokens", Json::array());
    return reply;
}

AccountEndpoints::Json AccountEndpoints::deleteReply(const std::string& token, const Json& tokenId)
{
    const auto it = m_users.find(token);
    if (it == m_users.end() || m_ended.count(token))
        return refusal("invalid token");
    Json& user = it->second;
    const std::string id = textOf(tokenId);
    Json& tokens = user["tokens"];
    if (!tokens.is_array())
        tokens = Json::array();
    bool removed = false;
    for (auto device = tokens.begin(); device != tokens.end(); ++device) {
        if (device->is_object() && textOf(device->value("id", Json())) == id) {
            tokens.erase(device);
            removed = true;
            break;
        }
    }
    if (!removed)
        return refusal("token not found");
    Json reply = statusReply(token, /*devices=*/true);
    // This device's own token: the session ends with it.
    if (textOf(user["token"].value("id", Json())) == id)
        m_ended.insert(token);
    return reply;
}

AccountEndpoints::Json AccountEndpoints::answer(const std::string& path, const std::string& cmd, const Json& fields)
{
    std::lock_guard lock(m_mutex);
    const std::string token = fields.is_object() ? textOf(fields.value("token", Json())) : std::string();
    if (path == "/api/v3/user/get" || (path == "/light/dispatch/v2" && cmd == "status"))
        return statusReply(token, fields.is_object() && isTrue(fields.value("devices", Json())));
    if (path == "/api/v3/user/token/delete" || path == "/api/app/user/token/delete")
        return deleteReply(token, fields.is_object() ? fields.value("tid", Json()) : Json());
    Json reply = Json::object();
    reply["reason"] = "unknown endpoint " + path;
    return reply;
}

} // namespace velmor::standins
