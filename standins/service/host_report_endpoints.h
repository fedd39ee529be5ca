#pragma once
// The host report of the stand-in service ("/api/v3/hub/report", "/api/v2/domain/report"):
// the client names the hosts that failed and gets fresh lists of hosts ("hub") and fallback
// pages ("needle"). The lists start from the "host_report.json" fixture; tests replace them
// through the module of their service (HostReportEndpoints::of). Every report is kept.
// Safe to call from the service's worker threads.
#include "standins/service/endpoint_module.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmor::standins {

class HostReportEndpoints final : public EndpointModule {
public:
    using Json = nlohmann::ordered_json;

    // `fixture`: {"hub": [...], "needle": [...]}; a missing list is empty.
    HostReportEndpoints(const StandinService& service, const Json& fixture);
    ~HostReportEndpoints() override;
    HostReportEndpoints(const HostReportEndpoints&) = delete;
    HostReportEndpoints& operator=(const HostReportEndpoints&) = delete;

    // The module serving `service`; null when it has none.
    [[nodiscard]] static HostReportEndpoints* of(const StandinService& service);

    // The lists the next reports are answered with.
    void setLists(std::vector<std::string> hubs, std::vector<std::string> pages);
    // Answer with "status" "fail" and this reason instead (none: answer normally).
    void setFailure(std::optional<std::string> reason);
    // The fields of every report received, in order.
    [[nodiscard]] std::vector<Json> reports() const;

    [[nodiscard]] bool handles(const std::string& path, const std::string& cmd) const override;
    [[nodiscard]] EndpointReply answer(const EndpointRequest& request) override;

private:
    const StandinService* m_service;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_hubs;
    std::vector<std::string> m_pages;
    std::optional<std::string> m_failure;
    std::vector<Json> m_reports;
};

} // namespace velmor::standins
