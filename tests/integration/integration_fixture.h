// A request routine talking to an in-process stand-in service, with analytics recorded.
#pragma once

#include "app/foundation/services/service_locator.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/foundation/transport/transport_translation.h"
#include "tests/support/fakes/fake_analytics.h"
#include "tests/support/run_task.h"
#include "tests/support/service/standin_harness.h"
#include "tests/support/virtual_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace velmor::app {

// Gives each test an ApiClient, a service in the same process and a recording analytics backend,
// all starting from a clean process-wide state. The constructor clears hosts, translator and
// service locator and then registers the analytics service and a fixed identity. A test then opens
// a port with hostWith, sends with request, and reads what arrived with received and what was
// logged with events.
class StandinTest : public ::testing::Test {
protected:
    StandinTest()
    {
        ApiHosts::resetForTesting();
        // Tests compare messages with bare keys such as "error_503", so a translator set by an
        // earlier test must not stay in place.
        setTransportTranslator({});
        serviceLocator().resetForTesting();
        // Comes after the reset, which would otherwise drop it. m_backend can be used here because
        // members are initialized before the constructor body runs.
        serviceLocator().registerInstance<AnalyticsService>(std::make_shared<AnalyticsService>(m_backend));
        m_client.context().identity = [] {
            return ApiClient::Identity{QStringLiteral("brello"), QStringLiteral("1.2.3"), QStringLiteral("device-1"),
                                       QStringLiteral("official")};
        };
    }
    ~StandinTest() override
    {
        // Runs before the members are destroyed, while the backend and the client still exist.
        serviceLocator().resetForTesting();
        ApiHosts::resetForTesting();
    }

    // Makes `base` the current (and only working) host.
    static void useHost(const QString& base)
    {
        ApiHosts::setWorkingHosts({base});
        ApiHosts::setCurrent(base);
    }

    // A new listener with `scenario`, made the current host; its port.
    int hostWith(standins::Scenario scenario = {})
    {
        const int port = m_harness.listen(std::move(scenario));
        useHost(m_harness.baseUrl(port));
        return port;
    }

    // Blocks until the answer is there or the bound is reached. The bound must stay above the
    // retry pauses, which add up to 500 + 750 + 1125 = 2375 ms.
    Json request(const QString& path, RequestOptions options = {},
                 std::chrono::milliseconds bound = std::chrono::seconds(15))
    {
        return runTask(m_client.request(path, std::move(options)), bound);
    }

    // Returns a copy: requests that arrive later do not show up in it, and a reference into an
    // unnamed result must not be kept beyond its statement.
    std::vector<standins::RecordedRequest> received(int port) const { return m_harness.service().requests(port); }

    // The analytics events logged so far.
    // The events of the requests under test; the fixture's own choice of host logs
    // "chosen_domain", which no test here is about.
    std::vector<fakes::RecordingAnalyticsBackend::Call> events()
    {
        // Lets events that are still queued reach the backend before its calls are read.
        processPendingEvents();
        std::vector<fakes::RecordingAnalyticsBackend::Call> logged;
        for (const auto& call : m_backend->calls()) {
            if (call.kind == "event" && call.name != "chosen_domain")
                logged.push_back(call);
        }
        return logged;
    }

    // Gives "<absent>" both for a missing parameter and for one that is not a string.
    static std::string param(const fakes::RecordingAnalyticsBackend::Call& call, const char* key)
    {
        const engine::EncodableValue* value = call.parameters.find(key);
        return value && std::holds_alternative<std::string>(*value) ? std::get<std::string>(*value) : "<absent>";
    }

    // Without an error_code it returns the start of the envelope instead of throwing, so a failed
    // comparison prints what came back.
    static std::string errorCode(const Json& envelope)
    {
        const auto error = envelope.find("error");
        if (error == envelope.end() || !error->is_object() || !error->contains("error_code"))
            return "<none: " + envelope.dump().substr(0, 300) + ">";
        return error->at("error_code").get<std::string>();
    }

    // Unlike errorCode, this throws when the envelope has no error or no reason.
    static std::string reason(const Json& envelope)
    {
        return envelope.at("error").at("reason").get<std::string>();
    }

    std::shared_ptr<fakes::RecordingAnalyticsBackend> m_backend = std::make_shared<fakes::RecordingAnalyticsBackend>();
    test::StandinHarness m_harness;
    // Declared last and so destroyed first, while the service and the backend are still there.
    ApiClient m_client;
};

} // namespace velmor::app
