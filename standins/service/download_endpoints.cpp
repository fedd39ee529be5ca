#include "standins/service/download_endpoints.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace velmor::standins {

namespace {

constexpr const char* kPackageType = "application/octet-stream";

} // namespace

const std::string& DownloadEndpoints::package()
{
    static const std::string bytes = [] {
        std::string made(kPackageSize, '\0');
        std::uint32_t state = 0x9e3779b9u;
        for (char& byte : made) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<char>(state >> 24);
        }
        return made;
    }();
    return bytes;
}

std::string DownloadEndpoints::packageSha256()
{
    const std::string& bytes = package();
    return QCryptographicHash::hash(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

EndpointReply DownloadEndpoints::answer(const EndpointRequest& request)
{
    const std::string& bytes = package();
    if (request.path == kPackagePath)
        return EndpointReply{200, bytes, kPackageType};
    if (request.path == kChunkedPath) {
        EndpointReply reply{200, std::string(), kPackageType};
        const std::size_t quarter = bytes.size() / 4;
        for (std::size_t at = 0; at < bytes.size(); at += quarter)
            reply.pieces.push_back(bytes.substr(at, quarter));
        return reply;
    }
    if (request.path == kStallPath) {
        EndpointReply reply{200, std::string(), kPackageType};
        reply.pieces = {bytes.substr(0, bytes.size() / 2)};
        reply.length = bytes.size();
        reply.holdAfterPieces = true;
        return reply;
    }
    if (request.path == kHugePath) {
        EndpointReply reply{200, std::string(), kPackageType};
        reply.pieces = {bytes.substr(0, 64 * 1024)};
        reply.length = kHugeSize;
        reply.holdAfterPieces = true;
        return reply;
    }
    if (request.path == kShortPath) {
        EndpointReply reply{200, std::string(), kPackageType};
        reply.pieces = {bytes.substr(0, bytes.size() / 2)};
        reply.length = bytes.size();
        return reply;
    }
    if (request.path == kPagePath)
        return EndpointReply{200, "<!DOCTYPE html><html><body>Not found</body></html>", "text/html; charset=utf-8"};
    return EndpointReply{404, "no such package", "text/plain"};
}

} // namespace velmor::standins
