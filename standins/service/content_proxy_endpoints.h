#pragma once
// The content proxy's pictures, served as the ordinary web files they stand for (no
// signature): "/proxy/web-content/<kind>/<name>-<width>x<height>.png" answers a PNG made
// for the name (noise, so its size follows its pixels); a name is letters, digits, "_" and
// "-" ("ad-home-320x100"). Kinds:
//   plain      the picture with its Content-Length
//   slow       the picture in pieces, a pause before each, chunked (no Content-Length)
//   broken     status 200 and image/png, but the picture cut short and followed by junk
//   stalled    status 200 and image/png, chunked, at most the picture's first bytes, then
//              nothing more until the client goes away
//   missing    404
//   oversized  more than 8 MiB with its Content-Length
//   oversized-stream  more than 8 MiB in pieces, no Content-Length
// Anything else below the prefix is 404. Safe to call from the service's worker threads.
#include "standins/service/endpoint_module.h"

#include <chrono>
#include <string>

namespace velmor::standins {

class ContentProxyEndpoints final : public EndpointModule {
public:
    static constexpr const char* kPrefix = "/proxy/web-content/";
    static constexpr std::size_t kOversizedBytes = 8 * 1024 * 1024 + 64 * 1024;
    static constexpr int kSlowPieces = 4;
    static constexpr std::chrono::milliseconds kSlowPause{50};

    [[nodiscard]] static std::string pathOf(const std::string& kind, const std::string& name, int width, int height)
    {
        return kPrefix + kind + "/" + name + "-" + std::to_string(width) + "x" + std::to_string(height) + ".png";
    }
    // The PNG bytes served for `name` at that size.
    [[nodiscard]] static std::string pictureBytes(const std::string& name, int width, int height);

    [[nodiscard]] bool handles(const std::string& path, const std::string& cmd) const override;
    [[nodiscard]] bool signedEndpoint(const std::string& /*path*/) const override { return false; }
    [[nodiscard]] EndpointReply answer(const EndpointRequest& request) override;
};

} // namespace velmor::standins
