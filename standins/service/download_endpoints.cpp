/*
 * Answers download requests with a made-up package or with a chosen way of failing to deliver it.
 * Each branch only describes the transfer in an EndpointReply: pieces without a length mean
 * chunked transfer, a length promises a size, and holdAfterPieces keeps the connection open after
 * the last piece. The branches share one constant byte string, so the class keeps no state of its
 * own and the size and digest agree between requests.
 */
#include "standins/service/download_endpoints.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace velmor::standins {

namespace {

constexpr const char* kPackageType = "application/octet-stream";

// A redirect as most servers send it: an HTML page that links to the new place.
EndpointReply redirect(int status, const std::string& to, bool withPage = true)
{
    EndpointReply reply{status, std::string(), withPage ? "text/html; charset=iso-8859-1" : ""};
    if (withPage)
        reply.body = "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head><title>302 Found</title></head>"
                     "<body><h1>Found</h1><p>The document has moved <a href=\"" + to + "\">here</a>.</p></body></html>\n";
    reply.headers = {{"Location", to}};
    return reply;
}

} // namespace

// The bytes are made once, on the first call, and initialisation of a local static is thread-safe,
// so worker threads may share the reference. The fixed seed gives the same bytes in each run,
// which keeps the digest stable.
const std::string& DownloadEndpoints::package()
{
    static const std::string bytes = [] {
        std::string made(kPackageSize, '\0');
        std::uint32_t state = 0x9e3779b9u;
        for (char& byte : made) {
            state = state * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of such a generator repeat after short
            // periods.
            byte = static_cast<char>(state >> 24);
        }
        return made;
    }();
    return bytes;
}

std::string DownloadEndpoints::packageSha256()
{
    const std::string& bytes = package();
    // fromRawData does not copy; that is fine here because the static string outlives the call.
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
        // 262144 / 4 gives four pieces of 65536 bytes. A package under 4 bytes would make the step
        // 0 and the loop endless.
        const std::size_t quarter = bytes.size() / 4;
        for (std::size_t at = 0; at < bytes.size(); at += quarter)
            reply.pieces.push_back(bytes.substr(at, quarter));
        return reply;
    }
    if (request.path == kStallPath) {
        EndpointReply reply{200, std::string(), kPackageType};
        reply.pieces = {bytes.substr(0, bytes.size() / 2)};
        // The full 262144 is promised but 131072 bytes are sent, and the hold leaves the client
        // waiting for the rest.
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
        // Same half as the stall, but without the hold, so the answer ends 131072 bytes early.
        reply.pieces = {bytes.substr(0, bytes.size() / 2)};
        reply.length = bytes.size();
        return reply;
    }
    if (request.path == kMovedPath)
        return redirect(302, kPackagePath);
    // Two hops: this 301 leads to the 302 above, which leads to the package.
    if (request.path == kMovedTwicePath)
        return redirect(301, kMovedPath);
    if (request.path == kMovedPlainPath)
        return redirect(302, kPackagePath, false);
    if (request.path == kMovedToPagePath)
        return redirect(302, kPagePath);
    if (request.path == kLoopPath)
        return redirect(302, kLoopPath);
    // The other redirects give a bare path, which keeps the scheme and host; this one needs a full
    // address to change the scheme.
    if (request.path == kToHttpPath)
        return redirect(302, std::string("http://127.0.0.1:9") + kPackagePath);
    if (request.path == kTricklePath) {
        EndpointReply reply{200, std::string(), kPackageType};
        // Enough bytes for minutes of real time; the client gives up long before.
        for (std::size_t at = 0; at < 30000; ++at)
            reply.pieces.push_back(bytes.substr(at, 1));
        reply.pieceDelay = kTrickleDelay;
        reply.length = bytes.size();
        reply.holdAfterPieces = true;
        return reply;
    }
    if (request.path == kPagePath)
        return EndpointReply{200, "<!DOCTYPE html><html><body>Not found</body></html>", "text/html; charset=utf-8"};
    return EndpointReply{404, "no such package", "text/plain"};
}

} // namespace velmor::standins
