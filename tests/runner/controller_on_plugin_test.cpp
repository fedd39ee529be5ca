// The app's connection controller against the real VPN plugin in a packet-tunnel bundle:
// "on" answers "0" and the controller reads the status until the provider reports the
// tunnel connected. The app's clock is virtual; it moves only once the provider has come up,
// so the reads before that all see the tunnel down; a controller that listens to the
// runner's calls reads again as soon as the provider's status changes.
// And in a helper-mode bundle against the real helper process: the controller's calls reach
// the helper, a helper restarted as its unit would restart it gets the tunnel back, and one
// that refuses access brings the notice and the app's tunnel down.
#include "app/connection/model/connection_controller.h"
#include "app/foundation/storage/preferences.h"
#include "runner/vpn_plugin.h"
#include "tests/runner/channel_rig.h"
#include "tests/runner/tunnel_bundle.h"
#include "tests/support/run_task.h"
#include "tests/support/virtual_main_queue.h"
#include "tests/support/virtual_time_test.h"
#include "velmor/engine/engine.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace velmor;
using namespace velmor::runner;
using namespace velmor::runner::testing;
using engine::EncodableMap;
using engine::MethodEnvelope;

namespace {

// A split-rule text of `bytes` (one pattern per domain, as a long list of rules makes it).
QString rulesOf(qsizetype bytes)
{
    const QByteArray pattern = "(^|\\.)example-000000\\.com$|";
    return QString::fromLatin1(pattern.repeated(bytes / pattern.size() + 1).left(bytes));
}

constexpr qsizetype kMiB = 1024 * 1024;

// The controller in split routing with the service's rule text `rules`.
void useSplitRules(app::ConnectionController& controller, std::shared_ptr<QString> rules)
{
    controller.setRemoteValueReader([rules](const QString& key) -> std::optional<QString> {
        if (key == QLatin1String("split_tunnel_rules"))
            return *rules;
        return std::nullopt;
    });
    controller.loadSplitCapabilities(Json{{"split_domain", "fixed"}});
    controller.setGlobalMode(false);
}

struct TurnOnOutcome {
    bool done = false;
    std::optional<QString> result;
};

class ControllerOnPlugin : public app::VirtualTimeTest {
protected:
    std::shared_ptr<TurnOnOutcome> turnOn(bool advanceOnceUp);

    ~ControllerOnPlugin() override
    {
        controller.reset();
        plugin.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    void SetUp() override
    {
        bundle.setScript(Json{{"connectDelayMs", 150}});
        plugin = std::make_unique<VPNPlugin>(VPNPlugin::Dependencies{
            &appBundle,
            VPNManager::Dependencies{&appBundle, preferences, &queue, [](const QString&) {}},
            &queue,
            [](const QString&) {},
            std::nullopt,
            nullptr,
            {}});
        VPNPlugin::registerWithRegistrar(engine.registry().registrarForPlugin("com.zorvane.app/vpn"), *plugin);
        app::ConnectionController::Dependencies dependencies;
        dependencies.messenger = &engine.appMessenger();
        dependencies.preferences = std::make_shared<app::Preferences>(nullptr, app::Preferences::Hooks{});
        dependencies.hasPacketTunnel = true;
        dependencies.osVersionText = QStringLiteral("Debian 12");
        controller = std::make_unique<app::ConnectionController>(std::move(dependencies));
    }

    // What the app's other steps send before a start: the account, the node, the routing.
    void sendSettings()
    {
        engine::MethodChannel channel(engine.appMessenger(), "com.zorvane.app/vpn");
        const std::vector<std::pair<const char*, EncodableMap>> calls = {
            {"access", {}},
            {"set_token", EncodableMap{{"app", "zorvane"}, {"uid", "42"}, {"token", "t"}, {"device", "d"}, {"version", "1"}}},
            {"set_hive", EncodableMap{{"ip", "10.0.0.1"}, {"port", "443"}, {"hive", "hive-a"}}},
            {"set_force_routing", EncodableMap{{"state", "1"}}},
        };
        for (const auto& [method, arguments] : calls) {
            auto answered = std::make_shared<std::optional<MethodEnvelope>>();
            channel.invokeMethod(method, arguments, [answered](MethodEnvelope envelope) { *answered = envelope; });
            ASSERT_TRUE(waitUntil([&] {
                queue.runPending();
                return answered->has_value();
            })) << method;
            ASSERT_EQ(**answered, MethodEnvelope::success({})) << method;
        }
    }

    bool providerConnected() const
    {
        bool connected = false;
        plugin->vpn->status([&](bool flag) { connected = flag; });
        return connected;
    }

    engine::Engine engine;
    TunnelBundle bundle;
    Bundle appBundle{bundle.dir()};
    std::shared_ptr<standins::VpnPreferences> preferences =
        std::make_shared<standins::VpnPreferences>(bundle.configurationsPath(), bundle.plugInsPath());
    VirtualMainQueue queue;
    std::unique_ptr<VPNPlugin> plugin;
    std::unique_ptr<app::ConnectionController> controller;
};

QCoro::Task<void> turnOnInto(app::ConnectionController& controller, std::shared_ptr<TurnOnOutcome> outcome)
{
    auto turning = controller.turnOn();
    outcome->result = co_await std::move(turning);
    outcome->done = true;
}

// Turns the tunnel on and runs both queues until it is done (at most 10 s); with
// `advanceOnceUp`, the virtual clock moves to its next timer once the provider is up.
std::shared_ptr<TurnOnOutcome> ControllerOnPlugin::turnOn(bool advanceOnceUp)
{
    auto outcome = std::make_shared<TurnOnOutcome>();
    auto running = turnOnInto(*controller, outcome);
    QElapsedTimer real;
    real.start();
    while (!outcome->done && real.elapsed() < 10000) {
        queue.runPending();
        QCoreApplication::processEvents();
        const auto next = m_clock.timeUntilNextTimer();
        if (advanceOnceUp && next && providerConnected())
            m_clock.advance(*next);
        else
            QTest::qWait(5);
    }
    return outcome;
}

TEST_F(ControllerOnPlugin, TurnOnAnswersZeroAndTheStatusReadsFollowTheProviderUntilConnected)
{
    sendSettings();
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(controller->tunneled());

    // The controller's next read waits on the virtual clock; it comes once the provider is up.
    const std::shared_ptr<TurnOnOutcome> outcome = turnOn(/*advanceOnceUp=*/true);
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(outcome->result, QStringLiteral("0"));
    EXPECT_TRUE(controller->tunneled());
    EXPECT_EQ(bundle.providerState()["starts"].size(), 1U);
}

TEST_F(ControllerOnPlugin, AListeningControllerReadsTheStatusAsSoonAsTheProviderIsUpWithoutWaitingForThePoll)
{
    sendSettings();
    if (HasFatalFailure())
        return;
    controller->listenToNative();
    const auto started = m_clock.elapsed();
    // The virtual clock stands still: only the runner's word can bring the next read.
    const std::shared_ptr<TurnOnOutcome> outcome = turnOn(/*advanceOnceUp=*/false);
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(outcome->result, QStringLiteral("0"));
    EXPECT_TRUE(controller->tunneled());
    EXPECT_EQ(m_clock.elapsed(), started);
}

QCoro::Task<void> applySplitRulesInto(app::ConnectionController& controller, std::shared_ptr<bool> done)
{
    co_await controller.applySplitRules();
    *done = true;
}

// One bound for the rules in this mode as in the helper's: 17 MiB of rules keep the tunnel off
// and are never sent (the provider's start would refuse them after a wait); 8 MiB reach the
// provider with the start.
TEST_F(ControllerOnPlugin, SplitRulesPastTheTunnelsBoundKeepItOffAndRulesWithinItReachTheProvider)
{
    sendSettings();
    if (HasFatalFailure())
        return;
    auto rules = std::make_shared<QString>(rulesOf(17 * kMiB));
    useSplitRules(*controller, rules);
    auto applied = std::make_shared<bool>(false);
    auto applying = applySplitRulesInto(*controller, applied);
    ASSERT_TRUE(waitUntil([&] {
        queue.runPending();
        return *applied;
    }));
    ASSERT_TRUE(controller->refusedRulesBytes().has_value());
    EXPECT_GT(*controller->refusedRulesBytes(), 17 * kMiB);
    std::shared_ptr<TurnOnOutcome> outcome = turnOn(/*advanceOnceUp=*/true);
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(outcome->result, QString::fromLatin1(app::ConnectionController::kRulesTooLargeResult));
    EXPECT_FALSE(controller->tunneled());
    const Json before = bundle.providerState();
    EXPECT_TRUE(!before.is_object() || before.value("starts", Json::array()).empty()) << "no start with rules it cannot carry";

    *rules = rulesOf(8 * kMiB);
    *applied = false;
    auto again = applySplitRulesInto(*controller, applied);
    ASSERT_TRUE(waitUntil([&] {
        queue.runPending();
        return *applied;
    }));
    EXPECT_FALSE(controller->refusedRulesBytes().has_value());
    outcome = turnOn(/*advanceOnceUp=*/true);
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(outcome->result, QStringLiteral("0"));
    EXPECT_TRUE(controller->tunneled());
    const Json starts = bundle.providerState()["starts"];
    ASSERT_EQ(starts.size(), 1U);
    EXPECT_EQ(starts[0].value("rules", std::string()).size(), static_cast<std::size_t>(8 * kMiB));
}

template <typename T>
QCoro::Task<void> finishInto(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> outcome)
{
    outcome->emplace(co_await std::move(task));
}

QCoro::Task<void> finishInto(QCoro::Task<void> task, std::shared_ptr<bool> done)
{
    co_await std::move(task);
    *done = true;
}

class ControllerOnHelper : public app::VirtualTimeTest {
protected:
    ~ControllerOnHelper() override
    {
        controller.reset();
        rig.plugin.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    void SetUp() override
    {
        ASSERT_TRUE(helper.start());
        rig.remake(helper.settings());
        app::ConnectionController::Dependencies dependencies;
        dependencies.messenger = &rig.engine.appMessenger();
        dependencies.preferences = std::make_shared<app::Preferences>(nullptr, app::Preferences::Hooks{});
        dependencies.hasPacketTunnel = false;
        dependencies.osVersionText = QStringLiteral("Debian 12");
        controller = std::make_unique<app::ConnectionController>(std::move(dependencies));
        controller->setSessionReader([] {
            app::User user;
            user.token = QStringLiteral("session-token");
            user.name = QStringLiteral("alice");
            return app::ConnectionController::SessionView{user};
        });
        controller->setIdentityReader([] {
            return app::ConnectionController::AppIdentity{QStringLiteral("zorvane"), QStringLiteral("device-1"),
                                                          QStringLiteral("2.0.0")};
        });
        controller->setSelectionReader([] {
            app::Node node;
            node.ip = QStringLiteral("10.0.0.1");
            node.port = QStringLiteral("443");
            node.host = QStringLiteral("hive-a.example");
            return app::ConnectionController::SelectionView{node};
        });
        // The runner's call towards the app reaches the controller.
        controller->listenToNative();
    }

    // Runs the plugin's main queue and the event loop until `done` holds.
    bool runUntil(const std::function<bool()>& done, int boundMs = 10000)
    {
        QElapsedTimer real;
        real.start();
        while (!done() && real.elapsed() < boundMs) {
            rig.queue.runPending();
            QCoreApplication::processEvents();
            QTest::qWait(2);
        }
        return done();
    }
    void run(QCoro::Task<void> task)
    {
        auto done = std::make_shared<bool>(false);
        auto running = finishInto(std::move(task), done);
        ASSERT_TRUE(runUntil([&] { return *done; }));
    }
    std::optional<QString> turnOn()
    {
        auto outcome = std::make_shared<std::optional<std::optional<QString>>>();
        auto running = finishInto(controller->turnOn(), outcome);
        EXPECT_TRUE(runUntil([&] { return outcome->has_value(); }));
        return outcome->value_or(std::nullopt);
    }
    // The helper has been killed and its reconnection waits on the main queue; it is started
    // again before the reconnection runs, as its unit would restart it.
    void restartHelper(const Json& control = Json::object())
    {
        helper.kill();
        ASSERT_TRUE(waitUntil([&] { return rig.queue.hasPending(); }));
        ASSERT_TRUE(helper.start());
        if (!control.empty()) {
            ASSERT_TRUE(helper.control(control));
        }
    }

    ChannelRig rig{false};
    RunningHelper helper{rig.helperRoot.path()};
    std::unique_ptr<app::ConnectionController> controller;
};

TEST_F(ControllerOnHelper, ConnectsAndDisconnectsThroughTheHelperAndGetsTheTunnelBackAfterARestart)
{
    run(controller->pushSessionToNative());
    run(controller->setNode());
    run(controller->applyForceRouting(true));
    // The controller sends its rules only for a routing mode that filters by domain, which
    // needs the service's routing modes: the app's call is made here as it would make it.
    EXPECT_EQ(rig.call("set_rules", texts({{"rules", "a.example"}})), null());
    EXPECT_EQ(turnOn(), QStringLiteral("0"));
    EXPECT_TRUE(controller->tunneled());
    Json state = helper.state();
    EXPECT_EQ(state["on"], true);
    EXPECT_EQ(state["token"]["uid"], "alice");
    EXPECT_EQ(state["hive"]["ip"], "10.0.0.1");
    EXPECT_EQ(state["hive"]["hive"], "hive-a.example");
    EXPECT_EQ(state["force"], "on");
    EXPECT_EQ(state["rules"], "a.example");

    run(controller->disconnectAndWait());
    EXPECT_FALSE(controller->tunneled());
    EXPECT_EQ(helper.state()["on"], false);
    EXPECT_FALSE(rig.plugin->vpnOn);

    EXPECT_EQ(turnOn(), QStringLiteral("0"));
    restartHelper();
    // The new helper process gets the whole session again, then the tunnel on.
    ASSERT_TRUE(runUntil([&] { return helper.state()["on"] == true; }));
    EXPECT_EQ(helper.state()["calls"],
              (Json{"access:completion:", "tunnelInit:deviceApp:deviceName:deviceBrand:deviceModel:deviceOsVersion:completion:",
                    "setToken:app:uid:token:device:version:completion:",
                    "setHive:ip:port:hive:dnsProtocol:uploadSpeedLimit:downloadSpeedLimit:ipv6Enable:completion:",
                    "setForce:state:completion:", "setRule:rules:completion:", "iosOn:tlsMode:dnsMode:useProxy:completion:"}));
    EXPECT_EQ(helper.state()["token"]["uid"], "alice");
    ASSERT_TRUE(runUntil([&] { return !rig.plugin->reconnectInProgress; }));
    EXPECT_TRUE(controller->tunneled());
    EXPECT_TRUE(rig.notices.empty());

    // Restarted, it refuses access: the user is told and the app marks the tunnel down.
    restartHelper(Json{{"refuseAccess", true}});
    ASSERT_TRUE(runUntil([&] { return !controller->tunneled(); }));
    EXPECT_EQ(rig.notices.size(), 1U);
    EXPECT_FALSE(rig.plugin->reconnectInProgress);
}

// The same bound in helper mode: 17 MiB of rules were dropped on the way to the helper while
// the tunnel came on; now they keep it off, and 8 MiB reach the helper's core before "on".
TEST_F(ControllerOnHelper, SplitRulesPastTheTunnelsBoundKeepItOffAndRulesWithinItReachTheHelper)
{
    run(controller->pushSessionToNative());
    run(controller->setNode());
    auto rules = std::make_shared<QString>(rulesOf(17 * kMiB));
    useSplitRules(*controller, rules);
    run(controller->applySplitRules());
    ASSERT_TRUE(controller->refusedRulesBytes().has_value());
    EXPECT_EQ(turnOn(), QString::fromLatin1(app::ConnectionController::kRulesTooLargeResult));
    EXPECT_FALSE(controller->tunneled());
    EXPECT_NE(helper.state()["on"], true);

    *rules = rulesOf(8 * kMiB);
    run(controller->applySplitRules());
    EXPECT_FALSE(controller->refusedRulesBytes().has_value());
    EXPECT_EQ(turnOn(), QStringLiteral("0"));
    EXPECT_TRUE(controller->tunneled());
    const Json state = helper.state();
    EXPECT_EQ(state["on"], true);
    EXPECT_EQ(state.value("rules", std::string()).size(), static_cast<std::size_t>(8 * kMiB));

    // Split routing runs in proxy mode: the helper's core serves its local proxy, which carries
    // a CONNECT to this machine and refuses one to anywhere else.
    ASSERT_EQ(state["useProxy"], true);
    ASSERT_EQ(state["proxyListening"], true);
    QTcpServer target;
    ASSERT_TRUE(target.listen(QHostAddress::LocalHost));
    const auto ask = [this](const QByteArray& request, const QByteArray& then) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, 9876);
        if (!socket.waitForConnected(5000))
            return QByteArray("no connection");
        socket.write(request);
        QByteArray answer;
        runUntil([&] {
            answer += socket.readAll();
            return answer.contains("\r\n\r\n");
        }, 5000);
        if (!then.isEmpty() && answer.startsWith("HTTP/1.1 200")) {
            socket.write(then);
            socket.flush();
        }
        return answer.left(answer.indexOf("\r\n"));
    };
    EXPECT_EQ(ask("CONNECT 198.51.100.7:443 HTTP/1.1\r\nHost: 198.51.100.7:443\r\n\r\n", {}), "HTTP/1.1 403 Forbidden");
    QByteArray received;
    QObject::connect(&target, &QTcpServer::newConnection, [&] {
        QTcpSocket* peer = target.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&received, peer] { received += peer->readAll(); });
    });
    const QByteArray authority = "127.0.0.1:" + QByteArray::number(target.serverPort());
    EXPECT_EQ(ask("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n", "through the tunnel"),
              "HTTP/1.1 200 Connection established");
    EXPECT_TRUE(runUntil([&] { return received == "through the tunnel"; }, 5000)) << received.toStdString();
}

} // namespace
