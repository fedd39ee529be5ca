/*
 * Exercises the process-wide status map that merges JSON updates, and the remote log service that
 * takes its event switches and token from a configuration. The service tests run on a real
 * SecureStore over a fake plugin, which counts calls and can be told to fail, so storage behaviour
 * is observed without a platform store. Configuration goes in through applySettings, and its
 * effects are read back through isReported, events and the store. The status instance outlives a
 * single test, so the test that uses it has to clear it.
 */
#include "app/foundation/telemetry/global_status.h"
#include "app/foundation/telemetry/remote_log_service.h"
#include "tests/support/fakes/fake_secure_store.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace velmor::app;
using fakes::FakeSecureStorePlugin;
using Operation = FakeSecureStorePlugin::Operation;

namespace {

const QString kKey = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");

} // namespace

TEST(GlobalStatus, MergesMapsOneLevelDeep)
{
    // Only when both sides hold a map under the same key are their entries joined, with the update
    // winning: {"y": 2, "x": 0} and {"x": 1} give {"y": 2, "x": 1}. One level further down the new
    // map replaces the old, so "q" is lost. In other cases the new value replaces the old, null is
    // stored like any value, and an update that is not an object changes nothing.
    const struct {
        const char* before;
        const char* update;
        const char* after;
    } cases[] = {
        {R"({"a": {"y": 2}})", R"({"a": {"x": 1}})", R"({"a": {"y": 2, "x": 1}})"},
        {R"({"a": {"y": 2}})", R"({"a": 5})", R"({"a": 5})"},
        {R"({"a": {"x": {"q": 2}}})", R"({"a": {"x": {"p": 1}}})", R"({"a": {"x": {"p": 1}}})"},
        {R"({"a": 5})", R"({"a": {"x": 1}})", R"({"a": {"x": 1}})"},
        {R"({"a": {"y": 2, "x": 0}})", R"({"a": {"x": 1}, "b": null})", R"({"a": {"y": 2, "x": 1}, "b": null})"},
        {R"({"a": 1})", R"([1, 2])", R"({"a": 1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.update);
        GlobalStatus status;
        // The starting value also goes in through merge, onto an empty status, so that path is
        // covered by each case.
        status.merge(Json::parse(c.before));
        status.merge(Json::parse(c.update));
        EXPECT_EQ(status.values(), Json::parse(c.after));
    }
    // Keys keep the place of their first merge.
    GlobalStatus status;
    status.merge(Json::parse(R"({"uid": "1", "lang_code": "en"})"));
    status.merge(Json::parse(R"({"uid": "2"})"));
    EXPECT_EQ(status.values().begin().key(), "uid");
}

TEST(GlobalStatus, HasOneProcessWideInstance)
{
    // Other tests in the same program may have written to this instance, so it is cleared before
    // use and again at the end to leave nothing behind.
    globalStatus().clearForTesting();
    globalStatus().merge(Json::parse(R"({"chosen_domain": "a.example"})"));
    EXPECT_EQ(globalStatus().values()["chosen_domain"], "a.example");
    globalStatus().clearForTesting();
}

class RemoteLogServiceTest : public ::testing::Test {
protected:
    RemoteLogServiceTest()
        : m_store(SecureStore::open(&m_plugin, secureStoreOptions(QStringLiteral("brello")), AppCipher(kKey))),
          m_service(m_store)
    {
    }

    // Declared before the store because the store is opened with its address: members are built in
    // this order and destroyed in reverse, so the plugin outlives both m_store and m_service.
    FakeSecureStorePlugin m_plugin;
    std::shared_ptr<SecureStore> m_store;
    RemoteLogService m_service;
};

TEST_F(RemoteLogServiceTest, TakesTheEventSwitchesFromTheConfiguration)
{
    // With no settings applied yet, an event counts as reported.
    EXPECT_TRUE(m_service.isReported(QStringLiteral("vpn_connect_success")));
    // The switches arrive as JSON text inside a JSON string, so the service has to decode them a
    // second time. "0" turns an event off; "on" and true leave it on.
    runTask(m_service.applySettings(
        Json::parse(R"({"new_relic_log_events": "{\"vpn_connect_success\": \"0\", \"api_error\": \"on\", \"vpn_connect_fail\": true}"})")));
    EXPECT_FALSE(m_service.isReported(QStringLiteral("vpn_connect_success")));
    EXPECT_TRUE(m_service.isReported(QStringLiteral("api_error")));
    EXPECT_TRUE(m_service.isReported(QStringLiteral("vpn_connect_fail")));
    // This event is not named in the map, so the default of reporting it holds.
    EXPECT_TRUE(m_service.isReported(QStringLiteral("node_error_region")));

    // Switches that do not decode to a map keep the previous ones.
    for (const char* bad : {R"({"new_relic_log_events": "not json"})", R"({"new_relic_log_events": "[1]"})",
                            R"({"new_relic_log_events": 7})"}) {
        runTask(m_service.applySettings(Json::parse(bad)));
        // Still off from the first configuration; had the bad text reset the map, the default
        // would turn it on again.
        EXPECT_FALSE(m_service.isReported(QStringLiteral("vpn_connect_success"))) << bad;
    }
    // An absent entry counts as an empty map.
    runTask(m_service.applySettings(Json::object()));
    EXPECT_EQ(m_service.events(), Json::object());
    // The "0" went away with the old map, so the default applies again.
    EXPECT_TRUE(m_service.isReported(QStringLiteral("vpn_connect_success")));
}

TEST_F(RemoteLogServiceTest, StoresANewTokenOnce)
{
    const Json config = Json::parse(R"({"new_relic_token": "{\"macosToken\": \"m-1\", \"iosToken\": \"i-1\"}"})");
    runTask(m_service.applySettings(config));
    runTask(m_service.applySettings(config));
    // Two equal configurations cause one write: the second finds its token unchanged.
    EXPECT_EQ(m_plugin.calls(Operation::Write), 1);
    // The token text is stored exactly as it came, spaces included, not parsed and written out
    // anew.
    EXPECT_EQ(runTask(m_store->read(QString::fromLatin1(RemoteLogService::kTokenKey))),
              QStringLiteral("{\"macosToken\": \"m-1\", \"iosToken\": \"i-1\"}"));
    runTask(m_service.applySettings(Json::parse(R"({"new_relic_token": "{\"macosToken\": \"m-2\"}"})")));
    // The count is cumulative: one write for the first token and one for the changed one.
    EXPECT_EQ(m_plugin.calls(Operation::Write), 2);
}

TEST_F(RemoteLogServiceTest, EndsQuietlyWhenTheSecureStoreFails)
{
    // Reads and writes both fail from here on, so neither looking up the stored token nor saving a
    // new one can succeed.
    m_plugin.failAlways(Operation::Read, velmor::engine::plugins::SecureStoreError::Platform);
    m_plugin.failAlways(Operation::Write, velmor::engine::plugins::SecureStoreError::Platform);
    EXPECT_NO_THROW(runTask(m_service.applySettings(
        Json::parse(R"({"new_relic_token": "{}", "new_relic_log_events": "{\"api_error\": \"0\"}"})"))));
    // The switches were still taken.
    EXPECT_FALSE(m_service.isReported(QStringLiteral("api_error")));
    // Reporting must also end without an exception while the store is failing.
    EXPECT_NO_THROW(runTask(m_service.report(Json::parse(R"({"message": "m", "reason": "r"})"))));
}
