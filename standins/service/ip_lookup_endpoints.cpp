/*
 * Chooses the reply by path and fills it from the fixture. The echo address is the whole answer
 * for "/" and the lookup key for "/json"; the other two paths look up the address named in the
 * request. An address without the wanted entry gets a reply of its own kind on each path: just the
 * IP, a "fail" or a 404. The mutex is held for the whole answer, as setEchoIp() writes to the same
 * JSON that answer() reads by reference.
 */
#include "standins/service/ip_lookup_endpoints.h"

#include <utility>

namespace velmor::standins {
namespace {

const std::string kCountryPrefix = "/v1/ip/country/";
const std::string kIspPath = "/api/v3/isp/lookup";

EndpointReply plainText(std::string text, int status = 200)
{
    return EndpointReply{status, std::move(text), "text/plain; charset=utf-8"};
}

} // namespace

IpLookupEndpoints::IpLookupEndpoints(Json fixture)
    : m_fixture(std::move(fixture))
{
}

void IpLookupEndpoints::setEchoIp(std::string ip)
{
    std::lock_guard lock(m_mutex);
    m_fixture["echo"] = std::move(ip);
}

bool IpLookupEndpoints::handles(const std::string& path, const std::string& /*cmd*/) const
{
    // rfind() from position 0 tests the start of the path alone. The bare prefix matches too and
    // is then looked up as an empty address.
    return path == "/" || path == "/json" || path == kIspPath || path.rfind(kCountryPrefix, 0) == 0;
}

bool IpLookupEndpoints::signedEndpoint(const std::string& path) const
{
    return path == kIspPath;
}

EndpointReply IpLookupEndpoints::answer(const EndpointRequest& request)
{
    std::lock_guard lock(m_mutex);
    // operator[] makes an object of a null fixture, which value() on the next line needs, as it
    // throws on anything else. If "addresses" is missing it becomes null, where find() finds
    // nothing.
    const Json& addresses = m_fixture["addresses"];
    const std::string echo = m_fixture.value("echo", std::string());
    if (request.path == "/")
        return plainText(echo);
    if (request.path == "/json") {
        const auto entry = addresses.find(echo);
        if (entry == addresses.end() || !entry->contains("info"))
            return EndpointReply::json(Json{{"ip", echo}});
        return EndpointReply::json((*entry)["info"]);
    }
    if (request.path == kIspPath) {
        const std::string ip = request.fields.value("ip", std::string());
        const auto entry = addresses.find(ip);
        if (entry == addresses.end() || !entry->contains("isp"))
            return EndpointReply::json(Json{{"status", "fail"}, {"reason", "unknown ip"}});
        return EndpointReply::json(Json{{"status", "ok"},
                                        {"isp", (*entry)["isp"]},
                                        {"isp_keyword", entry->value("isp_keyword", std::string())}});
    }
    // What is left is the country path, provided handles() accepted the request: substr() throws
    // for a path shorter than the 15 characters of the prefix.
    const std::string ip = request.path.substr(kCountryPrefix.size());
    const auto entry = addresses.find(ip);
    if (entry == addresses.end() || !entry->contains("country"))
        return plainText("not found", 404);
    return plainText((*entry)["country"].get<std::string>());
}

} // namespace velmor::standins
