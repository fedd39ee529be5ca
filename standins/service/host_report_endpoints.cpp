/*
 * Answers host reports from the current lists and keeps the fields of each one, while a
 * process-wide map ties a service to its module, so that code holding just the service can reach
 * it. The constructor enters the module, the destructor takes it out and of() looks it up. One
 * mutex guards that map, another the lists, failure and reports of a module; no method holds both.
 */
#include "standins/service/host_report_endpoints.h"

#include <map>

namespace velmor::standins {
namespace {

// Built on first use, so it is ready even for a module constructed during static initialization.
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<const StandinService*, HostReportEndpoints*>& registry()
{
    static std::map<const StandinService*, HostReportEndpoints*> modules;
    return modules;
}

std::vector<std::string> textsOf(const nlohmann::ordered_json& fixture, const char* key)
{
    // Elements that are not text are skipped: ["a", 5, "b"] gives "a" and "b".
    std::vector<std::string> texts;
    if (!fixture.is_object() || !fixture.contains(key) || !fixture[key].is_array())
        return texts;
    for (const auto& element : fixture[key]) {
        if (element.is_string())
            texts.push_back(element.get<std::string>());
    }
    return texts;
}

} // namespace

HostReportEndpoints::HostReportEndpoints(const StandinService& service, const Json& fixture)
    : m_service(&service), m_hubs(textsOf(fixture, "hub")), m_pages(textsOf(fixture, "needle"))
{
    const std::lock_guard lock(registryMutex());
    // A later module for the same service takes over the entry.
    registry()[m_service] = this;
}

HostReportEndpoints::~HostReportEndpoints()
{
    const std::lock_guard lock(registryMutex());
    const auto it = registry().find(m_service);
    // Erases the entry just when it still points here, so that a module which took it over stays
    // reachable.
    if (it != registry().end() && it->second == this)
        registry().erase(it);
}

HostReportEndpoints* HostReportEndpoints::of(const StandinService& service)
{
    const std::lock_guard lock(registryMutex());
    const auto it = registry().find(&service);
    // The lock ends with the return and the pointer owns nothing: the caller must keep the module
    // alive while using it.
    return it == registry().end() ? nullptr : it->second;
}

void HostReportEndpoints::setLists(std::vector<std::string> hubs, std::vector<std::string> pages)
{
    const std::lock_guard lock(m_mutex);
    m_hubs = std::move(hubs);
    m_pages = std::move(pages);
}

void HostReportEndpoints::setFailure(std::optional<std::string> reason)
{
    const std::lock_guard lock(m_mutex);
    m_failure = std::move(reason);
}

std::vector<HostReportEndpoints::Json> HostReportEndpoints::reports() const
{
    const std::lock_guard lock(m_mutex);
    return m_reports;
}

bool HostReportEndpoints::handles(const std::string& path, const std::string& /*cmd*/) const
{
    return path == "/api/v3/hub/report" || path == "/api/v2/domain/report";
}

EndpointReply HostReportEndpoints::answer(const EndpointRequest& request)
{
    const std::lock_guard lock(m_mutex);
    // Kept before the failure is looked at, so reports() also lists the reports that were refused.
    m_reports.push_back(request.fields);
    if (m_failure)
        return EndpointReply::json(Json{{"status", "fail"}, {"reason", *m_failure}});
    Json reply = Json::object();
    reply["status"] = "ok";
    reply["hub"] = m_hubs;
    reply["needle"] = m_pages;
    return EndpointReply::json(reply);
}

} // namespace velmor::standins
