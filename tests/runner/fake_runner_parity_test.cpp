// The app's tests talk to a fake runner; it must answer as the real VPN plugin does. One table
// of calls goes, in order, to each of them in packet-tunnel mode, through the app side's
// channel of a real engine; answers and stored settings must agree call by call. The same
// holds for the update channel's plugin and its helper, outcome by outcome.
#include "runner/vpn_plugin.h"
#include "standins/tunnel-core/core.h"
#include "tests/runner/channel_arguments.h"
#include "tests/runner/channel_rig.h"
#include "tests/runner/tunnel_bundle.h"
#include "tests/runner/updater_rig.h"
#include "tests/support/fake_runner/fake_runner.h"
#include "tests/support/virtual_clock.h"
#include "tests/support/virtual_main_queue.h"
#include "velmor/engine/engine.h"

#include <QThreadPool>

#include <gtest/gtest.h>

using namespace velmor;
using namespace velmor::runner;
using namespace velmor::runner::testing;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodEnvelope;

namespace {

// One row of a table: the same method and arguments are sent to the real side and to the fake one,
// so any difference in the answers comes from the runners.
struct SharedCall {
    const char* method;
    EncodableValue arguments;
};

using velmor::runner::testing::texts;

// The order of the rows matters: each side keeps the settings that earlier calls stored, and they
// are compared after every row. The last two rows are method names that differ slightly from known
// ones, by case or ending; the helper-mode test inserts its own calls just before these two, so
// they must stay last.
std::vector<SharedCall> sharedCalls()
{
    // The port is an integer here, where the other rows send text, so both sides must treat a
    // value of the wrong type alike.
    EncodableMap numericPort = texts({{"ip", "10.0.0.1"}, {"hive", "h"}});
    numericPort.set("port", std::int32_t{443});
    EncodableMap nullDns = texts({{"ip", "10.0.0.1"}, {"port", "443"}, {"hive", "h"}});
    // A key that is present with a null value is a different case from an absent key, which the
    // row with only "ip" and "hive" covers.
    nullDns.set("dnsProtocol", EncodableValue());
    return {
        {"print", texts({{"message", "hello"}})},
        {"print", {}},
        {"access", {}},
        {"init", texts({{"app", "zorvane"}, {"device_name", "desk"}, {"device_os_version", "12"}})},
        {"get_tunnel_version", {}},
        {"tunnel_property", texts({{"key", "no-such-property"}})},
        {"tunnel_property", {}},
        {"get_status", {}},
        {"set_token", texts({{"app", "zorvane"}, {"uid", "42"}, {"token", "t"}, {"device", "d"}, {"version", "1"}})},
        {"set_hive", texts({{"ip", "10.0.0.1"}, {"hive", "h"}})},
        {"set_hive", numericPort},
        {"set_hive", nullDns},
        {"set_force_routing", {}},
        {"set_rules", texts({{"rules", "[]"}})},
        {"off", {}},
        {"Print", {}},
        {"get_statuses", {}},
    };
}

// The settings under the runner's names, as the fake runner reports them.
std::map<std::string, std::string> storedSettings(const VPNPlugin& plugin)
{
    const VPNPlugin::Settings& s = plugin.settings;
    // Each name is paired with a pointer into the plugin's settings, so nothing is copied until a
    // value is known to be set. A new setting has to be added here as well, or the comparison with
    // the fake runner misses it.
    const std::vector<std::pair<const char*, const std::optional<QString>*>> named = {
        {"tlsMode", &s.tlsMode},   {"dnsMode", &s.dnsMode},
        {"ip", &s.ip},             {"port", &s.port},
        {"hive", &s.hive},         {"dnsProtocol", &s.dnsProtocol},
        {"uploadSpeedLimit", &s.uploadSpeedLimit}, {"downloadSpeedLimit", &s.downloadSpeedLimit},
        {"ipv6Enable", &s.ipv6Enable}, {"app", &s.app}, {"uid", &s.uid},
        {"token", &s.token},       {"device", &s.device},
        {"version", &s.version},   {"state", &s.state},
        {"rules", &s.rules},       {"deviceApp", &s.deviceApp}, {"deviceName", &s.deviceName},
        {"deviceBrand", &s.deviceBrand}, {"deviceModel", &s.deviceModel},
        {"deviceOsVersion", &s.deviceOsVersion}, {"property", &s.property},
    };
    std::map<std::string, std::string> stored;
    for (const auto& [name, value] : named) {
        // Unset values are left out rather than stored as empty text. A setting given as ""
        // therefore shows up as an entry, while one that was never given does not, and the fake
        // must make the same distinction.
        if (value->has_value())
            stored[name] = (*value)->toStdString();
    }
    return stored;
}

// Sends one call and polls until its reply is there. The real side passes its main queue, because
// work the plugin posts there runs only when the queue is pumped; the fake side passes null, as it
// has no such queue.
MethodEnvelope callThrough(engine::MethodChannel& channel, VirtualMainQueue* queue, const SharedCall& call)
{
    // The reply slot is shared with the callback, so a reply that arrives after the wait has given
    // up still writes to live memory.
    auto reply = std::make_shared<std::optional<MethodEnvelope>>();
    channel.invokeMethod(call.method, call.arguments, [reply](MethodEnvelope envelope) { *reply = std::move(envelope); });
    EXPECT_TRUE(waitUntil([&] {
        if (queue)
            queue->runPending();
        return reply->has_value();
    })) << call.method;
    // The expectation above has already failed when there is no reply; this substitute only lets
    // the rest of the table run instead of dereferencing an empty optional.
    return reply->value_or(MethodEnvelope::failure("no_reply", ""));
}

TEST(FakeRunnerParity, TheFakeRunnerAnswersTheSharedCallsAsTheRealPluginDoes)
{
    TunnelBundle bundle;
    Bundle appBundle(bundle.dir());
    VirtualMainQueue queue;
    engine::Engine realEngine;
    auto plugin = std::make_unique<VPNPlugin>(VPNPlugin::Dependencies{
        &appBundle,
        VPNManager::Dependencies{&appBundle,
                                 std::make_shared<standins::VpnPreferences>(bundle.configurationsPath(), bundle.plugInsPath()),
                                 &queue, [](const QString&) {}},
        &queue,
        [](const QString&) {},
        std::nullopt,
        nullptr,
        {}});
    // The plugin and the fake use the same channel name but sit on separate engines, so neither
    // can answer a call meant for the other.
    VPNPlugin::registerWithRegistrar(realEngine.registry().registrarForPlugin("com.zorvane.app/vpn"), *plugin);
    engine::MethodChannel realChannel(realEngine.appMessenger(), "com.zorvane.app/vpn");

    engine::Engine fakeEngine;
    app::FakeRunner fake(fakeEngine.hostMessenger(), app::FakeRunner::Mode::PacketTunnel);
    // The fake has no tunnel core of its own, so it is given the linked core's version; otherwise
    // "get_tunnel_version" could not agree.
    fake.setTunnelVersion(TunnelVersion());
    engine::MethodChannel fakeChannel(fakeEngine.appMessenger(), "com.zorvane.app/vpn");

    for (const SharedCall& call : sharedCalls()) {
        const MethodEnvelope real = callThrough(realChannel, &queue, call);
        const MethodEnvelope modelled = callThrough(fakeChannel, nullptr, call);
        EXPECT_EQ(modelled, real) << call.method;
        // Comparing the settings after each call, not once at the end, names the call at which the
        // two sides part.
        EXPECT_EQ(fake.settings(), storedSettings(*plugin)) << call.method;
    }
    // The plugin goes first, while the queue, bundle and engine it points to still exist; the wait
    // then lets jobs already on the global pool finish before those locals are destroyed.
    plugin.reset();
    QThreadPool::globalInstance()->waitForDone();
}

// The helper-mode answers: the shared calls with "on" and "get_stun_ip", against the real
// helper process, and with a helper that refuses access or cannot be installed.
TEST(FakeRunnerParity, InHelperModeTheFakeRunnerAnswersAsThePluginWithItsHelperDoes)
{
    std::vector<SharedCall> calls = sharedCalls();
    // The 17 shared rows become 20, ending in "off", "on", "get_stun_ip", "off", "Print",
    // "get_statuses". So "on" starts from the settings the whole table has stored, and "off" is
    // tried both before the tunnel was turned on and after it.
    calls.insert(calls.end() - 2, {SharedCall{"on", texts({{"tlsMode", "1"}, {"useProxy", "1"}})},
                                   SharedCall{"get_stun_ip", texts({{"server", "stun.example"}, {"port", "3478"}})},
                                   SharedCall{"off", {}}});
    struct Case {
        const char* name;
        // Puts the real helper and the fake runner into the same condition; a case that changes
        // one side only would compare two different situations.
        std::function<void(RunningHelper&, app::FakeRunner&)> script;
        bool installed;
        // Only the code of an error is compared: the texts name the runner's own causes.
        bool sameMessages;
    };
    const std::vector<Case> cases = {
        {"an answering helper", [](RunningHelper&, app::FakeRunner&) {}, true, true},
        {"a helper that refuses access",
         [](RunningHelper& helper, app::FakeRunner& fake) {
             EXPECT_TRUE(helper.control({{"refuseAccess", true}}));
             fake.setAccessGranted(false);
         },
         true, true},
        {"no helper and no installer", [](RunningHelper&, app::FakeRunner& fake) { fake.setHelperReachable(false); },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new rig, helper and fake, so settings and connections from the case
        // before cannot hide a difference.
        ChannelRig rig(false);
        RunningHelper helper(rig.helperRoot.path());
        // Without this step the helper process is never started and the rig keeps the settings it
        // was built with, which is the situation of the last case.
        if (c.installed) {
            ASSERT_TRUE(helper.start());
            rig.remake(helper.settings());
        }
        engine::Engine fakeEngine;
        app::FakeRunner fake(fakeEngine.hostMessenger(), app::FakeRunner::Mode::Helper);
        fake.setTunnelVersion(TunnelVersion());
        engine::MethodChannel fakeChannel(fakeEngine.appMessenger(), "com.zorvane.app/vpn");
        // Runs after the helper has been started and the fake created, as it acts on both.
        c.script(helper, fake);
        for (const SharedCall& call : calls) {
            const MethodEnvelope real = callThrough(rig.channel, &rig.queue, call);
            MethodEnvelope modelled = callThrough(fakeChannel, nullptr, call);
            // Only the text of a modelled error is overwritten. The kind and the code are still
            // compared, so an error on one side against a success on the other fails as before.
            if (!c.sameMessages && modelled.kind == MethodEnvelope::Kind::Error)
                modelled.error.message = real.error.message;
            EXPECT_EQ(modelled, real) << call.method;
            EXPECT_EQ(fake.settings(), storedSettings(*rig.plugin)) << call.method;
        }
    }
}

// The update channel: each outcome the fake runner can be set to, against the real plugin
// and helper brought into the same state; the argument checks alike for every outcome.
TEST(FakeRunnerParity, TheFakeRunnersUpdateChannelAnswersAsTheUpdatePluginDoes)
{
    using Outcome = app::FakeRunner::InstallOutcome;
    struct Case {
        const char* name;
        Outcome outcome;
        // Brings the real side into the state; gives the installer path to hand over.
        std::function<QString(RunningHelper&, InAppUpdate*&, const QString& folder)> script;
        bool sameMessages;
        // The helper holds its reply: then the runner's time-out answers (both sides wait 40
        // virtual seconds), or the helper goes away while the call waits.
        enum class Held { No, TimesOut, HelperGoes } held = Held::No;
    };
    // Creates a small file to hand over and gives back its path. Where it lies decides the case:
    // under "updates" the helper takes it, directly in the folder it refuses it.
    const auto installer = [](const QString& folder, const char* name) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(name));
        writeFile(path, "installer");
        return path;
    };
    const std::vector<Case> cases = {
        {"installed", Outcome::Installed,
         [&](RunningHelper&, InAppUpdate*&, const QString& folder) { return installer(folder + "/updates", "a.pkg"); },
         true},
        {"refused by the helper", Outcome::InstallerFailed,
         [&](RunningHelper&, InAppUpdate*&, const QString& folder) { return installer(folder, "outside.pkg"); }, true},
        {"a helper that never replies", Outcome::TimedOut,
         [&](RunningHelper& helper, InAppUpdate*&, const QString& folder) {
             EXPECT_TRUE(helper.control({{"hold", true}}));
             return installer(folder + "/updates", "late.pkg");
         },
         true, Case::Held::TimesOut},
        {"a helper that goes away", Outcome::NoHelperProxy,
         [&](RunningHelper& helper, InAppUpdate*&, const QString& folder) {
             EXPECT_TRUE(helper.control({{"hold", true}}));
             return installer(folder + "/updates", "gone.pkg");
         },
         false, Case::Held::HelperGoes},
    };
    // Every case starts its own helper and plugin, because a held reply or a killed helper would
    // spoil the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterRig updater;
        ASSERT_TRUE(updater.startHelper());
        RunningHelper& helper = updater.helper;
        VirtualMainQueue& queue = updater.queue;
        engine::MethodChannel& realChannel = updater.channel;
        const QTemporaryDir& folder = updater.folder;
        // One call first, so that the plugin has its connection to the helper.
        EXPECT_EQ(callThrough(realChannel, &queue, {"inAppUpdate", texts({{"installerPath", "/nowhere/x.pkg"}})}).kind,
                  MethodEnvelope::Kind::Error);

        // Time runs separately on the two sides: the fake uses this clock, the plugin its queue's.
        // The override is in place before the fake exists, and each step in time below has to be
        // made on both.
        app::VirtualClock clock;
        app::ScopedClockOverride installed(clock);
        engine::Engine fakeEngine;
        app::FakeRunner fake(fakeEngine.hostMessenger(), app::FakeRunner::Mode::Helper);
        fake.setInstallOutcome(c.outcome);
        engine::MethodChannel fakeChannel(fakeEngine.appMessenger(), "com.zorvane.app/inAppUpdate");

        InAppUpdate* raw = updater.plugin.get();
        const QString path = c.script(helper, raw, folder.path());
        // This case compares messages too, so the fake is given the text the real helper refuses
        // with.
        if (c.outcome == Outcome::InstallerFailed)
            fake.setInstallFailureDetails("The installer is not in the update folder");
        const SharedCall handOver{"inAppUpdate", texts({{"installerPath", path.toUtf8().constData()}})};
        MethodEnvelope real;
        MethodEnvelope modelled;
        // callThrough() would wait for a reply that comes only once time moves or the helper is
        // gone, so a held call is sent on both sides without waiting.
        if (c.held != Case::Held::No) {
            auto realReply = std::make_shared<std::optional<MethodEnvelope>>();
            realChannel.invokeMethod(handOver.method, handOver.arguments,
                                     [realReply](MethodEnvelope envelope) { *realReply = std::move(envelope); });
            auto fakeReply = std::make_shared<std::optional<MethodEnvelope>>();
            fakeChannel.invokeMethod(handOver.method, handOver.arguments,
                                     [fakeReply](MethodEnvelope envelope) { *fakeReply = std::move(envelope); });
            // Two calls, the probe made earlier and this one: the hand-over must have reached the
            // helper before time moves or the helper is killed, or another failure would be
            // tested.
            ASSERT_TRUE(waitUntil([&] { return helper.state()["calls"].size() == 2; }));
            if (c.held == Case::Held::TimesOut) {
                // One millisecond short of the 40 seconds neither side may have answered; the last
                // one, 39999 + 1 = 40000, must bring both replies. A time-out that is shorter or
                // longer on either side fails one of the checks.
                queue.advance(std::chrono::milliseconds(39999));
                clock.advance(std::chrono::milliseconds(39999));
                EXPECT_FALSE(realReply->has_value());
                EXPECT_FALSE(fakeReply->has_value());
                queue.advance(std::chrono::milliseconds(1));
                clock.advance(std::chrono::milliseconds(1));
            } else {
                helper.kill();
                // The loss of the helper is noticed in real time and handled on the plugin's main
                // queue, so the queue is pumped until the reply is there; the fake only needs its
                // pending events delivered.
                EXPECT_TRUE(waitUntil([&] {
                    queue.runPending();
                    return realReply->has_value();
                }));
                app::processPendingEvents();
            }
            // Both replies are dereferenced next, so a missing one has to end the test here.
            ASSERT_TRUE(realReply->has_value() && fakeReply->has_value());
            real = **realReply;
            modelled = **fakeReply;
        } else {
            real = callThrough(realChannel, &queue, handOver);
            modelled = callThrough(fakeChannel, nullptr, handOver);
        }
        // When the helper goes away the error text is the runner's own, so only kind and code are
        // held to agree.
        if (!c.sameMessages && modelled.kind == MethodEnvelope::Kind::Error)
            modelled.error.message = real.error.message;
        EXPECT_EQ(modelled, real);

        // Calls the plugin refuses before anything reaches the helper.
        EncodableMap numberBeside = texts({{"installerPath", path.toUtf8().constData()}});
        // The path itself is valid here; it is the extra integer beside it that makes the
        // arguments unacceptable.
        numberBeside.set("size", std::int32_t{3});
        EncodableMap nullPath;
        nullPath.set("installerPath", EncodableValue());
        // No arguments, a wrong key, a number beside a good path, a null path and an unknown
        // method. They are repeated after every outcome, even with the helper killed or holding
        // its replies, since these answers must not depend on it.
        for (const SharedCall& refused : std::vector<SharedCall>{{"inAppUpdate", {}},
                                                                 {"inAppUpdate", texts({{"path", "/tmp/x.pkg"}})},
                                                                 {"inAppUpdate", numberBeside},
                                                                 {"inAppUpdate", nullPath},
                                                                 {"install", texts({{"installerPath", "/tmp/x.pkg"}})}})
            EXPECT_EQ(callThrough(fakeChannel, nullptr, refused), callThrough(realChannel, &queue, refused))
                << refused.method;
    }
}

// A helper that cannot be installed: both answer "XPC_CONNECTION_ERROR".
TEST(FakeRunnerParity, AnUpdateWithoutAnInstallableHelperFailsAlikeOnBothSides)
{
    // The helper is not started here: the plugin finds none and has to try the installer.
    UpdaterRig updater;
    HelperSettings settings = updater.helper.settings();
    settings.installer = updater.helper.path("install-helper");
    // The installer runs but ends with a non-zero status and installs nothing, so the attempt
    // fails at once without asking anyone.
    writeFile(settings.installer, "#!/bin/sh\nexit 126\n");
    // The script needs its execute bit; without it the installer could not even be started, which
    // is a different failure.
    QFile(settings.installer).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The plugin is made anew because the changed settings are a copy and reach it only this way.
    updater.remake(settings);

    engine::Engine fakeEngine;
    app::FakeRunner fake(fakeEngine.hostMessenger(), app::FakeRunner::Mode::Helper);
    fake.setInstallOutcome(app::FakeRunner::InstallOutcome::HelperNotInstallable);
    engine::MethodChannel fakeChannel(fakeEngine.appMessenger(), "com.zorvane.app/inAppUpdate");
    const SharedCall handOver{"inAppUpdate", texts({{"installerPath", "/tmp/velmor_mac.pkg"}})};
    // The whole envelopes are compared, message included, since nothing is evened out here as it
    // is in the tables above.
    EXPECT_EQ(callThrough(fakeChannel, nullptr, handOver), callThrough(updater.channel, &updater.queue, handOver));
}

} // namespace
