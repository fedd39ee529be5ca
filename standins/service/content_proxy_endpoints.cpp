/*
 * Reads the kind, name and size of a picture from the request path, generates the picture and
 * shapes the reply to imitate a good, slow or failing web server. Replies with a body go out
 * whole, while those with pieces leave the body empty. No state is kept between requests.
 */
#include "standins/service/content_proxy_endpoints.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <functional>
#include <regex>

namespace velmor::standins {
namespace {

constexpr const char* kPng = "image/png";

EndpointReply notFound()
{
    return EndpointReply{404, "<html><body>Not found</body></html>", "text/html; charset=utf-8"};
}

// The piece size is rounded up, so 10 bytes in 4 pieces give 3, 3, 3 and 1. Short input can give
// fewer pieces than asked (5 bytes in 4 give 2, 2 and 1), and empty input gives none. The count
// must not be zero.
std::vector<std::string> inPieces(const std::string& bytes, std::size_t count)
{
    std::vector<std::string> pieces;
    const std::size_t size = (bytes.size() + count - 1) / count;
    for (std::size_t at = 0; at < bytes.size(); at += size)
        pieces.push_back(bytes.substr(at, size));
    return pieces;
}

} // namespace

std::string ContentProxyEndpoints::pictureBytes(const std::string& name, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A small generator seeded by the name: the same name gives the same picture.
    std::uint32_t state = static_cast<std::uint32_t>(std::hash<std::string>{}(name)) | 1U;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // These shifts would keep a zero state at zero forever, which is why the seed has its
            // lowest bit set.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            line[x] = 0xff000000U | (state & 0xffffffU);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

bool ContentProxyEndpoints::handles(const std::string& path, const std::string& /*cmd*/) const
{
    return path.rfind(kPrefix, 0) == 0;
}

EndpointReply ContentProxyEndpoints::answer(const EndpointRequest& request)
{
    // The name may itself hold "-", and the last "-<width>x<height>" is the size:
    // "ad-home-320x100" gives "ad-home", 320 and 100. At most four digits each keep std::stoi in
    // range and the picture below 10000 pixels a side.
    static const std::regex form(R"(/proxy/web-content/([a-z-]+)/([A-Za-z0-9_-]+)-([0-9]{1,4})x([0-9]{1,4})\.png)");
    std::smatch match;
    if (!std::regex_match(request.path, match, form))
        return notFound();
    const std::string kind = match[1];
    const int width = std::stoi(match[3]);
    const int height = std::stoi(match[4]);
    if (kind == "missing" || width == 0 || height == 0)
        return notFound();
    if (kind == "oversized" || kind == "oversized-stream") {
        std::string bytes = pictureBytes(match[2], 8, 8);
        // Zero bytes after a small real picture bring the size over the limit without the cost of
        // generating a huge one.
        bytes.resize(kOversizedBytes, '\0');
        EndpointReply reply{200, std::string(), kPng};
        if (kind == "oversized")
            reply.body = std::move(bytes);
        else
            reply.pieces = inPieces(bytes, 16);
        return reply;
    }
    const std::string picture = pictureBytes(match[2], width, height);
    if (kind == "plain")
        return EndpointReply{200, picture, kPng};
    if (kind == "slow") {
        EndpointReply reply{200, std::string(), kPng};
        reply.pieces = inPieces(picture, kSlowPieces);
        reply.pieceDelay = kSlowPause;
        return reply;
    }
    if (kind == "stalled") {
        EndpointReply reply{200, std::string(), kPng};
        reply.pieces = {picture.substr(0, 64)};
        reply.holdAfterPieces = true;
        return reply;
    }
    // The first 33 bytes of a PNG are its signature (8) and the whole IHDR chunk (25), so a reader
    // learns the size and fails only on what follows.
    if (kind == "broken")
        return EndpointReply{200, picture.substr(0, 33) + std::string(picture.size() / 2, '\x5a'), kPng};
    return notFound();
}

} // namespace velmor::standins
