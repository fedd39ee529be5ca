#pragma once
// "/generate_204": the test host of the client's internet check, answered as such hosts
// answer it, with 204 and no body; unsigned, as the check sends no signature. A
// configuration fixture names it in "internet_test_status" as "{{service}}/generate_204":
// the service puts the address the configuration was asked at in place of "{{service}}", so
// the check reaches the same stand-in on whatever port it listens.
#include "standins/service/endpoint_module.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace velmor::standins {

class InternetTestEndpoint final : public EndpointModule {
public:
    static constexpr const char* kPath = "/generate_204";

    [[nodiscard]] bool handles(const std::string& path, const std::string&) const override { return path == kPath; }
    [[nodiscard]] bool signedEndpoint(const std::string&) const override { return false; }
    [[nodiscard]] EndpointReply answer(const EndpointRequest&) override { return EndpointReply{204, {}, "text/plain"}; }
};

// The configuration reply with "{{service}}" in its "internet_test_status" text replaced by
// `base` (the scheme and authority the request came to).
[[nodiscard]] nlohmann::ordered_json withServiceAddress(nlohmann::ordered_json configuration, const std::string& base);

} // namespace velmor::standins
