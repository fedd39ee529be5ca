#pragma once
// The site logos of the stand-in service, "/api/v3/web-logo": a POST {url} answered with
// {"status": "ok", "base64_logo": <PNG>} drawn for the link's host (a colour of its own
// per host). A few hosts stand for the answers a client must cope with:
//   nologo.example   "ok" without "base64_logo"
//   refused.example  status "fail" with a reason
//   expired.example  an error envelope saying "invalid token"
//   slow.example     the logo, after 5 seconds
// Safe to call from the service's worker threads.
#include "standins/service/endpoint_module.h"

#include <chrono>
#include <string>

namespace velmor::standins {

class WebLogoEndpoints final : public EndpointModule {
public:
    using Json = nlohmann::ordered_json;
    static constexpr const char* kPath = "/api/v3/web-logo";
    static constexpr const char* kRefusalReason = "no logo for this site";
    static constexpr std::chrono::milliseconds kSlowAnswer{5000};

    [[nodiscard]] bool handles(const std::string& path, const std::string& /*cmd*/) const override
    {
        return path == kPath;
    }
    [[nodiscard]] EndpointReply answer(const EndpointRequest& request) override;

    // The host of a link as stored ("example.com/a" and "https://example.com/a" alike).
    [[nodiscard]] static std::string hostOf(const std::string& url);
    // The PNG of a host's logo, as base64 text; the same host always gets the same picture.
    [[nodiscard]] static std::string logoOf(const std::string& host);
};

} // namespace velmor::standins
