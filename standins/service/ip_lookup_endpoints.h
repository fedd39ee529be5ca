#pragma once
// The public-IP services the client asks outside the tunnel, and the service's ISP lookup,
// answered from the ip_lookup fixture. Each web service runs on a port of its own in tests
// (its host is a deployment setting), so that each port's scenario can fail one service:
//   IP echo          "/"                     -> the echo IP as plain text
//   IP-to-country    "/v1/ip/country/<ip>"   -> the IP's country code as plain text (404
//                                               for an IP the fixture lacks)
//   IP information   "/json"                 -> the echo IP's information object
//   ISP lookup       "/api/v3/isp/lookup"    -> {"status": "ok", "isp", "isp_keyword"} of
//                                               the body's "ip", else "fail" with a reason
// The fixture holds {"echo": <ip>, "addresses": {ip: {"country", "info": {...}, "isp",
// "isp_keyword"}}}. Only the ISP lookup is signed. Safe to call from the service's worker
// threads.
#include "standins/service/endpoint_module.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>

namespace velmor::standins {

class IpLookupEndpoints final : public EndpointModule {
public:
    using Json = nlohmann::ordered_json;

    explicit IpLookupEndpoints(Json fixture);

    // The address the echo and the information service report from now on.
    void setEchoIp(std::string ip);

    [[nodiscard]] bool handles(const std::string& path, const std::string& cmd) const override;
    [[nodiscard]] bool signedEndpoint(const std::string& path) const override;
    [[nodiscard]] EndpointReply answer(const EndpointRequest& request) override;

private:
    mutable std::mutex m_mutex;
    Json m_fixture;
};

} // namespace velmor::standins
