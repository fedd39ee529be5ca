// The app's connection controller against the real VPN plugin in a packet-tunnel bundle:
// "on" answers "0" and the controller reads the status until the provider reports the
// tunnel connected. The app's clock is virtual; it moves only once the provider has come up,
// so the reads before that all see the tunnel down.
#include "app/connection/connection_controller.h"
#include "app/foundation/storage/preferences.h"
#include "runner/vpn_plugin.h"
#include "tests/runner/tunnel_bundle.h"
#include "tests/support/run_task.h"
#include "tests/support/virtual_main_queue.h"
#include "tests/support/virtual_time_test.h"
#include "velmor/engine/engine.h"

#include <QElapsedTimer>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace velmor;
using namespace velmor::runner;
using namespace velmor::runner::testing;
using engine::EncodableMap;
using engine::MethodEnvelope;

namespace {

class ControllerOnPlugin : public app::VirtualTimeTest {
protected:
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

struct TurnOnOutcome {
    bool done = false;
    std::optional<QString> result;
};

QCoro::Task<void> turnOnInto(app::ConnectionController& controller, std::shared_ptr<TurnOnOutcome> outcome)
{
    auto turning = controller.turnOn();
    outcome->result = co_await std::move(turning);
    outcome->done = true;
}

TEST_F(ControllerOnPlugin, TurnOnAnswersZeroAndTheStatusReadsFollowTheProviderUntilConnected)
{
    sendSettings();
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(controller->tunneled());

    auto outcome = std::make_shared<TurnOnOutcome>();
    auto running = turnOnInto(*controller, outcome);
    QElapsedTimer real;
    real.start();
    while (!outcome->done && real.elapsed() < 10000) {
        queue.runPending();
        QCoreApplication::processEvents();
        const auto next = m_clock.timeUntilNextTimer();
        // The controller's next read waits on the virtual clock; it comes once the provider is up.
        if (next && providerConnected())
            m_clock.advance(*next);
        else
            QTest::qWait(5);
    }
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(outcome->result, QStringLiteral("0"));
    EXPECT_TRUE(controller->tunneled());
    EXPECT_EQ(bundle.providerState()["starts"].size(), 1U);
}

} // namespace
