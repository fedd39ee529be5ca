// The internet check on virtual time with scripted test hosts: the configuration, the fast
// path and its deadline, the full round one second apart, the counter that lets only the
// last check decide, and the failure action.
#include "tests/connection/controller_harness.h"

#include "app/connection/model/split_routing.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/time/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <vector>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;
using Mode = FakeRunner::Mode;

// How a scripted test host behaves: it answers (any HTTP status) or fails after `after`.
struct HostScript {
    std::chrono::milliseconds after{100};
    bool answers = true;
};

struct ProbeLog {
    std::map<QString, HostScript> hosts;
    // Host and clock time of every GET, in order, with the proxy it was sent through.
    std::vector<std::pair<QString, std::chrono::milliseconds>> started;
    std::vector<std::optional<QString>> proxies;
};

QCoro::Task<Json> scriptedGet(ProbeLog* log, QString url, std::optional<QString> proxy)
{
    log->started.emplace_back(url, clock().elapsed());
    log->proxies.push_back(proxy);
    const auto it = log->hosts.find(url);
    const HostScript script = it != log->hosts.end() ? it->second : HostScript{0ms, false};
    co_await delay(script.after);
    if (script.answers)
        co_return Json::parse(R"({"error": {"code": 404}, "rawResponse": {"status": 404}})");
    co_return Json::parse(R"({"error": {"code": null, "error_code": "7400"}})");
}

class InternetCheckTest : public ControllerTest {
public:
    void startWith(Mode mode, const char* testStatus)
    {
        start(mode);
        m_remote[QStringLiteral("internet_test_status")] = QString::fromUtf8(testStatus);
        controller().setTestHostGetter(
            [this](QString url, std::optional<QString> proxy) { return scriptedGet(&m_probes, std::move(url), std::move(proxy)); });
        controller().loadInternetTestConfig();
        QObject::connect(m_controller.get(), &ConnectionController::changed,
                         [this] { m_notices.emplace_back(m_clock.elapsed(), controller().connectedLevel()); });
    }

    // Starts a check without waiting for it; `done` turns true when it ends.
    void startCheck(bool force, bool* done)
    {
        spawn(controller().checkInternet(force), m_controller.get(), [done] { *done = true; });
    }

    [[nodiscard]] std::vector<QString> startedHosts() const
    {
        std::vector<QString> hosts;
        for (const auto& [host, at] : m_probes.started)
            hosts.push_back(host);
        return hosts;
    }

    ProbeLog m_probes;
    // (clock time, level) at every notification.
    std::vector<std::pair<std::chrono::milliseconds, int>> m_notices;
};

const QString kFirst = QStringLiteral("https://first.test/");
const QString kSecond = QStringLiteral("https://second.test/");

TEST(InternetTestConfigTest, DecodesTheServiceValue)
{
    struct Case {
        std::optional<QString> text;
        bool decoded;
        QStringList domains;
        bool enabled;
        bool disconnectOnFail;
    };
    const Case cases[] = {
        {std::nullopt, true, {}, false, false},
        {QStringLiteral(R"({"status": true, "domains": []})"), true, {}, false, false},
        {QStringLiteral(R"({"status": "1", "domains": ["a", 7], "on_fail_action": "disconnect"})"), true,
         {QStringLiteral("a"), QStringLiteral("7")}, true, true},
        {QStringLiteral(R"({"status": "off", "domains": ["a"], "on_fail_action": "Disconnect"})"), true,
         {QStringLiteral("a")}, false, false},
        {QStringLiteral(R"({"status": "on", "domains": "a"})"), true, {}, false, false},
        {QStringLiteral("{broken"), false, {}, false, false},
        {QStringLiteral("[1]"), false, {}, false, false},
    };
    for (const Case& c : cases) {
        const std::optional<InternetTestConfig> config = decodeInternetTestConfig(c.text);
        const std::string name = c.text.value_or(QStringLiteral("<missing>")).toStdString();
        ASSERT_EQ(config.has_value(), c.decoded) << name;
        if (!config)
            continue;
        EXPECT_EQ(config->domains, c.domains) << name;
        EXPECT_EQ(config->enabled, c.enabled) << name;
        EXPECT_EQ(config->disconnectOnFail, c.disconnectOnFail) << name;
    }
}

TEST_F(InternetCheckTest, ABrokenValueKeepsTheConfigurationInForce)
{
    startWith(Mode::Helper, R"({"status": 1, "domains": ["https://first.test/"], "on_fail_action": "disconnect"})");
    m_remote[QStringLiteral("internet_test_status")] = QStringLiteral("not json");
    controller().loadInternetTestConfig();
    EXPECT_TRUE(controller().internetTestEnabled());
    EXPECT_TRUE(controller().disconnectOnFail());
    EXPECT_EQ(controller().internetTestDomains(), QStringList{kFirst});
}

TEST_F(InternetCheckTest, WithTheTestOffEveryCheckOfAnUpTunnelVerifiesAtOnce)
{
    for (const char* status : {"", R"({"status": true, "domains": []})"}) {
        startWith(Mode::Helper, status);
        if (!*status)
            m_remote.clear();
        controller().loadInternetTestConfig();
        run(controller().checkInternet());
        EXPECT_EQ(controller().connectedLevel(), 0) << "down: nothing to verify";
        bringUp();
        run(controller().checkInternet());
        EXPECT_EQ(controller().connectedLevel(), 1) << status;
        EXPECT_EQ(m_changes, 1) << status;
        EXPECT_TRUE(m_probes.started.empty());
    }
}

TEST_F(InternetCheckTest, TheFirstAnsweringHostVerifiesAndBecomesTheNodesRecord)
{
    startWith(Mode::PacketTunnel, R"({"status": "1", "domains": ["https://first.test/", "https://second.test/"]})");
    select(sampleNode());
    run(controller().setNode());
    bringUp();
    m_probes.hosts = {{kFirst, {300ms, true}}, {kSecond, {100ms, true}}};
    bool done = false;
    startCheck(true, &done);
    m_clock.advance(299ms);
    EXPECT_EQ(controller().connectedLevel(), 0);
    m_clock.advance(1ms);
    EXPECT_EQ(controller().connectedLevel(), 1);
    drain();
    ASSERT_TRUE(done);
    // The second host is not started: the tunnel was verified before its turn.
    EXPECT_EQ(startedHosts(), std::vector<QString>{kFirst});
    EXPECT_EQ(controller().fastestTestHosts().dump(),
              R"({"203.0.113.5|n1.example.net|443":{"host":"https://first.test/","duration":300}})");
    EXPECT_EQ(controller().runningInternetChecks(), 0);
    // Packet-tunnel mode never uses the local proxy.
    EXPECT_EQ(m_probes.proxies, std::vector<std::optional<QString>>{std::nullopt});
}

TEST_F(InternetCheckTest, WhenNoHostAnswersTheFailureActionDecides)
{
    for (const bool disconnect : {false, true}) {
        startWith(Mode::Helper, disconnect ? R"({"status": "true", "domains": ["a", "b"], "on_fail_action": "disconnect"})"
                                           : R"({"status": "true", "domains": ["a", "b"], "on_fail_action": "warn"})");
        bringUp();
        bool done = false;
        startCheck(false, &done);
        // Decided as soon as the last host has failed: no wait after the last start.
        m_clock.advance(1s);
        ASSERT_TRUE(done);
        drain();
        EXPECT_EQ(m_probes.started.size(), 2U);
        EXPECT_EQ(m_probes.started[1].second - m_probes.started[0].second, 1s) << "test hosts start 1 s apart";
        if (disconnect) {
            EXPECT_EQ(runner().countOf("off"), 1);
            EXPECT_FALSE(controller().tunneled());
        } else {
            EXPECT_EQ(runner().countOf("off"), 0);
            EXPECT_EQ(controller().connectedLevel(), -1);
            ASSERT_FALSE(m_notices.empty());
            EXPECT_EQ(m_notices.back().second, -1);
        }
        m_probes = {};
        m_notices.clear();
    }
}

TEST_F(InternetCheckTest, AVerifiedTunnelWhoseFastestHostStopsAnsweringFallsBackToTheFullRound)
{
    startWith(Mode::Helper, R"({"status": "1", "domains": ["https://first.test/", "https://second.test/"]})");
    bringUp();
    m_probes.hosts = {{kFirst, {300ms, true}}};
    run(controller().checkInternet(true));
    ASSERT_EQ(controller().connectedLevel(), 1);
    // Helper mode with global routing and no proxy preference: no proxy.
    EXPECT_EQ(m_probes.proxies.back(), std::nullopt);

    // The fastest host goes silent (fails only after 30 s); the second answers in 200 ms.
    m_probes = {};
    m_notices.clear();
    m_probes.hosts = {{kFirst, {30s, false}}, {kSecond, {200ms, true}}};
    const std::chrono::milliseconds t0 = m_clock.elapsed();
    bool done = false;
    startCheck(false, &done);
    // The fast path waits its known duration plus a second.
    m_clock.advance(1299ms);
    EXPECT_EQ(controller().connectedLevel(), 1);
    m_clock.advance(1ms);
    EXPECT_EQ(controller().connectedLevel(), -1) << "at once";
    EXPECT_TRUE(m_notices.empty()) << "without a notice";
    // The full round: the first host again, the second a second later, which answers.
    m_clock.advance(1200ms);
    EXPECT_EQ(controller().connectedLevel(), 1);
    ASSERT_EQ(m_notices.size(), 1U);
    EXPECT_EQ(m_notices[0], std::make_pair(t0 + 2500ms, 1));
    // Five seconds after the fast path gave up the check still waits for the silent host.
    m_clock.advance(3800ms);
    ASSERT_EQ(m_notices.size(), 2U);
    EXPECT_EQ(m_notices[1].first, t0 + 6300ms);
    m_clock.advance(30s);
    drain();
    ASSERT_TRUE(done);
    const std::vector<std::pair<QString, std::chrono::milliseconds>> expected = {
        {kFirst, t0}, {kFirst, t0 + 1300ms}, {kSecond, t0 + 2300ms}};
    EXPECT_EQ(m_probes.started, expected);
    // The faster record replaces the old one.
    EXPECT_EQ(controller().fastestTestHosts().dump(),
              R"({"||":{"host":"https://second.test/","duration":200}})");
}

TEST_F(InternetCheckTest, OfTwoOverlappingChecksOnlyTheLastDecides)
{
    startWith(Mode::Helper, R"({"status": "1", "domains": ["https://first.test/"]})");
    bringUp();
    m_probes.hosts = {{kFirst, {2s, false}}};
    bool firstDone = false;
    bool secondDone = false;
    startCheck(true, &firstDone);
    m_clock.advance(500ms);
    // Unforced while one runs: does nothing.
    run(controller().checkInternet(false));
    EXPECT_EQ(m_probes.started.size(), 1U);
    startCheck(true, &secondDone);
    EXPECT_EQ(controller().runningInternetChecks(), 2);
    m_clock.advance(1600ms);
    ASSERT_TRUE(firstDone);
    EXPECT_FALSE(secondDone);
    EXPECT_EQ(controller().connectedLevel(), 0) << "the first check ended failing but decides nothing";
    EXPECT_TRUE(m_notices.empty());
    m_clock.advance(400ms);
    ASSERT_TRUE(secondDone);
    EXPECT_EQ(controller().connectedLevel(), -1);
    EXPECT_EQ(m_notices.size(), 1U);
    EXPECT_EQ(controller().runningInternetChecks(), 0);
}

TEST_F(InternetCheckTest, ProbesGoThroughTheLocalProxyInProxyMode)
{
    startWith(Mode::Helper, R"({"status": "1", "domains": ["https://first.test/"]})");
    controller().setProxyPreferred(true);
    m_probes.hosts = {{kFirst, {50ms, true}}};
    const Json record = run(controller().probeHost(kFirst));
    EXPECT_EQ(record.dump(), R"({"host":"https://first.test/","duration":50})");
    EXPECT_EQ(m_probes.proxies, std::vector<std::optional<QString>>{QStringLiteral("PROXY 127.0.0.1:9876")});
    // A failure is the empty map, and nothing is recorded.
    m_probes.hosts = {{kFirst, {50ms, false}}};
    EXPECT_EQ(run(controller().probeHost(kFirst)), Json::object());
    EXPECT_EQ(controller().fastestTestHosts(), Json::object());
}

} // namespace
} // namespace velmor::app
