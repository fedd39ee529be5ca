// Device registration against the stand-in service: the registration type from the
// version record, what the request carries, and what a success or a failure leaves.
#include "app/startup/device_registration.h"

#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/foundation/transport/request_signing.h"
#include "app/foundation/text/version_text.h"
#include "standins/service/device_endpoints.h"
#include "tests/support/fakes/fake_analytics.h"
#include "tests/support/fakes/fake_preference_store.h"
#include "tests/support/run_task.h"
#include "tests/support/service/standin_harness.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmor::app {
namespace {

TEST(IsNewerVersion, ComparesThreeNumericPartsAfterTrimming)
{
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    // Parts are compared as numbers, so 1.10.0 is newer than 1.9.0. A missing or non-numeric part
    // counts as 0, which makes 1.0 equal to 1.0.0 and 1.x.1 newer than 1.0.0, and a fourth part is
    // ignored.
    for (const Case& c : {Case{"1.0.1", "1.0.0", true}, Case{"1.0.0", "1.0.0", false}, Case{"1.0", "1.0.0", false},
                          Case{"2", "1.9.9", true}, Case{" 1.2.3 ", "1.2.2", true}, Case{"1.2.3.9", "1.2.3", false},
                          Case{"1.x.1", "1.0.0", true}, Case{"1.x.0", "1.0.1", false}, Case{"1.10.0", "1.9.0", true},
                          Case{"", "0.0.0", false}})
        EXPECT_EQ(isNewerVersion(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.newer) << c.a << " vs " << c.b;
}

// No record means "new". A running version newer than the recorded one, or a running build above
// the recorded build, means "update". Otherwise there is no type.
TEST(RegistrationType, FollowsTheVersionRecord)
{
    struct Case {
        std::optional<const char*> record;
        const char* version;
        const char* build;
        std::optional<const char*> type;
    };
    // For 0.9.9+20 the newer version decides, although build 8 is below 20. Where the versions
    // give no update, the build rule needs two numbers: "abc", an empty build, a missing one or a
    // running build "eight" leave the type out.
    const std::vector<Case> cases{
        {std::nullopt, "1.0.0", "8", "new"},
        {"1.0.0+7", "1.0.0", "8", "update"},
        {"0.9.9+20", "1.0.0", "8", "update"},
        {"1.0.0+8", "1.0.0", "8", std::nullopt},
        {"1.0.0+9", "1.0.0", "8", std::nullopt},
        {"1.0.1+9", "1.0.0", "8", std::nullopt},
        // The build rule holds whatever the versions, once the running one is not newer.
        {"1.0.1+1", "1.0.0", "8", "update"},
        {"1.0.0", "1.0.0", "8", std::nullopt},
        {"0.9.0", "1.0.0", "8", "update"},
        {"1.0.0+abc", "1.0.0", "8", std::nullopt},
        {"1.0.0+7", "1.0.0", "eight", std::nullopt},
        {"1.0.0+", "1.0.0", "8", std::nullopt},
    };
    for (const Case& c : cases) {
        // Keeps "no record" apart from an empty text, because the rule treats the absence of a
        // record as a new installation.
        const std::optional<QString> record =
            c.record ? std::optional<QString>(QString::fromLatin1(*c.record)) : std::nullopt;
        const std::optional<QString> expected =
            c.type ? std::optional<QString>(QString::fromLatin1(*c.type)) : std::nullopt;
        EXPECT_EQ(registrationType(record, QString::fromLatin1(c.version), QString::fromLatin1(c.build)), expected)
            << c.record.value_or("<none>");
    }
}

class DeviceRegistrationAgainstService : public ::testing::Test {
protected:
    DeviceRegistrationAgainstService()
    {
        // The host choice is static and would pass from one test to the next, so it is cleared
        // here and again in the destructor.
        ApiHosts::resetForTesting();
        m_api->context().identity = [] {
            return ApiClient::Identity{QStringLiteral("brello"), QStringLiteral("1.0.0"), QStringLiteral("device-1"),
                                       QStringLiteral("seo")};
        };
    }
    ~DeviceRegistrationAgainstService() override { ApiHosts::resetForTesting(); }

    // Makes the given address both the only working host and the current one, so a request has no
    // other host to go to.
    void useHost(const QString& base)
    {
        ApiHosts::setWorkingHosts({base});
        ApiHosts::setCurrent(base);
    }

    // Builds a fresh value for each call, so a test can spoil one field without touching the next
    // registration. The preferences and the analytics are shared, which lets a second call meet
    // the record left by the first. Version and build here give the record "1.0.0+8".
    DeviceRegistration registration()
    {
        DeviceRegistration r;
        r.api = m_api;
        r.preferences = m_preferences;
        r.analytics = [this] { return m_analytics; };
        r.version = QStringLiteral("1.0.0");
        r.build = QStringLiteral("8");
        r.bundleId = QStringLiteral("com.zorvane.mac");
        r.hardwareUuid = QStringLiteral("6F1B2C3D-0000-4000-8000-00000000ABCD");
        return r;
    }

    std::vector<std::string> events()
    {
        // Runs what is still queued before the calls are read, so an event logged through the
        // event loop is not missed.
        processPendingEvents();
        std::vector<std::string> names;
        for (const auto& call : m_backend->calls()) {
            // The backend records other kinds of calls as well; only the names of events are
            // compared.
            if (call.kind == "event")
                names.push_back(call.name);
        }
        return names;
    }

    // Collects the bodies sent to either registration path in the order of arrival, so index 1 is
    // the second registration. Other requests to the same port are skipped.
    std::vector<nlohmann::ordered_json> registrations(int port)
    {
        std::vector<nlohmann::ordered_json> bodies;
        for (const auto& request : m_harness.service().requests(port)) {
            if (request.path == "/api/v3/device/register" || request.path == "/api/v2/device/register")
                bodies.push_back(nlohmann::ordered_json::parse(request.body));
        }
        return bodies;
    }

    std::optional<QString> record() const { return m_preferences->getString(QString::fromLatin1(kVersionRecordKey)); }

    test::StandinHarness m_harness;
    std::shared_ptr<ApiClient> m_api = std::make_shared<ApiClient>();
    std::shared_ptr<Preferences> m_preferences =
        std::make_shared<Preferences>(std::make_shared<fakes::FakePreferenceStore>(), Preferences::Hooks{});
    std::shared_ptr<fakes::RecordingAnalyticsBackend> m_backend = std::make_shared<fakes::RecordingAnalyticsBackend>();
    // Built from m_backend, so it must stay declared below it; members are initialized in the
    // order of their declaration.
    std::shared_ptr<AnalyticsService> m_analytics = std::make_shared<AnalyticsService>(m_backend);
};

// One start of version 1.0.0 build 8: the record found, the type sent, the record left and the
// event logged. A record of nullopt means that none is stored beforehand.
struct ServiceCase {
    const char* name;
    std::optional<const char*> record;
    // The request's "type"; none: the key is left out.
    std::optional<const char*> type;
    const char* recordAfter;
    std::optional<const char*> event;
};

class RegistrationCases : public DeviceRegistrationAgainstService,
                          public ::testing::WithParamInterface<ServiceCase> {};

TEST_P(RegistrationCases, SendsTheTypeAndUpdatesTheRecordOnSuccess)
{
    const ServiceCase& c = GetParam();
    const int port = m_harness.listen();
    useHost(m_harness.baseUrl(port));
    // The record has to be in place before registerDevice runs, since the type is worked out from
    // it.
    if (c.record)
        runTask(m_preferences->setString(QString::fromLatin1(kVersionRecordKey), QString::fromLatin1(*c.record)));

    runTask(registerDevice(registration()), std::chrono::seconds(15));

    const auto bodies = registrations(port);
    // Stops the test when there is no body, because the lines below read the first one.
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].value("bundleId", ""), "com.zorvane.mac");
    // The hardware id is sent as its MD5 in hexadecimal, not in its plain form.
    EXPECT_EQ(bodies[0].value("uuid", ""), md5Hex(QStringLiteral("6F1B2C3D-0000-4000-8000-00000000ABCD")).toStdString());
    // Without a type the key itself must be missing; a null or empty value would not do.
    if (c.type)
        EXPECT_EQ(bodies[0].value("type", ""), *c.type);
    else
        EXPECT_FALSE(bodies[0].contains("type"));
    // After a success the record holds the running version and build, also where the old record
    // was higher or had no build.
    EXPECT_EQ(record(), QString::fromLatin1(c.recordAfter));
    std::vector<std::string> expected;
    if (c.event)
        expected.push_back(*c.event);
    EXPECT_EQ(events(), expected);

    // A second start of the same build sends no type and logs nothing.
    runTask(registerDevice(registration()), std::chrono::seconds(15));
    const auto again = registrations(port);
    // The first run has stored 1.0.0+8, so whatever the row began with, the second request goes
    // out without a type and the list of events does not grow.
    ASSERT_EQ(again.size(), 2u);
    EXPECT_FALSE(again[1].contains("type"));
    EXPECT_EQ(events(), expected);
}

// The event ends with the type, or with "none" where the record changed without one. Downgrade
// shows this: 1.0.1+9 gives no type, yet the record becomes 1.0.0+8 and the _none event is logged.
// SameBuild finds its own record and logs nothing.
INSTANTIATE_TEST_SUITE_P(
    Records, RegistrationCases,
    ::testing::Values(
        ServiceCase{"NewInstallation", std::nullopt, "new", "1.0.0+8", "first_open_hub_connected_new"},
        ServiceCase{"HigherBuild", "1.0.0+7", "update", "1.0.0+8", "first_open_hub_connected_update"},
        ServiceCase{"NewerVersion", "0.9.0+30", "update", "1.0.0+8", "first_open_hub_connected_update"},
        ServiceCase{"SameBuild", "1.0.0+8", std::nullopt, "1.0.0+8", std::nullopt},
        ServiceCase{"Downgrade", "1.0.1+9", std::nullopt, "1.0.0+8", "first_open_hub_connected_none"},
        ServiceCase{"RecordWithoutBuild", "1.0.0", std::nullopt, "1.0.0+8", "first_open_hub_connected_none"}),
    [](const ::testing::TestParamInfo<ServiceCase>& param) { return std::string(param.param.name); });

TEST_F(DeviceRegistrationAgainstService, UsesTheLegacyPathForLegacyHosts)
{
    const int port = m_harness.listen();
    useHost(m_harness.baseUrl(port));
    // API version 1 selects the v2 path. The requests are searched by path here, because
    // registrations() accepts both paths and could not tell them apart.
    ApiHosts::setApiVersion(QStringLiteral("1"));
    runTask(registerDevice(registration()), std::chrono::seconds(15));
    bool legacy = false;
    for (const auto& request : m_harness.service().requests(port))
        legacy = legacy || request.path == "/api/v2/device/register";
    EXPECT_TRUE(legacy);
}

TEST_F(DeviceRegistrationAgainstService, AFailureLeavesTheRecordAndLogsNothing)
{
    // Connections to this port are refused, so the request fails before any service answers.
    useHost(QStringLiteral("https://127.0.0.1:%1").arg(test::refusedPort()));
    runTask(m_preferences->setString(QString::fromLatin1(kVersionRecordKey), QStringLiteral("1.0.0+7")));
    runTask(registerDevice(registration()), std::chrono::seconds(15));
    // The old record must survive: from 1.0.0+7 the next start works out "update" again, so the
    // unreported update is not lost.
    EXPECT_EQ(record(), QStringLiteral("1.0.0+7"));
    EXPECT_TRUE(events().empty());
}

// Here the service is reached but rejects the request, unlike the refused connection above. That
// one body arrived shows that the failure lies in the answer.
TEST_F(DeviceRegistrationAgainstService, ARefusedRegistrationLeavesTheRecord)
{
    const int port = m_harness.listen();
    useHost(m_harness.baseUrl(port));
    DeviceRegistration broken = registration();
    broken.bundleId.clear();
    runTask(registerDevice(broken), std::chrono::seconds(15));
    EXPECT_EQ(registrations(port).size(), 1u);
    // With still no record, the next start counts as a new installation again.
    EXPECT_EQ(record(), std::nullopt);
    EXPECT_TRUE(events().empty());
}

TEST(DeviceEndpoints, KeepTheLastRegistrationAndRefuseMalformedOnes)
{
    standins::DeviceEndpoints endpoints;
    using Fields = standins::DeviceEndpoints::Json;
    // The endpoint expects an id of 32 characters, the length of an MD5 in hexadecimal; "short" is
    // refused further down.
    const std::string uuid(32, 'a');
    EXPECT_EQ(endpoints.answer(Fields{{"bundleId", "b"}, {"uuid", uuid}, {"type", "new"}}).value("status", ""), "ok");
    EXPECT_EQ(endpoints.answer(Fields{{"bundleId", "b"}, {"uuid", uuid}}).value("status", ""), "ok");
    // Both registrations are counted under the same id, but only the last one's data stays: the
    // second had no type, so the type is null and no longer "new".
    EXPECT_EQ(endpoints.registration(uuid)["count"], 2);
    EXPECT_TRUE(endpoints.registration(uuid)["type"].is_null());
    EXPECT_TRUE(endpoints.answer(Fields{{"bundleId", "b"}, {"uuid", "short"}}).contains("error"));
    EXPECT_TRUE(endpoints.answer(Fields{{"uuid", uuid}}).contains("error"));
    EXPECT_TRUE(endpoints.answer(Fields{{"bundleId", "b"}, {"uuid", uuid}, {"type", "other"}}).contains("error"));
    // An id that never registered gives null.
    EXPECT_TRUE(endpoints.registration(std::string(32, 'b')).is_null());
}

} // namespace
} // namespace velmor::app
