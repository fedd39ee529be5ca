#pragma once
// The guest session endpoint of the stand-in service ("/api/v3/guest/get", one path for
// every host kind). It is not signed: the body's own "sign" is a value of the tunnel core,
// which the service only checks for presence, with "security_version". One guest session
// per device (the common field "device"), then "over limit guest", unless repeats are
// allowed. A refusal can be scripted for the next requests, for every device or per device
// in the fixture (guest.json: {"allowRepeats": bool, "refusals": {device: reason},
// "trial_minutes": N}). A guest session starts when it is given ("created", now) and its
// free access ends "trial_minutes" later (default kDefaultTrialMinutes), both in UTC. Safe
// to call from the service's worker threads.
#include "standins/service/endpoint_module.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace velmor::standins {

class GuestEndpoints final : public EndpointModule {
public:
    using Json = nlohmann::ordered_json;
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    static constexpr const char* kPath = "/api/v3/guest/get";
    static constexpr long long kDefaultTrialMinutes = 24 * 60;

    explicit GuestEndpoints(const Json& fixture = Json::object());

    [[nodiscard]] bool handles(const std::string& path, const std::string&) const override { return path == kPath; }
    [[nodiscard]] bool signedEndpoint(const std::string&) const override { return false; }
    [[nodiscard]] EndpointReply answer(const EndpointRequest& request) override
    {
        return EndpointReply::json(answer(request.fields));
    }

    // The reply's data map for a request with `fields`.
    [[nodiscard]] Json answer(const Json& fields);

    void setAllowRepeats(bool allow);
    // Every request from now on is refused with `reason` (an empty one: a refusal that names
    // no reason); none: requests are answered again.
    void setRefusal(std::optional<std::string> reason);
    // The clock a session starts by; the system clock by default.
    void setClock(Clock clock);
    // How many guest sessions the device was given.
    [[nodiscard]] int sessionsOf(const std::string& device) const;

private:
    mutable std::mutex m_mutex;
    bool m_allowRepeats = false;
    std::optional<std::string> m_refusal;
    std::map<std::string, std::string> m_deviceRefusals;
    std::map<std::string, int> m_sessions;
    int m_issued = 0;
    std::chrono::minutes m_trial{kDefaultTrialMinutes};
    Clock m_clock;
};

} // namespace velmor::standins
