// Loading the configuration from the stand-in service: what is asked, stored and applied,
// when nothing is due, the stored copy on errors, overlapping loads, a language switch in
// the middle of a fetch, and the refresh timer on virtual time.
#include "config_test_fixture.h"

#include "app/foundation/transport/api_exceptions.h"
#include "tests/support/service/standin_harness.h"
#include "tests/support/virtual_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;
using standins::FixedReply;
using standins::Scenario;

// Returned by outcome() when a load hands back no failure, so one string comparison covers both
// success and the text of an error.
const std::string kLoaded = "loaded";

// The 300 ms delay keeps the request open while the test body acts on it, for example by starting
// a second load or switching the language.
Scenario slowScenario()
{
    Scenario slow;
    slow.latency = 300ms;
    return slow;
}

// The folder has to exist already, because its path is copied into the options here and not looked
// up again.
standins::StandinService::Options optionsWithFixtures(const QTemporaryDir& folder)
{
    standins::StandinService::Options options;
    options.fixturesDir = folder.path().toStdString();
    return options;
}

class RemoteConfigLoad : public ConfigTest {
protected:
    RemoteConfigLoad()
    {
        // The lambda asks for the language on each call rather than capturing it, so a switch in
        // the middle of a test shows up in the next request.
        m_client->context().language = [] { return appLanguage(); };
        connectRemoteConfig(*m_client);
        // The port has to be known first, since the base URL built from it becomes both the only
        // working host and the current one.
        m_port = m_harness.listen();
        ApiHosts::setWorkingHosts({m_harness.baseUrl(m_port)});
        ApiHosts::setCurrent(m_harness.baseUrl(m_port));
        ApiHosts::setHostAnswered(true);
        // The interval and the coupon flag are served as text, so the tests also cover their
        // conversion to 20 and true. The last_modified time lies in the past, so this reply does
        // not make a configuration that was just fetched look stale.
        serveConfiguration(R"({"status":"ok","config":{"official_web_domain":"velmor.example",
            "config_update_interval":"20","enable_coupon":"1"},
            "app_update":{"version":"9.9"},"last_modified":{"config":1714550400000}})");
    }

    // The configuration the stand-in answers from now on.
    void serveConfiguration(const char* text)
    {
        // Truncate matters when a shorter reply replaces a longer one: without it the tail of the
        // old text would remain and spoil the JSON. The file is flushed and closed when the QFile
        // goes out of scope, so the next load reads the full text.
        QFile file(QDir(m_fixtures.path()).filePath(QStringLiteral("configuration.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // "loaded", or the message of the failure the load handed back.
    std::string load(RemoteConfig::LoadOptions options = {})
    {
        // The task is driven to its end here, with 15 s as the limit, so the callers can check
        // state directly afterwards.
        return outcome(runTask(RemoteConfig::load(std::move(options)), 15s));
    }

    // Requests are kept per port, which lets a test prove which of two hosts was asked.
    [[nodiscard]] std::vector<standins::RecordedRequest> received(int port) const
    {
        return m_harness.service().requests(port);
    }
    [[nodiscard]] std::vector<standins::RecordedRequest> received() const { return received(m_port); }

    // The stored copy, once its write (not awaited by the load) has gone through.
    std::optional<Json> storedReply()
    {
        processPendingEvents();
        return runTask(m_secureStore->readJson(QStringLiteral("serverConfig")));
    }

    // Rethrowing restores the concrete exception type. A service error then gives its bare
    // message, while any other standard exception gets the prefix "other: ", so a test can tell a
    // refused reply from a failure in the code that handles it.
    static std::string outcome(const std::optional<ConfigLoadFailure>& failure)
    {
        if (!failure)
            return kLoaded;
        try {
            failure->rethrow();
        } catch (const ApiException& e) {
            return e.message().toStdString();
        } catch (const std::exception& e) {
            return std::string("other: ") + e.what();
        }
        // Reached only if rethrow() returns without throwing.
        return "unknown failure";
    }

    // The order of these members matters: the harness reads the folder's path while it is being
    // constructed, and on destruction it goes before the folder is deleted.
    QTemporaryDir m_fixtures;
    test::StandinHarness m_harness{optionsWithFixtures(m_fixtures)};
    int m_port = 0;
};

TEST_F(RemoteConfigLoad, FetchesStoresAndAppliesTheConfiguration)
{
    ASSERT_EQ(load(), kLoaded);

    EXPECT_EQ(RemoteConfig::officialWebDomain(), QStringLiteral("velmor.example"));
    EXPECT_TRUE(RemoteConfig::couponsEnabled());
    EXPECT_EQ(RemoteConfig::refreshMinutes(), 20);
    EXPECT_TRUE(RemoteConfig::refreshTimerActive());
    EXPECT_EQ(RemoteConfig::updateInfo()["version"], "9.9");
    // The served reply has no such key: the load adds the language it applied.
    EXPECT_EQ(RemoteConfig::value(QStringLiteral("currentLang")), QStringLiteral("en"));

    const auto requests = received();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/v3/configurations");
    const Json body = Json::parse(requests[0].body);
    // With nobody signed in the token is still sent, as an empty string, whereas a state that was
    // not given is left out of the body altogether.
    EXPECT_EQ(body["token"], "");
    EXPECT_TRUE(body["active"].is_boolean());
    EXPECT_FALSE(body.contains("state"));
    EXPECT_EQ(body["lang"], "en");

    const std::optional<Json> reply = RemoteConfig::reply(QStringLiteral("en"));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["config"]["official_web_domain"], "velmor.example");
    // Both sides are optionals, and the right one is known to be set, so this also fails when
    // nothing was stored.
    EXPECT_EQ(storedReply(), reply);
    // The marker is kept per language, while the server time belongs to the configuration as a
    // whole.
    EXPECT_TRUE(m_client->fetchMarkers().marker(QStringLiteral("config"), QStringLiteral("en")));
    EXPECT_TRUE(m_client->fetchMarkers().serverTime(QStringLiteral("config")));
    EXPECT_FALSE(m_client->isInFlight(QStringLiteral("config")));
}

TEST_F(RemoteConfigLoad, SendsTheTokenAndStateAndAsksTheGivenHost)
{
    configSeams().signedInUser = [] { return SignedInUserView{QStringLiteral("tok-1"), QStringLiteral("ann"), {}}; };
    // A second port of the same service plays the other host. The current host must then see no
    // request at all, which shows that options.host replaces it and is not merely tried as well.
    const int other = m_harness.listen();
    RemoteConfig::LoadOptions options;
    options.host = m_harness.baseUrl(other);
    options.state = QStringLiteral("background");
    ASSERT_EQ(load(options), kLoaded);

    EXPECT_TRUE(received().empty());
    const auto requests = received(other);
    ASSERT_EQ(requests.size(), 1u);
    const Json body = Json::parse(requests[0].body);
    EXPECT_EQ(body["token"], "tok-1");
    EXPECT_EQ(body["state"], "background");
}

TEST_F(RemoteConfigLoad, TheLegacyKindAsksTheLegacyEndpointAndReadsItsShape)
{
    // Version "1" changes both the path and the method, yet the domain and update version must
    // come out the same as from the newer endpoint.
    ApiHosts::setApiVersion(QStringLiteral("1"));
    ASSERT_EQ(load(), kLoaded);
    const auto requests = received();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/light/dispatch/v2");
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(RemoteConfig::officialWebDomain(), QStringLiteral("velmor.example"));
    EXPECT_EQ(RemoteConfig::updateInfo()["version"], "9.9");
}

TEST_F(RemoteConfigLoad, FetchesOnlyWhenDue)
{
    ASSERT_EQ(load(), kLoaded);
    // The first load filled this list; clearing it means that whatever is found later was started
    // by the loads below.
    m_started.clear();

    RemoteConfig::LoadOptions young;
    // The configuration was fetched a moment ago, so it is well under a minute old. The load is
    // skipped, and a skipped load counts as a success.
    young.maxAge = 1min;
    EXPECT_EQ(load(young), kLoaded);
    EXPECT_EQ(received().size(), 1u);
    EXPECT_TRUE(m_started.isEmpty()) << "nothing applied";

    // Still no request goes out, but the reply already held is run through the apply step again.
    young.reapplyCached = true;
    EXPECT_EQ(load(young), kLoaded);
    EXPECT_EQ(received().size(), 1u);
    EXPECT_TRUE(m_started.contains(QStringLiteral("menus"))) << "the cached reply is applied again";

    // No fetch of the new language yet: it is due whatever the age.
    configSeams().setLanguage(QStringLiteral("zh_hans"));
    EXPECT_EQ(load(young), kLoaded);
    EXPECT_EQ(received().size(), 2u);
}

TEST_F(RemoteConfigLoad, ServerTimesMakeAYoungConfigurationStale)
{
    ASSERT_EQ(load(), kLoaded);
    RemoteConfig::LoadOptions options;
    // The age of the copy is now judged against the time the service reports for "config", not
    // against a maximum age.
    options.useServerTimes = true;
    EXPECT_EQ(load(options), kLoaded);
    EXPECT_EQ(received().size(), 1u) << "the service's time is older than the fetch";

    Json times = Json::object();
    // One minute ahead of now is later than the fetch above however slowly the test runs, so the
    // second load must go out.
    times["config"] = QDateTime::currentMSecsSinceEpoch() + 60'000;
    m_client->updateServerTimes(times);
    EXPECT_EQ(load(options), kLoaded);
    EXPECT_EQ(received().size(), 2u);
}

TEST_F(RemoteConfigLoad, AServiceErrorAnswersFromTheStoredCopyOnlyWhenAllowed)
{
    ASSERT_EQ(load(), kLoaded);
    ASSERT_TRUE(storedReply());
    Scenario failing;
    // The HTTP status is 200: the failure is told by the body alone.
    failing.fixedReply = FixedReply{200, R"({"error":{"message":"down","reason":"maintenance"}})"};
    m_harness.service().setScenario(m_port, failing);
    // Drops the applied values but leaves the secure store as it is, so a domain seen below can
    // come only from the stored copy.
    RemoteConfig::resetForTesting();

    // A host has answered: the failure comes back and the API version is reset.
    ApiHosts::setApiVersion(QStringLiteral("7"));
    EXPECT_EQ(load(), "down");
    EXPECT_EQ(ApiHosts::apiVersion(), QStringLiteral("3"));
    EXPECT_EQ(RemoteConfig::officialWebDomain(), QString()) << "nothing applied";
    EXPECT_FALSE(m_client->isInFlight(QStringLiteral("config")));

    // Asked for, the stored copy is applied like a fresh reply.
    RemoteConfig::LoadOptions options;
    options.cacheOnError = true;
    EXPECT_EQ(load(options), kLoaded);
    EXPECT_EQ(RemoteConfig::officialWebDomain(), QStringLiteral("velmor.example"));

    // By default it is used while no host has answered.
    RemoteConfig::resetForTesting();
    // With this flag off the same plain load() that failed above succeeds, without cacheOnError
    // being set.
    ApiHosts::setHostAnswered(false);
    EXPECT_EQ(load(), kLoaded);
    EXPECT_EQ(RemoteConfig::officialWebDomain(), QStringLiteral("velmor.example"));

    // Without a stored copy the error stands.
    ASSERT_TRUE(runTask(m_secureStore->write(QStringLiteral("serverConfig"), std::nullopt)));
    EXPECT_EQ(load(), "down");
}

TEST_F(RemoteConfigLoad, AReplyThatIsNotOkFailsWithItsReason)
{
    ASSERT_EQ(load(), kLoaded);
    // The refused reply carries a different domain, so applying any of it would show in the check
    // of the old one.
    serveConfiguration(R"({"status":"fail","reason":"channel closed","config":{"official_web_domain":"other"}})");
    configSeams().setLanguage(QStringLiteral("zh_hans"));
    EXPECT_EQ(load(), "channel closed");
    EXPECT_EQ(RemoteConfig::officialWebDomain(), QStringLiteral("velmor.example"));
    EXPECT_FALSE(RemoteConfig::reply(QStringLiteral("zh_hans")));
}

// An answer without a reason of its own still fails with one that says what is wrong, and
// nothing of it is applied.
TEST_F(RemoteConfigLoad, AnAnswerWithoutAReasonFailsNamingWhatIsWrong)
{
    ASSERT_EQ(load(), kLoaded);
    struct Case {
        std::string body;
        std::string contentType;
        std::string reason;
    };
    // The cases cover text that is not JSON, JSON that is not an object, an object without a
    // status, and a failure whose empty reason must count as none.
    const std::vector<Case> cases{
        {"<html><body>Bad gateway</body></html>", "text/html", "The configuration answer is not a JSON object"},
        {"[1, 2]", "application/json", "The configuration answer is not a JSON object"},
        {R"({"config":{"official_web_domain":"other"}})", "application/json", "The configuration answer has no status"},
        {R"({"status":"fail","reason":""})", "application/json", R"(The configuration answer's status is not "ok")"},
    };
    // A language without a reply yet: every load below is due.
    configSeams().setLanguage(QStringLiteral("zh_hans"));
    for (const Case& item : cases) {
        Scenario scenario;
        scenario.fixedReply = FixedReply{200, item.body, item.contentType};
        m_harness.service().setScenario(m_port, scenario);
        EXPECT_EQ(load(), item.reason) << item.body;
        EXPECT_EQ(RemoteConfig::officialWebDomain(), QStringLiteral("velmor.example")) << item.body;
        EXPECT_FALSE(m_client->isInFlight(QStringLiteral("config"))) << item.body;
        EXPECT_FALSE(RemoteConfig::reply(QStringLiteral("zh_hans"))) << item.body;
    }
}

TEST_F(RemoteConfigLoad, AFailureInsideTheApplyStepEndsTheLoadAndClearsTheMark)
{
    // The reply passes the status check, but app_update is an array where an object is expected,
    // so the error arises only while applying it.
    serveConfiguration(R"({"status":"ok","config":{},"app_update":[1]})");
    // Only the six characters of the prefix are compared, which leaves the wording of the JSON
    // error open.
    EXPECT_EQ(load().substr(0, 6), "other:");
    EXPECT_FALSE(m_client->isInFlight(QStringLiteral("config")));
    serveConfiguration(R"({"status":"ok","config":{"official_web_domain":"fixed.example"}})");
    EXPECT_EQ(load(), kLoaded);
    // The result alone would prove little: with the mark still set, the load would return at once
    // and also report "loaded". The new domain shows that a real fetch took place.
    EXPECT_EQ(RemoteConfig::officialWebDomain(), QStringLiteral("fixed.example"));
}

TEST_F(RemoteConfigLoad, ASecondLoadWhileOneFetchesReturnsAtOnce)
{
    m_harness.service().setScenario(m_port, slowScenario());
    // A QCoro task starts running when it is called, up to its first suspension, so the in-flight
    // mark is already set on the next line.
    QCoro::Task<std::optional<ConfigLoadFailure>> first = RemoteConfig::load();
    ASSERT_TRUE(m_client->isInFlight(QStringLiteral("config")));
    // This load finds the mark and ends without waiting for the first one, so its success does not
    // mean that values are available yet.
    EXPECT_EQ(load(), kLoaded);
    EXPECT_EQ(RemoteConfig::officialWebDomain(), QString()) << "the second load applied nothing";
    EXPECT_EQ(outcome(runTask(std::move(first), 15s)), kLoaded);
    EXPECT_EQ(received().size(), 1u);
    EXPECT_EQ(RemoteConfig::officialWebDomain(), QStringLiteral("velmor.example"));
}

TEST_F(RemoteConfigLoad, ALanguageSwitchDuringAFetchLoadsTheNewLanguageAfterwards)
{
    m_harness.service().setScenario(m_port, slowScenario());
    QCoro::Task<std::optional<ConfigLoadFailure>> running = RemoteConfig::load();
    // The first request was built with "en" before this switch, and its reply cannot arrive until
    // the event loop runs below.
    configSeams().setLanguage(QStringLiteral("zh_hans"));
    // Waiting for the one task is enough for both requests: the follow-up load for the new
    // language belongs to it.
    EXPECT_EQ(outcome(runTask(std::move(running), 15s)), kLoaded);

    const auto requests = received();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(Json::parse(requests[0].body)["lang"], "en");
    EXPECT_EQ(Json::parse(requests[1].body)["lang"], "zh_hans");
    // The late reply is filed under the language it was asked for, not the current one, so neither
    // overwrites the other.
    EXPECT_TRUE(RemoteConfig::reply(QStringLiteral("en")));
    EXPECT_TRUE(RemoteConfig::reply(QStringLiteral("zh_hans")));
    EXPECT_EQ(RemoteConfig::value(QStringLiteral("currentLang")), QStringLiteral("zh_hans"));
}

TEST_F(RemoteConfigLoad, TheRequestRoutineReadsValuesAndReloadsOnANewerServerTime)
{
    ASSERT_EQ(load(), kLoaded);
    ASSERT_TRUE(m_client->context().remoteConfigValue);
    // The request routine gets the raw text "1", not the boolean that couponsEnabled() derives
    // from it.
    EXPECT_EQ(m_client->context().remoteConfigValue(QStringLiteral("enable_coupon")), QStringLiteral("1"));

    // Changed before the reload is triggered, so the new domain can come only from a second fetch.
    serveConfiguration(R"({"status":"ok","config":{"official_web_domain":"newer.example"}})");
    Json times = Json::object();
    times["config"] = QDateTime::currentMSecsSinceEpoch() + 60'000;
    m_client->updateServerTimes(times);
    m_client->context().reloadConfigByServerTimes();
    // The reload gives nothing to wait for here, so the test polls for its effect.
    EXPECT_TRUE(processEventsUntil([] { return RemoteConfig::officialWebDomain() == u"newer.example"; }, 10s));
}

class RemoteConfigRefresh : public RemoteConfigLoad {
protected:
    // Virtual time starts now: the service checks the timestamps of signed requests.
    // The refresh timer lives on the virtual clock: it goes before the clock does.
    ~RemoteConfigRefresh() override { RemoteConfig::resetForTesting(); }

    // Declared before the override that refers to it, so the override is removed first on
    // destruction. The base fixture is constructed before either of them and thus still runs on
    // the normal clock.
    VirtualClock m_clock{QDateTime::currentDateTimeUtc()};
    ScopedClockOverride m_installed{m_clock};
};

TEST_F(RemoteConfigRefresh, TheTimerReloadsOnceTheConfigurationIsOlderThanTheInterval)
{
    serveConfiguration(R"({"status":"ok","config":{"config_update_interval":"2"}})");
    // Virtual time stands still while the exchange runs on the real event loop.
    ASSERT_EQ(load(), kLoaded);
    ASSERT_EQ(RemoteConfig::refreshMinutes(), 2);
    ASSERT_EQ(received().size(), 1u);

    for (int tick = 1; tick <= 2; ++tick) {
        m_clock.advance(RemoteConfig::kRefreshTick);
        // A request that must not come can only be waited for, so each tick allows 300 ms of real
        // time. At 60 s and 120 s the configuration is not yet older than 2 minutes: exactly 2
        // minutes does not count.
        EXPECT_FALSE(processEventsUntil([this] { return received().size() > 1; }, 300ms))
            << "tick " << tick << ": not older than 2 minutes yet";
    }
    // Now at 180 s, the first tick past the limit.
    m_clock.advance(RemoteConfig::kRefreshTick);
    EXPECT_TRUE(processEventsUntil([this] { return received().size() == 2; }, 10s));
    // The service records the request before the client has dealt with the reply, so the load must
    // be finished before the timers are counted.
    EXPECT_TRUE(processEventsUntil([this] { return !m_client->isInFlight(QStringLiteral("config")); }, 10s));
    EXPECT_EQ(m_clock.activeTimerCount(), 1u) << "one refresh timer, kept";
}

TEST_F(RemoteConfigRefresh, AnIdleClientIsWokenOnlyAtTheTickWhenAReloadIsDue)
{
    serveConfiguration(R"({"status":"ok","config":{"config_update_interval":"2"}})");
    ASSERT_EQ(load(), kLoaded);
    // Older than 2 minutes at the third tick, not before: no wake-up at the first two.
    ASSERT_EQ(m_clock.activeTimerCount(), 1u);
    EXPECT_EQ(m_clock.timeUntilNextTimer(), 3 * RemoteConfig::kRefreshTick);

    // A reload from elsewhere half-way moves the due time; the beat stays.
    m_clock.advance(RemoteConfig::kRefreshTick + 30s);
    RemoteConfig::LoadOptions fresh;
    // A zero age makes the load due at once, although the 90 s old configuration is within its
    // interval.
    fresh.maxAge = 0ms;
    ASSERT_EQ(load(fresh), kLoaded);
    ASSERT_EQ(received().size(), 2u);
    // Fetched at 90 s: stale after 210 s, so the tick at 240 s, 150 s from now.
    EXPECT_EQ(m_clock.timeUntilNextTimer(), 150s);

    m_clock.advance(150s);
    EXPECT_TRUE(processEventsUntil([this] { return received().size() == 3; }, 10s));
    EXPECT_TRUE(processEventsUntil([this] { return !m_client->isInFlight(QStringLiteral("config")); }, 10s));
    // Fetched at 240 s, the configuration is stale after 360 s, so the next useful tick is at 420
    // s, which is 180 s away.
    EXPECT_EQ(m_clock.timeUntilNextTimer(), 3 * RemoteConfig::kRefreshTick);
}

} // namespace
} // namespace velmor::app
