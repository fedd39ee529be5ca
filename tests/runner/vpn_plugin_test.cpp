// The VPN channel's plugin on the host side of a real engine: calls go through the app side's
// method channel and codec; time-outs run on the virtual main queue, the tunnel on the
// packet-tunnel stand-ins and the real provider process.
#include "platform/desktop_notifications.h"
#include "runner/vpn_plugin.h"
#include "standins/packet-tunnel/frame_codec.h"
#include "standins/tunnel-core/core.h"
#include "tests/runner/channel_rig.h"
#include "tests/runner/tunnel_bundle.h"
#include "tests/support/test_paths.h"
#include "tests/support/virtual_main_queue.h"
#include "velmor/engine/engine.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

#include <atomic>
#include <csignal>
#include <unistd.h>

using namespace velmor;
using namespace velmor::runner;
using namespace velmor::runner::testing;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodEnvelope;
using standins::VpnPreferences;
using namespace std::chrono_literals;

namespace {

// The same checks run against two rigs, one built with the packet-tunnel extension and one
// without. That choice decides which set of calls the plugin answers, so much of what the later
// tests expect depends on the argument given to the rig.
TEST(VpnChannelFrame, ThePropertiesComeFromTheBundleAndTheModeFromItsPlugInsFolder)
{
    ChannelRig tunnel;
    EXPECT_TRUE(tunnel.plugin->hasPacketTunnel);
    EXPECT_EQ(tunnel.plugin->dylib, tunnel.bundle.path("Frameworks/libcore.so"));
    // The test bundle's information dictionary names no helper version.
    EXPECT_EQ(tunnel.plugin->xpcService, (ZorvikXPC{}));
    EXPECT_TRUE(tunnel.plugin->methodChannel);
    EXPECT_FALSE(tunnel.plugin->hasUpdate.has_value());

    // The short version is text and the build is a number. The expectation below is "2.4.0" with
    // an empty build, so 118 is dropped rather than turned into "118".
    writeJsonFile(tunnel.bundle.path("Info.json"),
                  Json{{"HelperCFBundleShortVersionString", "2.4.0"}, {"HelperCFBundleVersion", 118}});
    // The dictionary is read through a new Bundle, because the rig's plugin was made before this
    // file was written.
    EXPECT_EQ(readBundledHelperVersion(Bundle(tunnel.bundle.dir())), (ZorvikXPC{"2.4.0", ""}));

    // Without the extension the plugin is in helper mode for its whole life.
    ChannelRig helper(false);
    EXPECT_FALSE(helper.plugin->hasPacketTunnel);
    // The extension's folder appears only after the plugin was made. The flag stays false, which
    // shows the mode is settled at construction and not looked up again for each call.
    QDir().mkpath(helper.bundle.path("PlugIns/PacketTunnel.appex"));
    EXPECT_FALSE(helper.plugin->hasPacketTunnel);
    EXPECT_EQ(helper.callAtOnce("get_status"), MethodEnvelope::notImplemented());
}

// Runs in helper mode with a helper that cannot be installed. The installation error then means
// that a call had its required settings and went on to the helper, while a null answer means it
// stopped before that.
TEST(VpnChannelFrame, ArgumentsAreReadAsTextOnlyAndStoredBeforeTheHandler)
{
    ChannelRig rig(false);
    // A reference, not a copy, so each check below sees what the latest call stored.
    const VPNPlugin::Settings& stored = rig.plugin->settings;
    const EncodableMap node = texts({{"ip", "10.0.0.1"}, {"port", "443"}, {"hive", "hive-a"}, {"ipv6Enable", "on"}});
    EXPECT_EQ(rig.callAtOnce("set_hive", node), notInstalled(rig.unreachableHelper().installer));
    // The call failed, yet its settings are there: storing does not depend on the handler's
    // outcome.
    EXPECT_EQ(stored.ip, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(stored.ipv6Enable, QStringLiteral("on"));
    EXPECT_FALSE(stored.dnsProtocol.has_value());

    // One number among strings makes every key of the call absent; the call then lacks its
    // required settings and answers null at once.
    EncodableMap numericPort = node;
    // The other three entries are still valid text. They are lost as well, because one value that
    // is neither text nor null spoils the whole map.
    numericPort.set("port", std::int32_t{443});
    EXPECT_EQ(rig.callAtOnce("set_hive", numericPort), null());
    // The first call had filled all four, so finding them empty shows that an absent key
    // overwrites the older value instead of leaving it in place.
    for (const auto* setting : {&stored.ip, &stored.port, &stored.hive, &stored.ipv6Enable})
        EXPECT_FALSE(setting->has_value());

    struct Case {
        const char* name;
        EncodableValue arguments;
        std::optional<QString> ip, port;
    };
    EncodableMap nullIp = node;
    // Null differs from a number here: only its own key becomes absent, and the port beside it is
    // still read as "443".
    nullIp.set("ip", EncodableValue());
    const std::vector<Case> cases = {
        {"a null value is absent", nullIp, std::nullopt, QStringLiteral("443")},
        {"a missing key clears", texts({{"ip", "10.0.0.2"}, {"hive", "h"}}), QStringLiteral("10.0.0.2"), std::nullopt},
        {"no arguments", EncodableValue(), std::nullopt, std::nullopt},
        {"a list", engine::EncodableList{"10.0.0.1"}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Fills ip and port again before each case. Without this, an empty setting could be left
        // over from the case before and would not prove that this call cleared it.
        EXPECT_EQ(rig.callAtOnce("set_hive", node), notInstalled(rig.unreachableHelper().installer)) << c.name;
        EXPECT_EQ(rig.callAtOnce("set_hive", c.arguments), null()) << c.name;
        EXPECT_EQ(stored.ip, c.ip) << c.name;
        EXPECT_EQ(stored.port, c.port) << c.name;
    }

    // Any non-empty text turns the proxy on, so even "0" gives true. Empty text, a missing key and
    // the boolean true, which is not text, all give false.
    struct ProxyCase {
        EncodableValue arguments;
        bool useProxy;
    };
    const std::vector<ProxyCase> proxyCases = {
        {texts({{"useProxy", ""}}), false},
        {texts({{"useProxy", "0"}}), true},
        {texts({{"useProxy", "yes"}, {"tlsMode", "2"}}), true},
        {texts({{"tlsMode", "2"}}), false},
        {EncodableMap{{"useProxy", true}}, false},
    };
    for (const ProxyCase& c : proxyCases) {
        // Starts from the opposite value, so the check passes only if the call itself wrote the
        // flag.
        rig.plugin->useProxy = !c.useProxy;
        EXPECT_EQ(rig.callAtOnce("on", c.arguments), text("1000"));
        EXPECT_EQ(rig.plugin->useProxy, c.useProxy);
    }
    // The third and fourth cases stored "2". The last case carries no readable tlsMode, so its
    // call cleared the setting.
    EXPECT_FALSE(stored.tlsMode.has_value());

    EXPECT_EQ(rig.callAtOnce("init", texts({{"app", "zorvane"}, {"device_name", "desk"}})), notInstalled(rig.unreachableHelper().installer));
    EXPECT_EQ(stored.deviceApp, QStringLiteral("zorvane"));
    EXPECT_EQ(stored.deviceName, QStringLiteral("desk"));
    EXPECT_FALSE(stored.deviceModel.has_value());
    // Stored under its own name, apart from the account's "app".
    EXPECT_FALSE(stored.app.has_value());
}

// These calls need neither the helper nor the tunnel, so they are answered at once in helper mode
// too.
TEST(VpnChannelFrame, PrintTheCoreCallsAndNamesOutsideTheTable)
{
    ChannelRig rig(false);
    EXPECT_EQ(rig.callAtOnce("print"), null());
    EXPECT_EQ(rig.callAtOnce("print", texts({{"message", "hello"}})), null());
    // A missing message still prints, as a null string. QString treats null and empty as equal, so
    // the first entry shows only that a call without text reached the printer.
    EXPECT_EQ(rig.printed, (std::vector<QString>{QString(), QStringLiteral("hello")}));

    EXPECT_EQ(rig.callAtOnce("get_tunnel_version"), text(TunnelVersion()));
    // Without a key the core is asked for the empty key, which it does not know.
    EXPECT_EQ(rig.callAtOnce("tunnel_property"), text(""));
    EXPECT_FALSE(rig.plugin->settings.property.has_value());
    // The expected value is taken from the table file itself, so a change to its entries needs no
    // change here.
    const Json table = readJsonFile(QString::fromUtf8(velmor::test::paths::tunnelPropertyTable()));
    // Fatal on purpose: the next lines dereference the first entry, which an empty table does not
    // have.
    ASSERT_TRUE(table.is_object() && !table.empty());
    const std::string key = table.begin().key();
    EXPECT_EQ(rig.callAtOnce("tunnel_property", texts({{"key", key.c_str()}})),
              MethodEnvelope::success(table.begin().value().get<std::string>()));
    EXPECT_EQ(rig.plugin->settings.property, QString::fromStdString(key));

    // Names must match exactly. Case, a trailing space and an extra suffix each make a name
    // unknown, and so does the empty name.
    for (const char* name : {"Print", "GET_STATUS", "get_status ", "on_", "nonsense", ""})
        EXPECT_EQ(rig.callAtOnce(name), MethodEnvelope::notImplemented()) << name;
}

TEST(VpnChannelFrame, HelperModeAnswersWhenTheHelperCannotBeInstalled)
{
    ChannelRig rig(false);
    // Set by hand so that "off" has something to clear; otherwise the final check could pass
    // without the handler doing anything.
    rig.plugin->vpnOn = true;
    const EncodableMap account =
        texts({{"app", "a"}, {"uid", "1"}, {"token", "t"}, {"device", "d"}, {"version", "v"}});
    struct Case {
        const char* method;
        EncodableValue arguments;
        MethodEnvelope answer;
    };
    // The cases run in order on one plugin. "access" and "on" answer a code, calls that need the
    // helper report the failed installation, and a call without its required settings answers null
    // before any installation is tried.
    const std::vector<Case> cases = {
        {"access", {}, text("1000")},
        {"on", {}, text("1000")},
        {"init", {}, notInstalled(rig.unreachableHelper().installer)},
        {"off", {}, notInstalled(rig.unreachableHelper().installer)},
        {"set_token", account, notInstalled(rig.unreachableHelper().installer)},
        {"set_force_routing", texts({{"state", "1"}}), notInstalled(rig.unreachableHelper().installer)},
        {"set_rules", texts({{"rules", "r"}}), notInstalled(rig.unreachableHelper().installer)},
        {"set_rules", {}, null()},
        {"get_status", {}, MethodEnvelope::notImplemented()},
        {"get_stun_ip", texts({{"server", "stun.example"}, {"port", "3478"}}), null()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rig.callAtOnce(c.method, c.arguments), c.answer) << c.method;
    // "off" clears the flag even though the helper cannot be reached.
    EXPECT_FALSE(rig.plugin->vpnOn);
    // Stored by "set_token" and still there after later calls that carried no uid. A call
    // therefore clears only the settings that belong to it, not the whole set.
    EXPECT_EQ(rig.plugin->settings.uid, QStringLiteral("1"));
}

// A stand-in installer that puts the helper in place in the rig's helper folder and starts it,
// with build "1" the first time and "2" after that; it replaces a helper it started before,
// once that one has ended.
runner::HelperSettings installableHelper(ChannelRig& rig)
{
    // Starts from the rig's own settings and changes only the installer, so the remaining paths
    // stay those of the rig's folder.
    runner::HelperSettings helper = rig.unreachableHelper();
    const QString root = rig.helperRoot.path();
    helper.installer = rig.helperRoot.filePath("install-helper");
    // The script ends only when the helper is up: reading the fifo blocks until the helper writes
    // its first line or closes its output. The marker file is touched last, after that wait. The
    // pid file both selects build 2 and names the process to stop, which is given up to 300 waits
    // of 10 ms, about 3 s. The first arg call fills the three paths together, and the second fills
    // the remaining user id.
    const QString script = QStringLiteral(R"sh(#!/bin/sh
root='%1'
build=1
# The old helper goes first, as a service manager stops a unit before starting its new
# version: leaving, it removes its socket, which would otherwise be the new helper's.
if [ -f "$root/helper.pid" ]; then
    build=2; old="$(cat "$root/helper.pid")"; kill "$old"
    i=0; while kill -0 "$old" 2>/dev/null && [ $i -lt 300 ]; do sleep 0.01; i=$((i+1)); done
fi
rm -f "$root/ready"; mkfifo "$root/ready"
'%2' --runner '%3' --allow-uid %4 --socket "$root/helper.sock" --state "$root/state.json" --build $build \
    >"$root/ready" 2>>"$root/helper.log" &
echo $! >"$root/helper.pid"
read line <"$root/ready"
touch "$root/com.brellonet.app.helper"
)sh")
                               .arg(root, QString::fromUtf8(velmor::test::paths::helperProgram()), QCoreApplication::applicationFilePath())
                               .arg(getuid());
    writeFile(helper.installer, script.toUtf8());
    // A newly written file is not executable, and the installer has to be run as a program.
    QFile(helper.installer).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return helper;
}

// Ends the helper the installer left running, which would otherwise outlive the test. Declare it
// after the rig: locals are destroyed in reverse order, so the pid file is read while the rig's
// folder still exists.
struct InstalledHelperStop {
    QString pidFile;
    ~InstalledHelperStop()
    {
        // Read at destruction, not at construction, so that after a reinstallation the newest
        // helper is the one stopped. If nothing was installed, the file does not open and no
        // signal is sent.
        QFile file(pidFile);
        if (file.open(QIODevice::ReadOnly))
            ::kill(file.readAll().trimmed().toInt(), SIGTERM);
    }
};

TEST(VpnChannelHelper, InitInstallsAndReadiesTheHelperAndAccessAnswersFromIt)
{
    ChannelRig rig(false);
    const InstalledHelperStop stop{rig.helperRoot.filePath("helper.pid")};
    // The rig has to exist first because the installer is written into its folder; the plugin is
    // then made again with these settings.
    rig.remake(installableHelper(rig));
    EXPECT_EQ(rig.call("init", texts({{"app", "zorvane"}, {"device_model", "desk-1"}})), null());
    EXPECT_TRUE(rig.plugin->helperReady);
    EXPECT_TRUE(QFile::exists(rig.helperRoot.filePath("com.brellonet.app.helper")));
    QFile stateFile(rig.helperRoot.filePath("state.json"));
    ASSERT_TRUE(stateFile.open(QIODevice::ReadOnly));
    const Json state = Json::parse(stateFile.readAll().toStdString());
    // The state file is written by the helper process, so these values show that the settings
    // crossed the connection. "device_model" on the channel arrives as "deviceModel".
    EXPECT_EQ(state["init"]["app"], "zorvane");
    EXPECT_EQ(state["init"]["deviceModel"], "desk-1");

    EXPECT_EQ(rig.call("access"), text("0"));
    // The version check finishes after the answer to "access", so the flag has to be awaited
    // rather than read straight away.
    EXPECT_TRUE(rig.spinUntil([&] { return rig.plugin->hasUpdate.has_value(); }));
    EXPECT_EQ(rig.plugin->hasUpdate, std::optional<bool>(false)) << "build 1 against none expected";
}

// Three calls are sent while the installer is held back. The test then checks that none is
// answered early, that the main thread still serves other calls, and that one run of the installer
// answers all three.
TEST(VpnChannelHelper, TheInstallationRunsOffTheMainThreadOnceForEveryCallWaitingForIt)
{
    ChannelRig rig(false);
    const InstalledHelperStop stop{rig.helperRoot.filePath("helper.pid")};
    runner::HelperSettings helper = installableHelper(rig);
    // Before it installs, the installer waits for the user's approval, which the test gives
    // (and fails when none comes within 10 s).
    const QString installs = helper.installer;
    helper.installer = rig.helperRoot.filePath("approve-then-install");
    const QString approved = rig.helperRoot.filePath("approved");
    const QString runs = rig.helperRoot.filePath("runs");
    // Each run adds one line before it waits, so the line count is the number of installations
    // started. The wait is at most 1000 steps of 10 ms, and without approval the script exits with
    // an error.
    writeFile(helper.installer, QStringLiteral("#!/bin/sh\necho run >>'%1'\n"
                                               "i=0; while [ ! -f '%2' ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n"
                                               "[ -f '%2' ] || { echo 'not approved' >&2; exit 1; }\n"
                                               "exec '%3'\n")
                                    .arg(runs, approved, installs)
                                    .toUtf8());
    QFile(helper.installer).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    rig.remake(helper);
    const auto runCount = [&] {
        QFile file(runs);
        // Before the first run the file does not exist, which counts as zero runs.
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };

    // All three are sent without waiting for an answer, so that they overlap during a single
    // installation.
    const auto init = rig.send("init", texts({{"app", "zorvane"}}));
    const auto access = rig.send("access");
    const auto token =
        rig.send("set_token", texts({{"app", "a"}, {"uid", "1"}, {"token", "t"}, {"device", "d"}, {"version", "v"}}));
    // Waits until the installer has really started; otherwise the checks below could pass before
    // any installation was under way.
    ASSERT_TRUE(rig.spinUntil([&] { return runCount() == 1; }));
    // While the user is asked, the main thread goes on and the calls wait.
    EXPECT_EQ(rig.callAtOnce("get_tunnel_version"), text(TunnelVersion()));
    rig.settle();
    EXPECT_EQ(init->count + access->count + token->count, 0);

    // The file's existence is the approval; its content is not read.
    writeFile(approved, "");
    // The longer limit covers the rest of the script and the start of a real helper process.
    ASSERT_TRUE(rig.spinUntil([&] { return init->count + access->count + token->count == 3; }, 15000));
    EXPECT_EQ(init->last, null());
    EXPECT_EQ(access->last, text("0"));
    EXPECT_EQ(token->last, null());
    EXPECT_EQ(runCount(), 1) << "one installation for every call that waited";
}

TEST(VpnChannelHelper, InitNotAnsweredIn5SecondsIsATimeOutAndHelperReadyStaysAsItWas)
{
    ChannelRig rig(false);
    const InstalledHelperStop stop{rig.helperRoot.filePath("helper.pid")};
    runner::HelperSettings helper = installableHelper(rig);
    // A peer that takes messages and never answers.
    QLocalServer silent;
    // Socket options take effect only when set before listening. This one limits access to the
    // user who runs the test.
    silent.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(silent.listen(rig.helperRoot.filePath("silent.sock")));
    helper.socketPath = silent.fullServerName();
    // With the installed file present the plugin goes straight to connecting, and the installer is
    // not run.
    writeFile(helper.installedPath, "installed");
    rig.remake(helper);
    const auto replies = rig.send("init");
    ASSERT_TRUE(rig.spinUntil([&] { return silent.hasPendingConnections(); }));
    QLocalSocket* peer = silent.nextPendingConnection();
    // The peer sends its greeting, then the test waits for bytes from the plugin. The clock has
    // not been moved yet, so what times out later is the answer, not the connection or the
    // sending.
    peer->write(standins::encodeFrame(Json{{"protocol", "ZorvikHelperProtocol"}, {"v", 1}}));
    ASSERT_TRUE(peer->waitForReadyRead(5000)) << "the init message arrives";
    // Checks both sides of the limit: at 4999 ms there is no answer, and one more millisecond
    // makes 5000 ms and brings the time-out.
    rig.queue.advance(4999ms);
    rig.settle();
    EXPECT_EQ(replies->count, 0);
    rig.queue.advance(1ms);
    rig.settle();
    EXPECT_EQ(replies->count, 1);
    EXPECT_EQ(replies->last, MethodEnvelope::failure("timeout", "Helper did not respond in time"));
    EXPECT_FALSE(rig.plugin->helperReady);
    // Only the install script writes the pid file, so its absence shows that the script did not
    // run.
    EXPECT_FALSE(QFile::exists(rig.helperRoot.filePath("helper.pid"))) << "an installed file: no installation";
}

TEST(VpnChannelHelper, AnOutdatedHelperIsReplacedAndTheOldConnectionsLateInvalidationDropsNothing)
{
    ChannelRig rig(false);
    const InstalledHelperStop stop{rig.helperRoot.filePath("helper.pid")};
    // Written before the plugin is made again, so that it expects build 2. The script's first
    // installation gives build 1.
    writeJsonFile(rig.bundle.path("Info.json"), Json{{"HelperCFBundleShortVersionString", "1.0"}, {"HelperCFBundleVersion", "2"}});
    rig.remake(installableHelper(rig), true);
    EXPECT_EQ(rig.call("access"), text("0"));
    // Holding the pointer keeps the old connection alive after the plugin lets it go. It can then
    // be invalidated late, and no new connection can be given the same address and compare equal.
    const std::shared_ptr<runner::HelperConnection> old = rig.plugin->xpcConnection;
    ASSERT_TRUE(old);
    // Build 1 against 2: outdated; the reinstallation replaces the helper, releases the
    // connection and reconnects with a fresh one.
    EXPECT_TRUE(rig.spinUntil(
        [&] {
            // All parts are needed: the flag alone can be true while the plugin is still between
            // connections, and a new pointer alone does not show that the reconnection has ended.
            return rig.plugin->hasUpdate == std::optional<bool>(true) && rig.plugin->xpcConnection
                   && rig.plugin->xpcConnection != old && !rig.plugin->reconnectInProgress;
        },
        10000));
    EXPECT_EQ(rig.call("access"), text("0"));
    const std::shared_ptr<runner::HelperConnection> fresh = rig.plugin->xpcConnection;
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, old);
    old->invalidate();
    // The old connection's error handler runs on its thread after its invalidation handler has
    // posted the drop: once it has run, the drop is on the main queue.
    std::atomic<bool> afterInvalidation = false;
    EXPECT_TRUE(old->send("getVersionWithCompletion:", Json::array(), [](const Json&) {}, [&](const QString&) { afterInvalidation = true; }));
    EXPECT_TRUE(waitUntil([&] { return afterInvalidation.load(); }));
    // Lets the posted drop run. Comparing the connections before this would prove nothing.
    rig.settle();
    EXPECT_EQ(rig.plugin->xpcConnection, fresh) << "the old connection's invalidation left the new one";
    // The helper is now build 2, as expected by the bundle, so another check would have turned the
    // flag to false. It stays true.
    EXPECT_EQ(rig.plugin->hasUpdate, std::optional<bool>(true)) << "no second check";
}

TEST(VpnChannelAnswers, ATimeOutAnswersOnceAndALateReplyChangesAndSendsNothing)
{
    ChannelRig rig;
    // The manager's look-up of the configuration is held back until the test releases it.
    rig.preferences->setLoadFault(VpnPreferences::Fault::Late);
    const auto first = rig.send("access");
    rig.settle();
    // The second call goes out at 2000 ms, so its limit falls at 7000 ms while the first call's
    // falls at 5000 ms. Each call has its own time-out.
    rig.queue.advance(2s);
    const auto second = rig.send("access");
    rig.settle();
    // The clock is now at 4999 ms, the last moment at which the first call is still open.
    rig.queue.advance(2999ms);
    rig.settle();
    EXPECT_EQ(first->count, 0);
    rig.queue.advance(1ms);
    rig.settle();
    EXPECT_EQ(first->count, 1);
    EXPECT_EQ(first->last, text("3000"));
    // At 5000 ms the second call is only 3000 ms old, so the first call's time-out must not answer
    // it.
    EXPECT_EQ(second->count, 0);
    rig.queue.advance(2s);
    rig.settle();
    EXPECT_EQ(second->count, 1);
    EXPECT_EQ(second->last, text("3000"));

    // The replies come now, one moment after their time-outs: nothing more is sent.
    rig.preferences->setLoadFault(VpnPreferences::Fault::None);
    rig.preferences->releaseLate();
    // The status observer shows that the released look-up has been handled. Only then do unchanged
    // counts mean that the late replies were dropped.
    EXPECT_TRUE(rig.spinUntil([&] { return rig.plugin->vpn->hasStatusObserver(); }));
    rig.settle();
    EXPECT_EQ(first->count, 1);
    EXPECT_EQ(second->count, 1);

    // A reply before its time-out wins, and the time-out that fires later sends nothing.
    const auto answered = rig.send("access");
    EXPECT_TRUE(rig.spinUntil([&] { return answered->count > 0; }));
    EXPECT_EQ(answered->last, null());
    // Goes past the 5 s limit of the answered call, so its time-out has had its chance to fire.
    rig.queue.advance(6s);
    rig.settle();
    EXPECT_EQ(answered->count, 1);
}

TEST(VpnChannelAnswers, PacketTunnelCallsDriveTheManagerAndTheProvider)
{
    ChannelRig rig;
    // Sets how the provider process behaves: it takes 200 ms to connect and answers a STUN request
    // with a fixed address and port.
    rig.bundle.setScript(Json{{"connectDelayMs", 200},
                              {"stun", {{"answer", "result"}, {"result", {{"ip", "198.51.100.4"}, {"port", 3478}}}}}});
    // "on" without a node answers "0" and starts nothing.
    EXPECT_EQ(rig.call("access"), null());
    EXPECT_EQ(rig.call("on"), text("0"));
    EXPECT_EQ(rig.call("get_status"), MethodEnvelope::success(false));
    // No state at all means that the provider process was not started by the calls so far.
    EXPECT_TRUE(rig.bundle.providerState().is_null());
    // A setting call without its required settings answers null at once.
    EXPECT_EQ(rig.callAtOnce("set_hive", texts({{"ip", "10.0.0.1"}, {"hive", "h"}})), null());
    EXPECT_EQ(rig.callAtOnce("init", texts({{"app", "zorvane"}})), null());

    rig.connect();
    // A fatal assertion inside connect returns only from connect, so the test must check for it
    // and stop by itself.
    if (::testing::Test::HasFatalFailure())
        return;
    // Exactly one start: the earlier "on" without a node added none.
    EXPECT_EQ(rig.bundle.providerState()["starts"].size(), 1U);

    // The STUN request carries the IPv6 preference: "true" exactly; the answer's map comes back.
    for (const auto& [preference, passed] : std::vector<std::pair<const char*, bool>>{
             {"true", true}, {"True", false}, {"1", false}, {"", false}}) {
        const MethodEnvelope answer =
            rig.call("get_stun_ip", texts({{"server", "stun.example"}, {"port", "3478"}, {"prefer_ipv6", preference}}));
        // Read after the answer has come, so the last message is the one this call sent. Only the
        // exact text "true" passes as true; "True" and "1" do not.
        EXPECT_EQ(rig.providerMessages().back()["fields"]["prefer_ipv6"], passed) << preference;
        const auto* map = answer.result.getIf<EncodableMap>();
        // Fatal because the map is dereferenced below; an answer of another type gives a null
        // pointer.
        ASSERT_NE(map, nullptr) << preference;
        ASSERT_NE(map->find("ip"), nullptr);
        EXPECT_EQ(*map->find("ip"), EncodableValue("198.51.100.4"));
        // The port comes back as a 64-bit integer, not as text, although the request's own port
        // was sent as text.
        EXPECT_EQ(*map->find("port"), EncodableValue(std::int64_t{3478}));
    }
    // The manager's error reaches the app as "STUN_ERROR" with its description.
    EXPECT_EQ(rig.call("get_stun_ip", texts({{"server", "stun.example"}})),
              MethodEnvelope::failure("STUN_ERROR", "Missing STUN server or port"));

    EXPECT_EQ(rig.call("off"), null());
    // "off" may answer before the tunnel is down, so the status is asked again on each turn until
    // it reads false.
    EXPECT_TRUE(rig.spinUntil([&] { return rig.call("get_status") == MethodEnvelope::success(false); }));
}

} // namespace
