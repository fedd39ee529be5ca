// The helper session of the VPN plugin against the real helper process: set-up, settings
// replay, reconnection and its notice, the helper-mode calls that wait for the session, and
// the quit-time stop. Replies are held and released through the helper's control socket;
// time-outs run on the virtual main queue.
#include "tests/runner/channel_rig.h"

#include <algorithm>
#include <atomic>

using namespace velmor;
using namespace velmor::runner;
using namespace velmor::runner::testing;
using engine::EncodableMap;
using namespace std::chrono_literals;

namespace {

const std::string kAccessSelector = "access:completion:";
const std::string kInitSelector = "tunnelInit:deviceApp:deviceName:deviceBrand:deviceModel:deviceOsVersion:completion:";
const std::string kTokenSelector = "setToken:app:uid:token:device:version:completion:";
const std::string kHiveSelector =
    "setHive:ip:port:hive:dnsProtocol:uploadSpeedLimit:downloadSpeedLimit:ipv6Enable:completion:";
const std::string kForceSelector = "setForce:state:completion:";
const std::string kRuleSelector = "setRule:rules:completion:";
const std::string kOnSelector = "iosOn:tlsMode:dnsMode:useProxy:completion:";
const std::string kOffSelector = "iosOff:completion:";

EncodableMap account() { return texts({{"app", "zorvane"}, {"uid", "42"}, {"token", "tok"}, {"device", "d1"}, {"version", "3"}}); }
EncodableMap node() { return texts({{"ip", "10.0.0.1"}, {"port", "443"}, {"hive", "hive-a"}}); }

// A helper-mode plugin whose helper is the real process, installed and running.
struct SessionRig {
    SessionRig()
    {
        EXPECT_TRUE(helper.start());
        rig.remake(helper.settings());
    }

    [[nodiscard]] int received(const std::string& selector) const { return helper.received(selector); }
    // Runs the queue until the helper has received `selector` `count` times.
    bool receives(const std::string& selector, int count = 1)
    {
        return rig.spinUntil([&] { return received(selector) >= count; });
    }
    // Sends `method`, noting its name in `order` when it is answered.
    std::shared_ptr<Replies> sendNoting(const std::string& method, const EncodableMap& arguments)
    {
        auto replies = std::make_shared<Replies>();
        rig.channel.invokeMethod(method, arguments, [this, replies, method](MethodEnvelope envelope) {
            ++replies->count;
            replies->last = std::move(envelope);
            order.push_back(method);
        });
        return replies;
    }
    // With every reply held, sends `method`; returns once its set-up's access request is there.
    std::shared_ptr<Replies> sendHeld(const std::string& method, const EncodableMap& arguments = {})
    {
        EXPECT_TRUE(helper.control({{"hold", true}}));
        auto replies = rig.send(method, arguments);
        EXPECT_TRUE(receives(kAccessSelector));
        return replies;
    }
    // Whatever the helper was sent before now has been answered and its reply handled (an
    // "off" goes after it on the same connection).
    void drain()
    {
        const auto marker = rig.send("off");
        EXPECT_TRUE(rig.spinUntil([&] { return marker->count > 0; }));
    }
    // The plugin's connection was interrupted and its reconnection waits on the main queue.
    bool interrupted() { return waitUntil([&] { return rig.queue.hasPending(); }); }

    ChannelRig rig{false};
    RunningHelper helper{rig.helperRoot.path()};
    std::vector<std::string> order;
};

TEST(HelperSession, CallsWaitingForTheSetUpAreAnsweredInArrivalOrderAfterTheReplay)
{
    SessionRig s;
    ASSERT_TRUE(s.helper.control({{"hold", true}}));
    const auto hive = s.sendNoting("set_hive", node());
    const auto token = s.sendNoting("set_token", account());
    const auto rules = s.sendNoting("set_rules", texts({{"rules", "r1"}}));
    const auto on = s.sendNoting("on", texts({{"tlsMode", "1"}}));
    ASSERT_TRUE(s.receives(kAccessSelector));
    s.rig.settle();
    EXPECT_TRUE(s.rig.plugin->helperInitializing);
    EXPECT_EQ(s.rig.plugin->pendingCompletions.size(), 4U);
    EXPECT_EQ(s.received(kAccessSelector), 1) << "one set-up for all four";

    ASSERT_TRUE(s.helper.control({{"hold", false}}));
    ASSERT_TRUE(s.rig.spinUntil([&] { return s.order.size() == 4; }));
    EXPECT_EQ(s.order, (std::vector<std::string>{"set_hive", "set_token", "set_rules", "on"}));
    EXPECT_EQ(hive->last, null());
    EXPECT_EQ(on->last, text("0"));
    EXPECT_TRUE(s.rig.plugin->vpnOn);
    EXPECT_TRUE(s.rig.plugin->helperReady);
    EXPECT_FALSE(s.rig.plugin->helperInitializing);
    // The replay in its order, then the waiting calls.
    EXPECT_EQ(s.helper.calls(), (std::vector<std::string>{kAccessSelector, kInitSelector, kTokenSelector, kHiveSelector,
                                                          kForceSelector, kRuleSelector, kHiveSelector, kTokenSelector,
                                                          kRuleSelector, kOnSelector}));
    const Json state = s.helper.state();
    EXPECT_EQ(state["hive"]["dnsProtocol"], "tls");
    EXPECT_EQ(state["hive"]["uploadSpeedLimit"], "6400");
    EXPECT_EQ(state["hive"]["downloadSpeedLimit"], "0");
    EXPECT_EQ(state["hive"]["ipv6Enable"], "off");
    EXPECT_EQ(state["force"], "on");
    EXPECT_EQ(state["tlsMode"], "1");

    // Ready: the next call goes straight through, with the 5-second time-out.
    EXPECT_EQ(s.rig.call("set_force_routing", texts({{"state", "1"}})), null());
    EXPECT_EQ(s.received(kAccessSelector), 1);
}

TEST(HelperSession, ARefusedAccessFailsTheWaitingCallsInArrivalOrder)
{
    SessionRig s;
    ASSERT_TRUE(s.helper.control({{"refuseAccess", true}}));
    const auto hive = s.sendNoting("set_hive", node());
    const auto on = s.sendNoting("on", {});
    const auto token = s.sendNoting("set_token", account());
    ASSERT_TRUE(s.rig.spinUntil([&] { return s.order.size() == 3; }));
    EXPECT_EQ(s.order, (std::vector<std::string>{"set_hive", "on", "set_token"}));
    EXPECT_EQ(on->last, text("2000"));
    EXPECT_EQ(hive->last, null()) << "a setting call passes no code on";
    EXPECT_EQ(token->last, null());
    EXPECT_FALSE(s.rig.plugin->helperReady);
    EXPECT_FALSE(s.rig.plugin->helperInitializing);
    EXPECT_FALSE(s.rig.plugin->vpnOn);
    EXPECT_EQ(s.helper.calls(), std::vector<std::string>{kAccessSelector});

    // The next call starts a new set-up with a new access request.
    ASSERT_TRUE(s.helper.control({{"refuseAccess", false}}));
    EXPECT_EQ(s.rig.call("on"), text("0"));
    EXPECT_EQ(s.received(kAccessSelector), 2);
}

TEST(HelperSession, ASetUpTimesOutAt12SecondsAndALateGrantStillInitialisesButChangesNothing)
{
    SessionRig s;
    ASSERT_TRUE(s.helper.control({{"hold", true}}));
    const auto on = s.rig.send("on");
    const auto force = s.rig.send("set_force_routing", texts({{"state", "1"}}));
    ASSERT_TRUE(s.receives(kAccessSelector));
    s.rig.queue.advance(11999ms);
    s.rig.settle();
    EXPECT_EQ(on->count + force->count, 0);
    s.rig.queue.advance(1ms);
    s.rig.settle();
    EXPECT_EQ(on->last, text("1000"));
    EXPECT_EQ(force->last, null()) << "not an error";
    EXPECT_FALSE(s.rig.plugin->helperInitializing);

    // Access granted after the time-out: the tunnel initialisation is still sent; its
    // acknowledgement leaves the session idle and replays nothing.
    ASSERT_TRUE(s.helper.control({{"hold", false}}));
    ASSERT_TRUE(s.receives(kInitSelector));
    s.drain();
    EXPECT_FALSE(s.rig.plugin->helperReady);
    EXPECT_FALSE(s.rig.plugin->helperInitializing);
    EXPECT_EQ(s.received(kForceSelector), 0);
    EXPECT_EQ(s.received(kOnSelector), 0);
    EXPECT_EQ(on->count, 1);
}

TEST(HelperSession, TheReplaySendsOnlyWhatIsStoredAndComplete)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, EncodableMap>> before;
        std::vector<std::string> replayed;
    };
    const std::vector<Case> cases = {
        {"nothing stored: only the routing state, \"on\"", {}, {kForceSelector}},
        {"no port: no node",
         {{"set_hive", texts({{"ip", "10.0.0.1"}, {"hive", "hive-a"}})}, {"set_token", account()}},
         {kTokenSelector, kForceSelector}},
    };
    for (const Case& c : cases) {
        SessionRig s;
        // Calls that answer before the session (a required setting missing) or fail on it
        // store what they carry; the failures come from a refused access.
        ASSERT_TRUE(s.helper.control({{"refuseAccess", true}}));
        for (const auto& [method, arguments] : c.before)
            s.rig.call(method, arguments);
        ASSERT_TRUE(s.helper.control({{"refuseAccess", false}}));
        const int before = static_cast<int>(s.helper.calls().size());
        EXPECT_EQ(s.rig.call("on"), text("0")) << c.name;
        std::vector<std::string> expected = {kAccessSelector, kInitSelector};
        expected.insert(expected.end(), c.replayed.begin(), c.replayed.end());
        expected.push_back(kOnSelector);
        const auto calls = s.helper.calls();
        EXPECT_EQ(std::vector<std::string>(calls.begin() + before, calls.end()), expected) << c.name;
        EXPECT_EQ(s.helper.state()["force"], "on") << c.name;
        EXPECT_EQ(s.helper.state()["tlsMode"], "0") << c.name << ": an absent TLS mode goes as \"0\"";
        EXPECT_EQ(s.helper.state()["dnsMode"], "") << c.name;
    }
}

TEST(HelperSession, AReplayThatIsNeverAcknowledgedEndsAt10Seconds)
{
    SessionRig s;
    ASSERT_TRUE(s.helper.control({{"holdSelectors", {kForceSelector}}}));
    const auto on = s.rig.send("on");
    ASSERT_TRUE(s.receives(kForceSelector));
    s.rig.settle();
    s.rig.queue.advance(9999ms);
    s.drain();
    EXPECT_EQ(s.received(kOnSelector), 0);
    EXPECT_EQ(on->count, 0);
    s.rig.queue.advance(1ms);
    ASSERT_TRUE(s.rig.spinUntil([&] { return on->count > 0; }));
    EXPECT_EQ(on->last, text("0"));
    EXPECT_TRUE(s.rig.plugin->vpnOn);
}

TEST(HelperSession, AnOnWhoseTimeOutWinsNeverTurnsTheTunnelOnLater)
{
    SessionRig s;
    const auto on = s.sendHeld("on");
    s.rig.queue.advance(6s);
    // Access and the initialisation answer now; the replay's end waits for its 10 seconds,
    // past the call's 15.
    ASSERT_TRUE(s.helper.control({{"holdSelectors", {kForceSelector}}, {"hold", false}}));
    ASSERT_TRUE(s.receives(kForceSelector));
    s.rig.settle();
    s.rig.queue.advance(9s);
    s.rig.settle();
    EXPECT_EQ(on->last, text("3000"));
    s.rig.queue.advance(2s);
    s.rig.settle();
    EXPECT_TRUE(s.rig.plugin->helperReady);
    EXPECT_FALSE(s.rig.plugin->vpnOn);
    s.drain();
    EXPECT_EQ(s.received(kOnSelector), 0);
    EXPECT_EQ(on->count, 1);
}

TEST(HelperSession, AWaitingSetHiveOvertakenByOneWithoutIpSendsNothing)
{
    SessionRig s;
    const auto first = s.sendHeld("set_hive", node());
    EXPECT_EQ(s.rig.callAtOnce("set_hive", texts({{"port", "443"}, {"hive", "hive-b"}})), null());
    EXPECT_FALSE(s.rig.plugin->settings.ip.has_value());
    ASSERT_TRUE(s.helper.control({{"hold", false}}));
    ASSERT_TRUE(s.rig.spinUntil([&] { return first->count > 0; }));
    EXPECT_EQ(first->last, null());
    EXPECT_EQ(s.received(kHiveSelector), 0);
}

TEST(HelperSession, AStartOverDropsTheWaitingCallsAndLeavesTheNextSetUpToItsOwnTimeOut)
{
    SessionRig s;
    const auto on = s.sendHeld("on");
    s.rig.queue.advance(6s);
    // The reconnection starts over: the waiting "on" is dropped, a new set-up begins.
    s.rig.plugin->reconnectHelper();
    EXPECT_TRUE(s.rig.plugin->pendingCompletions.size() == 1 && s.rig.plugin->helperInitializing);
    ASSERT_TRUE(s.receives(kAccessSelector, 2));
    // The first set-up's 12 seconds pass: it was dropped, so nothing ends.
    s.rig.queue.advance(6001ms);
    s.rig.settle();
    EXPECT_TRUE(s.rig.plugin->helperInitializing);
    EXPECT_TRUE(s.rig.plugin->reconnectInProgress);
    EXPECT_EQ(on->count, 0);
    s.rig.queue.advance(3s);
    EXPECT_EQ(on->last, text("3000")) << "a dropped call is answered by its own time-out";
    s.rig.queue.advance(3s);
    EXPECT_FALSE(s.rig.plugin->helperInitializing) << "the new set-up's own 12 seconds";
}

TEST(HelperSession, AnInterruptionWhileOnWithAccessRefusedTellsTheUserAndTheAppOnce)
{
    SessionRig s;
    writeJsonFile(s.rig.bundle.path("Resources/Localizable.json"),
                  Json{{"vpn_helper_unavailable_title", "The tunnel helper is gone"}});
    s.rig.remake(s.helper.settings(), true);
    EXPECT_EQ(s.rig.call("on"), text("0"));
    ASSERT_TRUE(s.rig.plugin->vpnOn);

    s.helper.kill();
    ASSERT_TRUE(s.interrupted());
    ASSERT_TRUE(s.helper.start());
    ASSERT_TRUE(s.helper.control({{"refuseAccess", true}}));
    ASSERT_TRUE(s.rig.spinUntil([&] { return !s.rig.plugin->reconnectInProgress && !s.rig.notices.empty(); }));
    s.rig.settle();
    ASSERT_EQ(s.rig.notices.size(), 1U);
    EXPECT_EQ(s.rig.notices[0].key, QStringLiteral("vpn_helper_unavailable"));
    EXPECT_EQ(s.rig.notices[0].title, QStringLiteral("The tunnel helper is gone"));
    EXPECT_EQ(s.rig.notices[0].body, QStringLiteral("vpn_helper_unavailable_body")) << "a missing text shows its key";
    EXPECT_EQ(s.rig.appCalls, std::vector<std::string>{"vpn_helper_unavailable"});
    EXPECT_FALSE(s.rig.plugin->reconnectInProgress);
    EXPECT_EQ(s.helper.calls(), std::vector<std::string>{kAccessSelector});
    // Its time-out, 30 seconds on, finds the reconnection ended.
    s.rig.queue.advance(31s);
    s.rig.settle();
    EXPECT_EQ(s.rig.notices.size(), 1U);
    EXPECT_EQ(s.rig.appCalls.size(), 1U);
}

TEST(HelperSession, AReconnectionTurnsTheTunnelBackOnAndASecondOneMeanwhileStartsNothing)
{
    SessionRig s;
    EXPECT_EQ(s.rig.call("set_token", account()), null());
    EXPECT_EQ(s.rig.call("on", texts({{"tlsMode", "2"}, {"dnsMode", "doh"}, {"useProxy", "1"}})), text("0"));
    ASSERT_TRUE(s.helper.control({{"hold", true}}));
    s.rig.plugin->reconnectHelper();
    EXPECT_TRUE(s.rig.plugin->reconnectInProgress);
    EXPECT_FALSE(s.rig.plugin->helperReady);
    ASSERT_TRUE(s.receives(kAccessSelector, 2));
    s.rig.plugin->reconnectHelper();
    ASSERT_TRUE(s.helper.control({{"hold", false}}));
    ASSERT_TRUE(s.rig.spinUntil([&] { return !s.rig.plugin->reconnectInProgress; }));
    ASSERT_TRUE(s.receives(kOnSelector, 2));
    s.drain();
    EXPECT_EQ(s.received(kAccessSelector), 2) << "the second reconnection started nothing";
    EXPECT_EQ(s.received(kTokenSelector), 3) << "the call, and a replay after each set-up";
    const Json state = s.helper.state();
    EXPECT_EQ(state["tlsMode"], "2");
    EXPECT_EQ(state["dnsMode"], "doh");
    EXPECT_EQ(state["useProxy"], true);
    EXPECT_TRUE(s.rig.notices.empty());
    EXPECT_TRUE(s.rig.appCalls.empty());
}

TEST(HelperSession, AReconnectionThatFailsWhileOffEndsSilently)
{
    SessionRig s;
    // The connection waits this long for a helper that is gone to come back.
    HelperSettings quick = s.helper.settings();
    quick.reconnectWindow = 300ms;
    s.rig.remake(quick);
    EXPECT_EQ(s.rig.call("on"), text("0"));
    EXPECT_EQ(s.rig.call("off"), null());
    s.helper.kill();
    ASSERT_TRUE(s.interrupted());
    // Nobody listens now: the reconnection's connection cannot be made.
    ASSERT_TRUE(s.rig.spinUntil([&] { return !s.rig.plugin->reconnectInProgress; }));
    s.rig.settle();
    EXPECT_TRUE(s.rig.notices.empty());
    EXPECT_TRUE(s.rig.appCalls.empty());
}

EncodableMap rules(const std::string& text)
{
    EncodableMap map;
    map.set("rules", text);
    return map;
}

// The helper hands the rules to its tunnel core, which takes a pattern or a rule set and
// refuses a text that is neither.
TEST(HelperSession, TheRulesReachTheTunnelCoreBesideTheHelper)
{
    SessionRig s;
    const struct {
        std::string rules;
        bool taken;
    } cases[] = {
        {"(?:^a\\.b$)", true},
        {R"({"form":"domain_sets","excluded":false,"equals":["a.b"],"wildcard":[],"startswith":[],"endswith":[],"contains":[]})", true},
        {"(unclosed", false},
        {R"({"form":"domain_sets","equals":"a.b"})", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s.rig.call("set_rules", rules(c.rules)), null()) << c.rules;
        EXPECT_EQ(s.helper.state()["rules"], c.rules);
        EXPECT_EQ(s.helper.state()["rulesTaken"], c.taken) << c.rules;
    }
}

TEST(HelperSession, AMebibyteOfRulesReachesTheHelperAndASettingOverTheLimitFailsAloneOnAConnectionThatStaysUp)
{
    SessionRig s;
    EXPECT_EQ(s.rig.call("on"), text("0"));
    const std::string large(1024 * 1024, 'r');
    EXPECT_EQ(s.rig.call("set_rules", rules(large)), null());
    EXPECT_EQ(s.helper.state()["rules"], large);

    const MethodEnvelope refused = s.rig.call("set_rules", rules(std::string(standins::kHelperMaxFrameBytes, 'x')));
    EXPECT_EQ(refused.kind, MethodEnvelope::Kind::Error);
    EXPECT_EQ(refused.error.code, "xpc_connection_error");
    EXPECT_NE(refused.error.message.find("too large"), std::string::npos) << refused.error.message;
    // The connection stays up: the next call goes through it, on the same session.
    EXPECT_EQ(s.rig.call("set_force_routing", texts({{"state", "1"}})), null());
    s.rig.settle();
    EXPECT_EQ(s.received(kAccessSelector), 1);
    EXPECT_EQ(s.received(kRuleSelector), 1) << "the refused rules never went";
    EXPECT_FALSE(s.rig.plugin->reconnectInProgress);
    EXPECT_TRUE(s.rig.plugin->vpnOn);
    EXPECT_TRUE(s.rig.notices.empty());
    EXPECT_EQ(s.helper.state()["on"], true);

    // The refused rules are what is stored now: a new session leaves them out of its replay
    // and goes on, the tunnel back on.
    s.rig.plugin->reconnectHelper();
    ASSERT_TRUE(s.rig.spinUntil([&] { return !s.rig.plugin->reconnectInProgress; }));
    ASSERT_TRUE(s.receives(kOnSelector, 2));
    EXPECT_TRUE(s.rig.plugin->helperReady);
    EXPECT_EQ(s.received(kAccessSelector), 2);
    EXPECT_EQ(s.received(kRuleSelector), 1);
    EXPECT_TRUE(s.rig.notices.empty());
}

TEST(HelperSession, AHelperThatHangsUpOnEverySessionIsReconnectedAtMostSixTimesAMinuteAndTheUserIsToldOnce)
{
    SessionRig s;
    EXPECT_EQ(s.rig.call("on"), text("0"));
    EXPECT_EQ(s.rig.call("set_rules", texts({{"rules", "r1"}})), null());
    // From now on the helper hangs up on the rules, which every new session replays.
    ASSERT_TRUE(s.helper.control({{"hangUpOn", {kRuleSelector}}}));
    s.rig.send("set_rules", texts({{"rules", "r2"}}));
    // Each second, once the reconnections due have run and been hung up on, and the next
    // waits for its turn.
    const auto waitingForTheNext = [&] {
        return s.rig.spinUntil([&] { return !s.rig.plugin->reconnectInProgress && s.rig.plugin->reconnectWaiting(); });
    };
    for (int second = 0; second < 59; ++second) {
        ASSERT_TRUE(waitingForTheNext()) << second;
        s.rig.queue.advance(1s);
    }
    ASSERT_TRUE(waitingForTheNext());
    // One access for the first session, one for each reconnection: two at once, then after
    // 1, 2, 4 and 8 seconds; the seventh waits for the first to be a minute old.
    EXPECT_EQ(s.received(kAccessSelector) - 1, 6);
    EXPECT_EQ(s.rig.notices.size(), 1U);
    EXPECT_EQ(s.rig.appCalls, std::vector<std::string>{"vpn_helper_unavailable"});
    EXPECT_FALSE(s.rig.plugin->vpnOn);
}

TEST(HelperSession, AHelperRestartedWhileTheReconnectionTriesIsReachedAndSwitchesTheTunnelOnAgain)
{
    SessionRig s;
    EXPECT_EQ(s.rig.call("on"), text("0"));
    const Json firstPid = s.helper.state()["pid"];
    s.helper.kill();
    // The reconnection runs at once, with the queue running, and finds the socket refusing;
    // the helper comes back after that, as its service manager restarts it.
    ASSERT_TRUE(s.rig.spinUntil([&] { return s.rig.plugin->reconnectInProgress; }));
    ASSERT_TRUE(s.helper.start());
    ASSERT_TRUE(s.rig.spinUntil([&] {
        const Json state = s.helper.state();
        return state["pid"] != firstPid && state["on"] == true;
    })) << "the restarted helper's own record";
    ASSERT_TRUE(s.rig.spinUntil([&] { return !s.rig.plugin->reconnectInProgress; }));
    EXPECT_TRUE(s.rig.plugin->vpnOn);
    EXPECT_TRUE(s.rig.notices.empty());
    EXPECT_TRUE(s.rig.appCalls.empty());
}

TEST(HelperSession, AfterTheUnavailableNoticeTheTunnelCountsAsOffAndALaterReconnectionLeavesItOff)
{
    SessionRig s;
    EXPECT_EQ(s.rig.call("on"), text("0"));
    s.helper.kill();
    ASSERT_TRUE(s.interrupted());
    ASSERT_TRUE(s.helper.start());
    ASSERT_TRUE(s.helper.control({{"refuseAccess", true}}));
    ASSERT_TRUE(s.rig.spinUntil([&] { return !s.rig.plugin->reconnectInProgress && !s.rig.notices.empty(); }));
    EXPECT_FALSE(s.rig.plugin->vpnOn) << "the app marks the tunnel off on the notice";

    ASSERT_TRUE(s.helper.control({{"refuseAccess", false}}));
    s.rig.plugin->reconnectHelper();
    ASSERT_TRUE(s.rig.spinUntil([&] { return !s.rig.plugin->reconnectInProgress; }));
    EXPECT_TRUE(s.rig.plugin->helperReady);
    s.drain();
    EXPECT_EQ(s.received(kOnSelector), 0) << "nothing switched the tunnel on behind the app's back";
    EXPECT_EQ(s.rig.notices.size(), 1U);
}

TEST(HelperStop, TheQuitTimeStopEndsWithTheHelpersReplyOrItsTimeOutAndNeverInstalls)
{
    {
        SessionRig s;
        EXPECT_EQ(s.rig.call("on"), text("0"));
        std::atomic<int> completions = 0;
        s.rig.plugin->stopHelperTunnel([&] { ++completions; });
        EXPECT_FALSE(s.rig.plugin->vpnOn);
        // The completion comes on the connection's thread: the main queue is not run here.
        ASSERT_TRUE(waitUntil([&] { return completions.load() == 1; }));
        EXPECT_EQ(s.helper.state()["on"], false);
        s.rig.queue.advance(6s);
        EXPECT_EQ(completions.load(), 1);
    }
    {
        SessionRig s;
        EXPECT_EQ(s.rig.call("on"), text("0"));
        ASSERT_TRUE(s.helper.control({{"hold", true}}));
        std::atomic<int> completions = 0;
        s.rig.plugin->stopHelperTunnel([&] { ++completions; });
        ASSERT_TRUE(s.receives(kOffSelector));
        s.rig.queue.advance(4999ms);
        EXPECT_EQ(completions.load(), 0);
        s.rig.queue.advance(1ms);
        EXPECT_EQ(completions.load(), 1);
        ASSERT_TRUE(s.helper.control({{"hold", false}}));
        s.drain();
        EXPECT_EQ(completions.load(), 1);
    }
    {
        // No helper file: finished at once, and the installer is never run.
        ChannelRig rig(false);
        HelperSettings helper = rig.unreachableHelper();
        helper.installer = rig.helperRoot.filePath("install-helper");
        writeFile(helper.installer, QStringLiteral("#!/bin/sh\ntouch '%1'\nexit 1\n").arg(rig.helperRoot.filePath("ran")).toUtf8());
        QFile(helper.installer).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        rig.remake(helper);
        rig.plugin->vpnOn = true;
        int completions = 0;
        rig.plugin->stopHelperTunnel([&] { ++completions; });
        EXPECT_EQ(completions, 1);
        EXPECT_FALSE(rig.plugin->vpnOn);
        EXPECT_FALSE(rig.plugin->xpcConnection);
        EXPECT_FALSE(QFile::exists(rig.helperRoot.filePath("ran")));
    }
}

} // namespace
