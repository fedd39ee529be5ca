#pragma once
// The update packages of the stand-in service, "/downloads/...", unsigned (they stand for
// the download site the update block links to):
//   /downloads/velmor.pkg          the package with its Content-Length
//   /downloads/chunked/velmor.pkg  the package in chunks, so with no length
//   /downloads/stall/velmor.pkg    its length, the first half, then nothing more until the
//                                  client goes away
//   /downloads/huge/velmor.pkg     a length of 3 GiB, one piece, then the same stall
//   /downloads/short/velmor.pkg    its length, the first half, then the connection closes
//   /downloads/page/velmor.pkg     200 with an HTML page (a site's error page)
//   /downloads/moved/velmor.pkg    302 to /downloads/velmor.pkg, with an HTML body (what most
//                                  servers send with a redirect)
//   /downloads/moved-twice/velmor.pkg  301 with an HTML body to /downloads/moved/velmor.pkg
//   /downloads/moved-plain/velmor.pkg  302 to /downloads/velmor.pkg with no body
//   /downloads/moved-to-page/velmor.pkg  302 to /downloads/page/velmor.pkg
//   /downloads/loop/velmor.pkg     302 to itself
//   /downloads/to-http/velmor.pkg  302 to a plain http link
//   /downloads/trickle/velmor.pkg  its length, then one byte every 10 ms (real time), never
//                                  all of it
//   any other /downloads/ path     404
// The query is ignored. Served over HTTPS and, by listenPlain, over plain HTTP as well.
#include "standins/service/endpoint_module.h"

#include <chrono>
#include <string>

namespace velmor::standins {

class DownloadEndpoints final : public EndpointModule {
public:
    static constexpr const char* kPrefix = "/downloads/";
    static constexpr const char* kPackagePath = "/downloads/velmor.pkg";
    static constexpr const char* kChunkedPath = "/downloads/chunked/velmor.pkg";
    static constexpr const char* kStallPath = "/downloads/stall/velmor.pkg";
    static constexpr const char* kHugePath = "/downloads/huge/velmor.pkg";
    static constexpr const char* kShortPath = "/downloads/short/velmor.pkg";
    static constexpr const char* kPagePath = "/downloads/page/velmor.pkg";
    static constexpr const char* kMovedPath = "/downloads/moved/velmor.pkg";
    static constexpr const char* kMovedTwicePath = "/downloads/moved-twice/velmor.pkg";
    static constexpr const char* kMovedPlainPath = "/downloads/moved-plain/velmor.pkg";
    static constexpr const char* kMovedToPagePath = "/downloads/moved-to-page/velmor.pkg";
    static constexpr const char* kLoopPath = "/downloads/loop/velmor.pkg";
    static constexpr const char* kToHttpPath = "/downloads/to-http/velmor.pkg";
    static constexpr const char* kTricklePath = "/downloads/trickle/velmor.pkg";
    static constexpr std::chrono::milliseconds kTrickleDelay{10};
    static constexpr std::size_t kHugeSize = std::size_t(3) << 30;
    static constexpr std::size_t kPackageSize = 256 * 1024;

    [[nodiscard]] bool handles(const std::string& path, const std::string& /*cmd*/) const override
    {
        return path.rfind(kPrefix, 0) == 0;
    }
    [[nodiscard]] bool signedEndpoint(const std::string& /*path*/) const override { return false; }
    [[nodiscard]] EndpointReply answer(const EndpointRequest& request) override;

    // The package's bytes (the same every time) and their SHA-256 in lower-case hex.
    [[nodiscard]] static const std::string& package();
    [[nodiscard]] static std::string packageSha256();
};

} // namespace velmor::standins
