#pragma once
// The device registration endpoint of the stand-in service ("/api/v3/device/register",
// legacy "/api/v2/device/register"). It answers {"status": "ok"} to a body that names the
// bundle id and a 32-digit lower-case hex uuid, with "type" absent, "new" or "update", and
// keeps the last registration of every uuid; anything else is refused with an "error" map,
// as the service refuses a malformed request. Safe to call from the service's worker
// threads.
#include "standins/service/endpoint_module.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>

namespace velmor::standins {

class DeviceEndpoints final : public EndpointModule {
public:
    using Json = nlohmann::ordered_json;

    [[nodiscard]] static bool handlesPath(const std::string& path);
    [[nodiscard]] bool handles(const std::string& path, const std::string&) const override
    {
        return handlesPath(path);
    }
    [[nodiscard]] EndpointReply answer(const EndpointRequest& request) override
    {
        return EndpointReply::json(answer(request.fields));
    }

    // The reply body for a registration with `fields`.
    [[nodiscard]] Json answer(const Json& fields);

    // The last accepted registration of the uuid ({bundleId, type, count}); null when none.
    [[nodiscard]] Json registration(const std::string& uuid) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Json> m_devices;
};

} // namespace velmor::standins
