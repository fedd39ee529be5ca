/*
 * Checks a device registration, keeps it by uuid in a map and counts repeats. Validation runs
 * before the lock is taken, so a refused request leaves the map untouched. The reply goes out
 * through the header's wrapper with HTTP status 200 even for a refusal; the 400 stands only inside
 * the "error" map.
 */
#include "standins/service/device_endpoints.h"

#include <algorithm>

namespace velmor::standins {
namespace {

// Upper-case digits and dashed uuids fail, so one device can't be stored under two spellings.
bool isDeviceUuid(const std::string& text)
{
    return text.size() == 32
        && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

nlohmann::ordered_json refusal(const char* reason)
{
    nlohmann::ordered_json error = nlohmann::ordered_json::object();
    error["code"] = 400;
    error["reason"] = reason;
    error["message"] = reason;
    return nlohmann::ordered_json{{"error", error}};
}

} // namespace

bool DeviceEndpoints::handlesPath(const std::string& path)
{
    return path == "/api/v3/device/register" || path == "/api/v2/device/register";
}

DeviceEndpoints::Json DeviceEndpoints::answer(const Json& fields)
{
    // value() throws on anything but an object, so this check must come first.
    if (!fields.is_object())
        return refusal("invalid request");
    const Json bundle = fields.value("bundleId", Json());
    const Json uuid = fields.value("uuid", Json());
    if (!bundle.is_string() || bundle.get<std::string>().empty())
        return refusal("missing bundleId");
    if (!uuid.is_string() || !isDeviceUuid(uuid.get<std::string>()))
        return refusal("invalid uuid");
    // An absent "type" and an explicit null both end up as null, and both are accepted.
    Json type = fields.value("type", Json());
    if (!type.is_null() && !(type.is_string() && (type == "new" || type == "update")))
        return refusal("invalid type");

    std::lock_guard lock(m_mutex);
    Json& record = m_devices[uuid.get<std::string>()];
    // A new uuid gives a null record, so its count goes from 0 to 1; a second registration reads 1
    // and stores 2. The count must be read before the record is reset below.
    const long long count = record.is_object() ? record.value("count", 0LL) : 0LL;
    record = Json::object();
    record["bundleId"] = bundle;
    record["type"] = type;
    record["count"] = count + 1;
    Json reply = Json::object();
    reply["status"] = "ok";
    return reply;
}

DeviceEndpoints::Json DeviceEndpoints::registration(const std::string& uuid) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_devices.find(uuid);
    return it == m_devices.end() ? Json() : it->second;
}

} // namespace velmor::standins
