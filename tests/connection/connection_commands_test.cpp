// The controller's commands on the channel: their order under the two locks, the status
// polls on virtual time, helper mode, failures, and the runner's call towards the app.
#include "tests/connection/controller_harness.h"

#include "app/foundation/async/when_all.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;
using engine::EncodableValue;
using Answer = FakeRunner::Answer;
using Mode = FakeRunner::Mode;

// Takes the list by value and filters that copy, so the runner's own record stays whole. Order and
// duplicates survive, which is what lets a test compare the rest as an exact sequence.
std::vector<std::string> without(std::vector<std::string> methods, const std::vector<std::string>& dropped)
{
    std::erase_if(methods, [&](const std::string& method) {
        return std::find(dropped.begin(), dropped.end(), method) != dropped.end();
    });
    return methods;
}

// Gives the virtual time of each recorded call to the method, in call order. A method that was not
// called gives an empty list.
std::vector<std::chrono::milliseconds> timesOf(const FakeRunner& runner, const std::string& method)
{
    std::vector<std::chrono::milliseconds> times;
    for (const FakeRunner::Call& call : runner.callsOf(method))
        times.push_back(call.at);
    return times;
}

// Builds the expected times of an undisturbed poll: the first read at once, then one per interval.
// With first = 0 ms and count = 3 that is 0, 500 and 1000 ms; count = 0 gives an empty list, which
// fits a command that never polls.
std::vector<std::chrono::milliseconds> pollTimes(std::chrono::milliseconds first, int count)
{
    std::vector<std::chrono::milliseconds> times;
    for (int i = 0; i < count; ++i)
        times.push_back(first + i * ConnectionController::kStatusPollInterval);
    return times;
}

// ---------------------------------------------------------------- node change and locks

class NodeChangeTest : public ControllerTest {};

// Five commands compete while a node change is in progress. The node change has to keep off, its
// status reads, set_hive and on together, and the commands queued behind it have to wait until on
// has been sent.
TEST_F(NodeChangeTest, WhileUpSendsOffWaitsForItsPollThenSetHiveAndOnUnderContention)
{
    start(Mode::PacketTunnel);
    select(sampleNode());
    bringUp();
    // Set only after bringUp(), so the lag applies to the off below: two reads still report the
    // old state and the third reports the tunnel down.
    runner().setStatusLagReads(2);
    m_identity = ConnectionController::AppIdentity{"brello", "dev-1", "1.2.3"};

    // Queued in this order: a session push that gets the command lock first, the node change,
    // then more commands that arrive while the node change waits.
    std::vector<QCoro::Task<void>> work;
    // A QCoro task starts running as soon as it is created, up to its first suspension. The order
    // of these lines is therefore the order in which the commands reach the locks, and reordering
    // them changes the expected sequence.
    work.push_back(controller().pushSessionToNative());
    work.push_back(controller().setNode());
    work.push_back(controller().pushSessionToNative());
    work.push_back(controller().disconnectAndWait());
    work.push_back(controller().refreshStatus());
    run(whenAll(std::move(work)));

    // Read against the queue: the first push gives set_token, the node change gives off, set_hive,
    // on, the second push gives set_token and the disconnect gives the last off. The refresh sends
    // only get_status, which is filtered out here.
    const std::vector<std::string> commands = without(runner().methods(), {"get_status", "print"});
    EXPECT_EQ(commands, (std::vector<std::string>{"set_token", "off", "set_hive", "on", "set_token", "off"}));

    // "set_hive" only after the poll after "off" saw the tunnel down: lag + 1 reads.
    const auto& calls = runner().calls();
    // Finds the position of the nth call to a method, counted from 0. The counter moves only on a
    // matching name, because && stops before seen++ otherwise.
    const auto index = [&](const std::string& method, int nth) {
        int seen = 0;
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i].method == method && seen++ == nth)
                return i;
        return calls.size();
    };
    const std::size_t off = index("off", 0);
    const std::size_t setHive = index("set_hive", 0);
    const std::size_t on = index("on", 0);
    // These two are assertions, not expectations, because the loop below uses the positions as its
    // bounds.
    ASSERT_LT(off, setHive);
    ASSERT_LT(setHive, on);
    int readsBetween = 0;
    for (std::size_t i = off + 1; i < setHive; ++i) {
        EXPECT_EQ(calls[i].method, "get_status");
        ++readsBetween;
    }
    EXPECT_EQ(readsBetween, 3);
    // Three reads span only two intervals: the first goes out at the same virtual instant as off,
    // the others 500 and 1000 ms later, and set_hive follows the last one without a further wait.
    EXPECT_EQ(calls[setHive].at - calls[off].at, 2 * ConnectionController::kStatusPollInterval);
    EXPECT_EQ(on, setHive + 1) << "nothing may run between set_hive and on";

    // The user's disconnect, queued last, is the state that stands.
    EXPECT_FALSE(controller().tunneled());
    EXPECT_FALSE(runner().tunnelRunning());
}

// In helper mode no status read separates the steps, so only the locks keep the sequences apart.
// The push queued between two node changes must land between their off, set_hive, on blocks and
// not inside one.
TEST_F(NodeChangeTest, TwoNodeChangesAndARoutingStyleCommandNeverInterleave)
{
    start(Mode::Helper);
    select(sampleNode());
    bringUp();
    std::vector<QCoro::Task<void>> work;
    work.push_back(controller().setNode());
    work.push_back(controller().pushSessionToNative());
    work.push_back(controller().setNode());
    run(whenAll(std::move(work)));
    EXPECT_EQ(without(runner().methods(), {"print"}),
              (std::vector<std::string>{"off", "set_hive", "on", "set_token", "off", "set_hive", "on"}));
    EXPECT_EQ(runner().countOf("get_status"), 0);
    EXPECT_TRUE(controller().tunneled());
    // The node change turns on as verified.
    EXPECT_EQ(controller().connectedLevel(), 1);
}

// With the tunnel down there is nothing to restart, so the node change leaves out off and on in
// both modes and does not bring the tunnel up as a side effect.
TEST_F(NodeChangeTest, WhileDownSendsOnlySetHive)
{
    for (const Mode mode : {Mode::PacketTunnel, Mode::Helper}) {
        start(mode);
        select(sampleNode());
        run(controller().setNode());
        EXPECT_EQ(runner().methods(), std::vector<std::string>{"set_hive"});
        EXPECT_FALSE(controller().tunneled());
        m_controller.reset();
    }
}

// The exception leaves setNode() from the host lookup, while the change is under way. If a lock
// stayed held after that, the later commands would wait forever.
TEST_F(NodeChangeTest, AFailingStepReleasesBothLocks)
{
    start(Mode::PacketTunnel);
    Node node = sampleNode();
    node.ip = QStringLiteral("broken.example");
    m_hosts[QStringLiteral("broken.example")] = QStringLiteral("!throw");
    select(node);
    EXPECT_THROW(run(controller().setNode()), std::runtime_error);
    // Both locks are free again: the next node change and command run.
    m_hosts.clear();
    run(controller().setNode());
    run(controller().pushSessionToNative());
    // A single set_hive shows that the failed change threw before it sent anything; this one
    // belongs to the second change.
    EXPECT_EQ(runner().methods(), (std::vector<std::string>{"set_hive", "set_token"}));
}

// A lookup that outlasts kHostLookupBound is given up, and set_hive carries the unresolved name
// instead of the change failing or waiting on.
TEST_F(NodeChangeTest, AHangingHostLookupIsCutShortAndTheNameGoesOutAsItWas)
{
    start(Mode::PacketTunnel);
    Node node = sampleNode();
    node.ip = QStringLiteral("slow.example.net");
    m_hosts[QStringLiteral("slow.example.net")] = QStringLiteral("!slow:198.51.100.1");
    select(node);
    run(controller().setNode());
    ASSERT_EQ(runner().callsOf("set_hive").size(), 1U);
    // The clock starts at zero in this test, so the time of the first call is exactly how long the
    // lookup was waited for.
    EXPECT_EQ(runner().calls()[0].at, std::chrono::milliseconds(ConnectionController::kHostLookupBound));
    EXPECT_EQ(controller().lastSetHive().at("ip"), "slow.example.net");
    // The late answer changes nothing.
    drain();
    EXPECT_EQ(controller().lastSetHive().at("ip"), "slow.example.net");
}

// A literal address skips the lookup but is still normalised: "2001:DB8:0:0::1" goes out in lower
// case with its zero groups merged, as "2001:db8::1". A plain IPv4 address stays as it is.
TEST_F(NodeChangeTest, AnAddressGoesOutWithoutALookupInTheFormALookupWouldGive)
{
    struct Case {
        const char* ip;
        const char* sent;
    };
    const Case cases[] = {{"203.0.113.9", "203.0.113.9"}, {"2001:DB8:0:0::1", "2001:db8::1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip);
        start(Mode::PacketTunnel);
        Node node = sampleNode();
        node.ip = QString::fromLatin1(c.ip);
        // A lookup of the address would hang: it is not asked.
        m_hosts[node.ip.value()] = QStringLiteral("!slow:198.51.100.1");
        select(node);
        // Compared with the clock at this point and not with zero, since an earlier case may have
        // moved it. An equal time proves that no lookup was waited for.
        const auto before = m_clock.elapsed();
        run(controller().setNode());
        const auto hives = runner().callsOf("set_hive");
        ASSERT_EQ(hives.size(), 1U);
        EXPECT_EQ(hives[0].at, before);
        EXPECT_EQ(controller().lastSetHive().at("ip"), c.sent);
        m_hosts.clear();
        m_controller.reset();
        drain();
    }
}

// ---------------------------------------------------------------- status polls

struct TurnOnCase {
    const char* name;
    // Applied after start() and before the command, so it shapes only the runner's replies to that
    // command.
    std::function<void(FakeRunner&)> script;
    // The text that on was answered with, "0" for an accepted start. Without a value, on gave no
    // usable answer and the poll alone settles the state.
    std::optional<QString> expectedResult;
    // Counts every get_status call. 0 means that the poll never began, as after a refusal.
    int expectedReads;
    bool expectedUp;
};

class TurnOnPollTest : public ControllerTest {};

// The limit is one immediate read plus 30 repeats, 31 in all, with the last one 15 seconds after
// the start. A lag of 30 therefore still succeeds, at read 31. A failed or unserved read ends the
// poll at once with the fallback, which is up when switching on.
TEST_F(TurnOnPollTest, ReadsStatusOncePlusUpToThirtyTimesHalfASecondApart)
{
    const std::vector<TurnOnCase> cases = {
        {"up at the first read", [](FakeRunner&) {}, QStringLiteral("0"), 1, true},
        {"up at the fourth read", [](FakeRunner& r) { r.setStatusLagReads(3); }, QStringLiteral("0"), 4, true},
        {"never up", [](FakeRunner& r) { r.setStartFailsLater(true); }, QStringLiteral("0"), 31, false},
        {"up at the very last read", [](FakeRunner& r) { r.setStatusLagReads(30); }, QStringLiteral("0"), 31, true},
        {"status fails: the fallback marks it up",
         [](FakeRunner& r) { r.setAnswer("get_status", FakeRunner::Answer::error("timeout")); }, QStringLiteral("0"), 1,
         true},
        {"status unserved: the fallback marks it up",
         [](FakeRunner& r) { r.setAnswer("get_status", FakeRunner::Answer::notImplemented()); }, QStringLiteral("0"),
         1, true},
        {"no answer to on: the poll decides",
         [](FakeRunner& r) {
             // The answer to on is withheld while the tunnel is set running directly, so the first
             // read finds it up although turnOn() has no result to return.
             r.queueAnswer("on", FakeRunner::Answer::nothing());
             r.setTunnelRunning(true);
             r.setStatusLagReads(0);
         },
         std::nullopt, 1, true},
        {"on fails with a runner error: the poll decides",
         [](FakeRunner& r) {
             // An error from on is treated like a missing answer, not like a refusal: polling
             // still runs its full 31 reads. A refusal such as "2000" stops before the first read.
             r.queueAnswer("on", FakeRunner::Answer::error("xpc_connection_error"));
             r.setStartFailsLater(true);
         },
         std::nullopt, 31, false},
        {"on refused", [](FakeRunner& r) { r.queueAnswer("on", FakeRunner::Answer::value("2000")); },
         QStringLiteral("2000"), 0, false},
    };
    for (const TurnOnCase& c : cases) {
        SCOPED_TRACE(c.name);
        start(Mode::PacketTunnel);
        c.script(runner());
        const auto started = m_clock.elapsed();
        const std::optional<QString> result = run(controller().turnOn());
        EXPECT_EQ(result, c.expectedResult);
        EXPECT_EQ(controller().tunneled(), c.expectedUp);
        EXPECT_EQ(runner().countOf("get_status"), c.expectedReads);
        EXPECT_EQ(timesOf(runner(), "get_status"), pollTimes(started, c.expectedReads));
        m_controller.reset();
        drain();
    }
}

TEST_F(TurnOnPollTest, ASlowStatusAnswerDelaysTheNextRead)
{
    start(Mode::PacketTunnel);
    // The system does not answer; the runner's guard answers false after a second each time.
    runner().setSystemStatusSilent(true);
    EXPECT_EQ(run(controller().turnOn()), QStringLiteral("0"));
    EXPECT_FALSE(controller().tunneled());
    const auto reads = timesOf(runner(), "get_status");
    // The poll is limited by the number of reads, not by elapsed time, so slow answers lengthen
    // the whole wait without reducing the attempts.
    ASSERT_EQ(reads.size(), 31U);
    // The half second counts from the answer, not from the request. With the guard's one second,
    // reads are 1500 ms apart and never overlap.
    for (std::size_t i = 1; i < reads.size(); ++i)
        EXPECT_EQ(reads[i] - reads[i - 1], std::chrono::milliseconds(FakeRunner::kStatusGuard) + 500ms);
}

TEST_F(TurnOnPollTest, ARefusedStartIsKeptAndNotClearedByALaterSuccess)
{
    start(Mode::PacketTunnel);
    // A queued answer serves one call only, so the second turnOn() below gets the fake's ordinary
    // "0".
    runner().queueAnswer("on", Answer::value("2000"));
    EXPECT_EQ(run(controller().turnOn()), QStringLiteral("2000"));
    EXPECT_EQ(controller().lastOnError(), QStringLiteral("2000"));
    EXPECT_EQ(runner().countOf("get_status"), 0);
    // A refused start leaves the state as it was and sends no change notice. A listener learns of
    // it from the result or from lastOnError().
    EXPECT_EQ(m_changes, 0);
    EXPECT_EQ(run(controller().turnOn()), QStringLiteral("0"));
    EXPECT_TRUE(controller().tunneled());
    EXPECT_EQ(controller().lastOnError(), QStringLiteral("2000"));
}

TEST_F(TurnOnPollTest, WhileUpSendsNothing)
{
    start(Mode::PacketTunnel);
    bringUp();
    // The same empty result also comes back when on goes unanswered, so a caller cannot take it as
    // proof that anything was sent.
    EXPECT_EQ(run(controller().turnOn()), std::nullopt);
    EXPECT_TRUE(runner().calls().empty());
    EXPECT_EQ(m_changes, 0);
}

TEST_F(TurnOnPollTest, NotifiesAndMarksVerifiedOnlyWhenAsked)
{
    for (const bool markVerified : {false, true}) {
        start(Mode::PacketTunnel);
        std::vector<int> levels;
        // The level is sampled during each notice because it ends at 1 in both cases. Only the
        // first notice tells them apart: 0 then 1 without the mark, 1 then 1 with it.
        QObject::connect(m_controller.get(), &ConnectionController::changed,
                         [&levels, this] { levels.push_back(controller().connectedLevel()); });
        run(controller().turnOn(markVerified));
        EXPECT_TRUE(controller().tunneled());
        // The switch-on's own notice, then the internet check's (the test is off, so it
        // verifies at once).
        EXPECT_EQ(levels, (std::vector<int>{markVerified ? 1 : 0, 1}));
        // The connected lambda holds a reference to levels, so the controller has to go before
        // levels leaves scope at the end of this pass.
        m_controller.reset();
        drain();
    }
}

struct DisconnectCase {
    const char* name;
    std::function<void(FakeRunner&)> script;
    int expectedReads;
    bool expectedUp;
};

TEST_F(TurnOnPollTest, DisconnectPollsTheSameWayWithFallbackDown)
{
    // setAnswer() holds for every read, which is how "never down" lasts all 31, while
    // queueAnswer() covers one call. A failed off leaves the fake's tunnel running, so the reads
    // keep saying up; a failed status read gives up after one and assumes down.
    const std::vector<DisconnectCase> cases = {
        {"down at the first read", [](FakeRunner&) {}, 1, false},
        {"down at the third read", [](FakeRunner& r) { r.setStatusLagReads(2); }, 3, false},
        {"never down", [](FakeRunner& r) { r.setAnswer("get_status", FakeRunner::Answer::value(true)); }, 31, true},
        {"status fails: the fallback marks it down",
         [](FakeRunner& r) { r.setAnswer("get_status", FakeRunner::Answer::error("timeout")); }, 1, false},
        {"off fails: the poll still decides",
         [](FakeRunner& r) { r.queueAnswer("off", FakeRunner::Answer::error("xpc_connection_error")); }, 31, true},
    };
    for (const DisconnectCase& c : cases) {
        SCOPED_TRACE(c.name);
        start(Mode::PacketTunnel);
        // The script runs after this, so that its lags and errors meet the disconnect and not the
        // switch-on.
        bringUp();
        c.script(runner());
        const auto started = m_clock.elapsed();
        run(controller().disconnectAndWait());
        EXPECT_EQ(controller().tunneled(), c.expectedUp);
        EXPECT_EQ(timesOf(runner(), "get_status"), pollTimes(started, c.expectedReads));
        // One notice goes out per disconnect, also in the cases where the tunnel turns out to be
        // still up.
        EXPECT_EQ(m_changes, 1);
        m_controller.reset();
        drain();
    }
}

struct StatusWordCase {
    const char* name;
    // How long each status read takes to be answered.
    std::chrono::milliseconds readTakes;
    // When the runner says the status changed; none: it never says.
    std::optional<std::chrono::milliseconds> wordAt;
    // Offsets from the start of the command, not clock times; the test subtracts the start before
    // comparing.
    std::vector<std::chrono::milliseconds> expectedReads;
};

// With a lag of one, the second read settles the state. A word at 130 ms cuts the 500 ms wait
// short, so that read happens at 130. A word at 20 ms arrives while the first read is still being
// answered and must be remembered: the second read follows at 50, not at 550.
TEST_F(TurnOnPollTest, TheRunnersStatusWordBringsTheNextReadForwardAndThePollStaysTheFallback)
{
    const std::vector<StatusWordCase> cases = {
        {"word after the first read", 0ms, 130ms, {0ms, 130ms}},
        {"word while the first read is answered", 50ms, 20ms, {0ms, 50ms}},
        {"no word: half a second", 0ms, std::nullopt, {0ms, 500ms}},
    };
    for (const bool switchingOn : {true, false}) {
        for (const StatusWordCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (switchingOn ? ", on" : ", off"));
            start(Mode::PacketTunnel);
            // Registers the handler for calls coming from the runner. Without it the status word
            // would not reach the controller and each case would wait the full half second.
            controller().listenToNative();
            if (!switchingOn)
                bringUp();
            runner().setStatusLagReads(1);
            runner().setDelay("get_status", c.readTakes);
            const auto started = m_clock.elapsed();
            // Declared outside the if so that the handle lives until the command has finished. The
            // timer is set before the command starts, so wordAt and the read offsets count from
            // the same instant.
            TimerHandle word;
            if (c.wordAt)
                word = clock().singleShot(*c.wordAt, [this, switchingOn] { runner().sendStatusChanged(switchingOn); });
            if (switchingOn)
                EXPECT_EQ(run(controller().turnOn()), QStringLiteral("0"));
            else
                run(controller().disconnectAndWait());
            EXPECT_EQ(controller().tunneled(), switchingOn);
            std::vector<std::chrono::milliseconds> reads = timesOf(runner(), "get_status");
            for (auto& at : reads)
                at -= started;
            EXPECT_EQ(reads, c.expectedReads);
            m_controller.reset();
            drain();
        }
    }
}

// Unlike a disconnect that runs and fails, this one sends no notice either.
TEST_F(TurnOnPollTest, DisconnectWhileDownDoesNothingAtAll)
{
    start(Mode::PacketTunnel);
    run(controller().disconnectAndWait());
    EXPECT_TRUE(runner().calls().empty());
    EXPECT_EQ(m_changes, 0);
}

// ---------------------------------------------------------------- helper mode

TEST_F(ControllerTest, HelperModeNeverSendsGetStatus)
{
    start(Mode::Helper);
    select(sampleNode());
    EXPECT_EQ(run(controller().turnOn()), QStringLiteral("0"));
    EXPECT_TRUE(controller().tunneled()) << "the fallback marks it up at once";
    run(controller().setNode());
    run(controller().refreshStatus());
    run(controller().refreshStatus(std::nullopt, true, true));
    run(controller().disconnectAndWait());
    EXPECT_FALSE(controller().tunneled()) << "the fallback marks it down at once";
    // With no status to read in this mode, the fallback is taken as the state itself: the tunnel
    // is marked up although no command was sent.
    run(controller().refreshStatus(true));
    EXPECT_TRUE(controller().tunneled());
    run(controller().refreshStatus());
    EXPECT_TRUE(controller().tunneled()) << "without a fallback nothing changes";
    EXPECT_EQ(runner().countOf("get_status"), 0);
    // The first on is turnOn(), the next three are the node change made while up, and the last off
    // is the disconnect. The four refreshes leave no call behind.
    EXPECT_EQ(without(runner().methods(), {"print"}),
              (std::vector<std::string>{"on", "off", "set_hive", "on", "off"}));
}

TEST_F(ControllerTest, HelperModeSilentHelperTimesOutAtTheRunnersGuard)
{
    start(Mode::Helper);
    runner().setHelperSilent(true);
    const auto started = m_clock.elapsed();
    // The guard's "1000" is an answer with a code, not a missing answer, so it is handled as a
    // refusal: it is returned, kept in lastOnError() and the up fallback is not applied.
    EXPECT_EQ(run(controller().turnOn()), QStringLiteral("1000"));
    EXPECT_EQ(m_clock.elapsed() - started, std::chrono::milliseconds(FakeRunner::kHelperSetUpGuard));
    EXPECT_EQ(controller().lastOnError(), QStringLiteral("1000"));
    EXPECT_FALSE(controller().tunneled());
}

// ---------------------------------------------------------------- status reads and errors

struct StatusCase {
    const char* name;
    FakeRunner::Answer answer;
    // Used only when the read fails or is not served. Without a value, such a failure leaves the
    // state unchanged.
    std::optional<bool> fallback;
    bool initiallyUp;
    bool expectedUp;
};

TEST_F(ControllerTest, StatusReadFailuresUseTheFallbackAndAnswersDecide)
{
    // A missing answer still counts as an answer: it reads as down even with the fallback set to
    // up. The text "true" does not mark the tunnel up, since only a real boolean does.
    const std::vector<StatusCase> cases = {
        {"true", Answer::value(true), std::nullopt, false, true},
        {"false", Answer::value(false), std::nullopt, true, false},
        {"missing answer is false, not a failure", Answer::nothing(), true, true, false},
        {"a text is not a boolean", Answer::value("true"), std::nullopt, false, false},
        {"runner error without fallback keeps the state", Answer::error("timeout"), std::nullopt, true, true},
        {"runner error with fallback down", Answer::error("timeout"), false, true, false},
        {"runner error with fallback up", Answer::error("xpc_connection_error"), true, false, true},
        {"unserved with fallback", Answer::notImplemented(), true, false, true},
        {"unserved without fallback", Answer::notImplemented(), std::nullopt, false, false},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        start(Mode::PacketTunnel);
        controller().setTunneled(c.initiallyUp);
        runner().queueAnswer("get_status", c.answer);
        run(controller().refreshStatus(c.fallback));
        EXPECT_EQ(controller().tunneled(), c.expectedUp);
        // Log lines reach the runner as calls of their own, so pending work has to run before an
        // empty log means anything.
        drain();
        EXPECT_TRUE(runner().printed().empty()) << "status failures are passed on, not logged";
        m_controller.reset();
    }
}

TEST_F(ControllerTest, RefreshWithInternetCheckMarksAnUndecidedTunnelVerified)
{
    start(Mode::PacketTunnel);
    // Changes only the fake's side. The controller still believes the tunnel is down until the
    // refresh reads the status.
    runner().setTunnelRunning(true);
    m_changes = 0;
    run(controller().refreshStatus(std::nullopt, true, true));
    EXPECT_TRUE(controller().tunneled());
    EXPECT_EQ(controller().connectedLevel(), 1);
    // The refresh's notice and the internet check's (the test is off).
    EXPECT_EQ(m_changes, 2);
    // A tunnel that went down is not marked.
    runner().setTunnelRunning(false);
    // The read comes before the internet check, so the tunnel is already known to be down when the
    // check looks at it, and the level falls back from 1 to 0.
    run(controller().refreshStatus(std::nullopt, true));
    EXPECT_EQ(controller().connectedLevel(), 0);
}

TEST_F(ControllerTest, FailuresOfOtherCallsAreLoggedToTheRunnerAndReadAsNoAnswer)
{
    start(Mode::Helper);
    runner().setProperty(ConnectionController::Dependencies().securityVersionPropertyId.toStdString(), "sv-1");
    runner().setProperty(ConnectionController::Dependencies().signPropertyId.toStdString(), "sg-1");
    run(controller().loadTunnelProperties());
    EXPECT_EQ(controller().securityVersionProperty(), QStringLiteral("sv-1"));

    runner().setHelperReachable(false);
    // Needed because a disconnect while down returns without sending off, and then there would be
    // no failure to log.
    controller().setTunneled(true);
    run(controller().disconnectAndWait());
    // The runner reads the version from its own tunnel core in both modes; a failure of it
    // is scripted here.
    runner().queueAnswer("get_tunnel_version",
                         FakeRunner::Answer::error("xpc_connection_error", "the helper cannot be reached"));
    EXPECT_EQ(run(controller().tunnelVersion()), std::nullopt);
    drain();
    // Each line is the method, the error code and the message, joined by colons. The property
    // loads succeeded earlier and add nothing.
    EXPECT_EQ(runner().printed(), (std::vector<std::string>{"off: xpc_connection_error: the helper cannot be reached",
                                                            "get_tunnel_version: xpc_connection_error: the helper "
                                                            "cannot be reached"}));
    // In packet tunnel mode a failed off leaves the decision to the poll. Here there is no poll,
    // so the fallback marks the tunnel down despite the error.
    EXPECT_FALSE(controller().tunneled());
}

// ---------------------------------------------------------------- access and properties

struct AccessCase {
    const char* name;
    FakeRunner::Mode mode;
    std::function<void(FakeRunner&)> script;
    // No value means that the call brought no answer, which is kept apart from a refusal code such
    // as "2000".
    std::optional<QString> expected;
    std::chrono::milliseconds expectedDuration;
};

TEST_F(ControllerTest, AccessResultByMode)
{
    const std::vector<AccessCase> cases = {
        {"helper grants", Mode::Helper, [](FakeRunner&) {}, QStringLiteral("0"), 0ms},
        {"helper refuses", Mode::Helper, [](FakeRunner& r) { r.setAccessGranted(false); }, QStringLiteral("2000"), 0ms},
        {"no helper session", Mode::Helper, [](FakeRunner& r) { r.setHelperReachable(false); }, QStringLiteral("1000"),
         0ms},
        {"helper silent", Mode::Helper, [](FakeRunner& r) { r.setHelperSilent(true); }, QStringLiteral("3000"),
         std::chrono::milliseconds(FakeRunner::kHelperGuard)},
        {"packet tunnel answers nothing", Mode::PacketTunnel, [](FakeRunner&) {}, std::nullopt, 0ms},
        {"failed call is no answer", Mode::Helper,
         [](FakeRunner& r) { r.queueAnswer("access", FakeRunner::Answer::error("timeout")); }, std::nullopt, 0ms},
    };
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.mode);
        std::vector<double> progress;
        controller().setStartupProgressSink([&progress](double value) { progress.push_back(value); });
        c.script(runner());
        const auto started = m_clock.elapsed();
        run(controller().requestAccess());
        EXPECT_EQ(controller().accessResult(), c.expected);
        EXPECT_EQ(m_clock.elapsed() - started, c.expectedDuration);
        // The startup progress moves from 24 to 25 whatever the outcome, so a refusal or a silent
        // helper does not hold it back.
        EXPECT_EQ(progress, (std::vector<double>{24, 25}));
        m_controller.reset();
        drain();
    }
}

TEST_F(ControllerTest, TunnelPropertiesAreAskedTogetherAndOnlyWhileEmpty)
{
    start(Mode::PacketTunnel);
    const ConnectionController::Dependencies defaults;
    const std::string security = defaults.securityVersionPropertyId.toStdString();
    const std::string sign = defaults.signPropertyId.toStdString();
    runner().setProperty(security, "sv-1");
    runner().setDelay("tunnel_property", 1s);
    // Queued answers are handed out in call order, so this one meets the security version request
    // and the empty one the sign request. Asking in another order would swap them.
    runner().queueAnswer("tunnel_property", Answer::value("sv-1", 1s));
    runner().queueAnswer("tunnel_property", Answer::nothing(1s));
    run(controller().loadTunnelProperties());
    // Both requests leave at 0 ms although each answer takes a second; asked one after the other,
    // the second would be at 1000 ms.
    EXPECT_EQ(timesOf(runner(), "tunnel_property"), (std::vector<std::chrono::milliseconds>{0ms, 0ms}));
    EXPECT_EQ(controller().securityVersionProperty(), QStringLiteral("sv-1"));
    EXPECT_EQ(controller().signProperty(), QString()) << "no answer keeps the old value";

    // Forgets the first two requests, so the count below covers the second load alone.
    runner().clearCalls();
    runner().setProperty(sign, "sg-1");
    run(controller().loadTunnelProperties());
    ASSERT_EQ(runner().calls().size(), 1U) << "a filled property is not asked again";
    EXPECT_EQ(runner().calls()[0].arguments, EncodableValue(engine::EncodableMap{{"key", sign}}));
    EXPECT_EQ(controller().signProperty(), QStringLiteral("sg-1"));
}

// ---------------------------------------------------------------- the runner's call

TEST_F(ControllerTest, HelperUnavailableMarksTheTunnelDownWhateverTheAppWasDoing)
{
    start(Mode::Helper);
    controller().listenToNative();
    bringUp();
    // Raised by hand so that the fall to 0 can be seen.
    controller().setConnectedLevel(1);
    const engine::MethodEnvelope answer = run(runner().callApp("vpn_helper_unavailable"));
    EXPECT_EQ(answer, engine::MethodEnvelope::success({}));
    EXPECT_FALSE(controller().tunneled());
    EXPECT_EQ(controller().connectedLevel(), 0);
    // Going down and losing the verified level are reported in one notice, not two.
    EXPECT_EQ(m_changes, 1);

    // Any other call is ignored and answered with nothing.
    EXPECT_EQ(run(runner().callApp("something_else", EncodableValue("x"))), engine::MethodEnvelope::success({}));
    EXPECT_EQ(m_changes, 1);
}

// The handler exists only after listenToNative(). Until then the runner is told that the call is
// not implemented, and the controller goes on believing that the tunnel is up.
TEST_F(ControllerTest, WithoutTheHandlerTheRunnersCallIsNotServed)
{
    start(Mode::Helper);
    bringUp();
    EXPECT_EQ(run(runner().callApp("vpn_helper_unavailable")).kind, engine::MethodEnvelope::Kind::NotImplemented);
    EXPECT_TRUE(controller().tunneled());
}

} // namespace
} // namespace velmor::app
