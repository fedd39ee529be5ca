// The region choice on virtual time, on the app's router, with a scripted speed test: the
// buckets and the ISP penalty, the one-second picker, the endings (chosen, no server,
// cancelled), the tunnel switched off and on around the choice, the refusals by class and
// without a session, and the silent run that yields to the user's own choice.
#include "tests/account/account_harness.h"
#include "tests/connection/node_harness.h"
#include "tests/connection/scripted_speed_test.h"
#include "tests/shell/shell_test_support.h"

#include "app/connection/model/location_dialogs.h"
#include "app/connection/model/node_catalog.h"
#include "app/connection/model/region_choice.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/storage/storage_failures.h"
#include "app/foundation/text/placeholders.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/shell/router/open_route.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/progress_dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

Node choiceNode(const std::string& id, const std::optional<QStringList>& isps = std::nullopt)
{
    Node node;
    node.type = QStringLiteral("free");
    node.id = QString::fromStdString(id);
    node.name = QStringLiteral("node ") + *node.id;
    node.host = *node.id + QStringLiteral(".nodes.test");
    node.ip = QStringLiteral("10.0.0.") + *node.id;
    node.port = QStringLiteral("443");
    node.region = QStringLiteral("jp");
    node.ispList = isps;
    return node;
}

// Every test starts on the root page with a fresh catalogue whose speed test is scripted. The
// usual pattern is to fill m_scripts, call choose(), move the virtual clock with advance() or
// selectionTime(), then read the selection and the open dialogs.
class NodeChoiceTest : public AppRouterTest {
protected:
    NodeChoiceTest()
    {
        // The seams and the remote configuration outlive a single fixture, so they are reset here
        // as well as in the destructor; a test then does not depend on what ran before it.
        resetNodeSeams();
        RemoteConfig::resetForTesting();
        h.start();
        translateByKey();
        openGate();
        router().go(QStringLiteral("/"));
        settle();
        makeCatalog();
    }

    ~NodeChoiceTest() override
    {
        // Moving the clock well past the scripted answers and waits lets pending runs end while
        // the catalogue still exists.
        m_clock.advance(20s);
        settle();
        // The catalogue has to go here, in the destructor's body. It holds the routine of
        // m_speedTest, which is declared after it and would otherwise be destroyed before it.
        catalog.reset();
        h.drain();
        resetNodeSeams();
        RemoteConfig::resetForTesting();
    }

    // Makes each text show its key, so the tests compare keys such as "[region_no_server]" and not
    // wording. The filled text gets the user_type argument appended, because a bare key has no
    // placeholder in which the argument could be seen.
    static void translateByKey()
    {
        ShellSeams& seams = shellSeams();
        seams.translate = [](const QString& key, const std::optional<QString>&) { return QStringLiteral("[%1]").arg(key); };
        seams.translateFirst = [](const QStringList& keys) { return QStringLiteral("[%1]").arg(keys.value(0)); };
        seams.fillPlaceholders = [](const QString& text, const PlaceholderValues& args) {
            return fillPlaceholders(text, {}, args) + QStringLiteral(" {user_type=%1}").arg(args.value(QStringLiteral("user_type")));
        };
    }

    // Expects a started harness, since the dependencies are taken from it. A test that restarts
    // the harness calls this again, and the hooks are installed after the assignment so that they
    // refer to the new catalogue.
    void makeCatalog()
    {
        NodeCatalog::Dependencies dependencies = harnessCatalogDependencies(h);
        // Replaces the harness's speed test for region choices; the answers, their times and the
        // record of what was tested then come from m_speedTest.
        dependencies.choiceSpeedTest = m_speedTest.routine();
        catalog = std::make_unique<NodeCatalog>(std::move(dependencies));
        installNodeHooks(*catalog);
        installNodeChoiceHooks(*catalog);
        h.drain();
    }

    // The ISP keyword of the user's network, as the controller restores it at start.
    void userIsp(const QString& keyword)
    {
        // The entry is stamped with the current virtual time, so it has no age when the controller
        // reads it. The keyword goes into the JSON text unescaped and must therefore be a plain
        // word.
        const QString cache = QStringLiteral(R"({"198.51.100.23": {"isp": "Rhein Net", "isp_keyword": "%1", "isp_at": %2}})")
                                  .arg(keyword)
                                  .arg(m_clock.nowMs());
        // The cache has to be in the preferences before the restart below, because the controller
        // reads it only while starting.
        h.run(h.m_preferences->setString(QStringLiteral("ip_meta_cache"), cache));
        catalog.reset();
        h.start();
        makeCatalog();
        // A failed ASSERT in a helper leaves only the helper: the test is marked as failed but its
        // body goes on.
        ASSERT_EQ(h.connection().effectiveIspKeyword(), keyword);
    }

    // Starts an interactive choice from the current page.
    void choose(const QString& type, NodeList nodes, const QString& region = QStringLiteral("jp"))
    {
        // One flag serves every run, so it tells about the latest choose() only as long as an
        // earlier run does not end in between.
        m_finished = false;
        spawn(catalog->chooseRegion(type, region, std::move(nodes), pageContext()), catalog.get(),
              [this] { m_finished = true; });
        // Runs what is ready without moving the clock. When choose() returns, the speed tests of
        // an accepted choice have started at the same virtual instant at which it was called.
        settle();
    }

    // Moves in steps of at most 50 ms and settles around each one, so that a coroutine woken by
    // one step can set its next timer before the clock moves on. A single large jump would make
    // chained waits start too late. A zero duration does nothing, not even settle.
    void advance(std::chrono::milliseconds duration)
    {
        const auto end = m_clock.elapsed() + duration;
        while (m_clock.elapsed() < end) {
            settle();
            // The last step is cut to what is left: 130 ms is walked as 50, 50 and 30, so the
            // clock stops exactly at the end.
            m_clock.advance(std::min<std::chrono::milliseconds>(50ms, end - m_clock.elapsed()));
            settle();
        }
    }

    // Advances until the catalogue selects another node than now; the elapsed time when
    // it came.
    std::optional<std::chrono::milliseconds> selectionTime(std::chrono::milliseconds bound = 10s)
    {
        // The comparison is with the id at the time of the call. Picking the same node again goes
        // unnoticed, which is why tests that repeat a choice clear the selection first.
        const QString before = selectedId();
        const auto end = m_clock.elapsed() + bound;
        while (m_clock.elapsed() < end) {
            // A selection that was merely cleared does not count. The result is the clock's
            // absolute reading, not the time since the call, and it is seen in steps of 50 ms.
            if (catalog->hasSelection() && selectedId() != before)
                return m_clock.elapsed();
            advance(50ms);
        }
        return std::nullopt;
    }

    // An empty string stands both for no selection and for a selected node without an id.
    [[nodiscard]] QString selectedId() const
    {
        return catalog->hasSelection() ? catalog->selection()->selected->id.value_or(QString()) : QString();
    }

    // Progress dialogs are message dialogs too, so the first cast accepts both kinds and the
    // second tells them apart. With progress set, only progress dialogs are returned, otherwise
    // only the others. The pointers belong to the navigator's entries and should be used before
    // the dialogs close.
    [[nodiscard]] std::vector<MessageDialogState*> dialogs(bool progress) const
    {
        std::vector<MessageDialogState*> found;
        for (const auto& entry : m_router->rootNavigator()->entries()) {
            auto* state = entry->kind() == RouteKind::Dialog ? qobject_cast<MessageDialogState*>(entry->pageState()) : nullptr;
            if (state && (qobject_cast<ProgressDialogViewState*>(state) != nullptr) == progress)
                found.push_back(state);
        }
        return found;
    }
    // Progress dialogs are left out, so an empty list means that no ending, refusal or error is on
    // screen, even while a choice is still running.
    [[nodiscard]] QStringList dialogTitles() const
    {
        QStringList titles;
        for (const MessageDialogState* dialog : dialogs(false))
            titles << dialog->title();
        return titles;
    }

    // Status queries and prints are dropped because they may fall between the switching commands;
    // what remains shows the order of "off" and "on".
    [[nodiscard]] std::vector<std::string> runnerCommands() const
    {
        std::vector<std::string> methods = h.m_runner->methods();
        std::erase_if(methods, [](const std::string& m) { return m == "get_status" || m == "print"; });
        return methods;
    }

    // Declared before the catalogue, which is built from its parts, so that it is destroyed after
    // it.
    AccountHarness h{m_clock};
    std::unique_ptr<NodeCatalog> catalog;
    ScriptedSpeedTest m_speedTest;
    // These three are references into m_speedTest and have to stay declared after it.
    std::map<QString, NodeScript>& m_scripts = m_speedTest.scripts;
    QStringList& m_tested = m_speedTest.tested;
    std::vector<std::chrono::milliseconds>& m_testStarts = m_speedTest.starts;
    // Set when the coroutine spawned by choose() has returned, which is checked apart from
    // choosing().
    bool m_finished = false;
};

TEST(RegionPermission, TypesByClassAdminAndSession)
{
    struct Case {
        const char* type;
        bool session;
        const char* access;
        bool admin;
        RegionRefusal refusal;
    };
    // A session is needed for everything but the free types, and the access type then decides. A
    // type that is neither free, regular nor vip is refused without a session yet open to any
    // signed-in user. An admin is refused nothing, even without a session.
    const Case cases[] = {
        {"free", false, "", false, RegionRefusal::None},
        {"free_signup", false, "", false, RegionRefusal::None},
        {"regular", false, "", false, RegionRefusal::Vip},
        // Without a session even the top class is refused with the lower one's dialog.
        {"vip", false, "", false, RegionRefusal::Vip},
        {"other", false, "", false, RegionRefusal::Vip},
        {"regular", true, "free", false, RegionRefusal::Vip},
        // An access type that is missing counts as "free".
        {"regular", true, "", false, RegionRefusal::Vip},
        {"regular", true, "regular", false, RegionRefusal::None},
        {"regular", true, "vip", false, RegionRefusal::None},
        {"vip", true, "regular", false, RegionRefusal::Svip},
        {"vip", true, "free", false, RegionRefusal::Svip},
        {"vip", true, "vip", false, RegionRefusal::None},
        {"other", true, "free", false, RegionRefusal::None},
        {"vip", true, "free", true, RegionRefusal::None},
        {"regular", false, "", true, RegionRefusal::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(regionRefusalFor(QString::fromUtf8(c.type), c.session, QString::fromUtf8(c.access), c.admin), c.refusal)
            << c.type << " session=" << c.session << " access=" << c.access << " admin=" << c.admin;
}

TEST(RegionPermission, TheMismatchPenaltyIsTheConfiguredIntegerElse2000)
{
    // The first expectation needs an empty configuration, in which the key is missing altogether;
    // the cases below cover a key that is present.
    RemoteConfig::resetForTesting();
    EXPECT_EQ(ispMismatchPenaltyMs(), 2000);
    // "0" is a valid setting that turns the penalty off and must not be taken for a missing one.
    // "2.5" is not cut to 2: text that is not a whole number gives the default.
    const std::pair<const char*, int> cases[] = {{"350", 350}, {"0", 0}, {"2.5", 2000}, {"soon", 2000}, {"", 2000}};
    for (const auto& [text, penalty] : cases) {
        RemoteConfig::setConfigMap(Json{{"config", {{"isp_mismatch_delay", text}}}});
        EXPECT_EQ(ispMismatchPenaltyMs(), penalty) << text;
    }
    RemoteConfig::resetForTesting();
}

TEST(NodeIsp, MatchesOnlyAnExactEntryOfItsList)
{
    // The position in the list does not matter, but case and length do: "Rhein" and "rhe" both
    // miss "rhein". The last check below makes sure that an unknown keyword does not match a node
    // without a list.
    EXPECT_TRUE(choiceNode("1", QStringList{"rhein", "nord"}).matchesIsp(QStringLiteral("nord")));
    EXPECT_FALSE(choiceNode("1", QStringList{"rhein"}).matchesIsp(QStringLiteral("Rhein")));
    EXPECT_FALSE(choiceNode("1", QStringList{"rhein"}).matchesIsp(QStringLiteral("rhe")));
    EXPECT_FALSE(choiceNode("1").matchesIsp(QStringLiteral("rhein")));
    EXPECT_FALSE(choiceNode("1").matchesIsp(QString()));
}

TEST_F(NodeChoiceTest, AnEmptyRegionEndsWithNoServerAfterOneTick)
{
    // Gives the choice a selection to lose; without it, the checks at the end that nothing is
    // selected or stored would prove nothing.
    ASSERT_TRUE(h.run(catalog->selectNode(QStringLiteral("free"), QStringLiteral("us"), choiceNode("9"))));
    choose(QStringLiteral("free"), {});
    // Although there is nothing to test, the choice does not end at once: the progress dialog
    // stays up until the first tick.
    EXPECT_TRUE(catalog->choosing());
    ASSERT_EQ(dialogs(true).size(), 1U);
    EXPECT_EQ(dialogs(true)[0]->messageLines(), QStringList{QStringLiteral("[region_select]")});
    EXPECT_EQ(dialogs(true)[0]->buttonLabel(), QStringLiteral("[cancel_node_test]"));

    // 900 ms stops short of the tick at 1000 ms, and the next 200 ms cross it.
    advance(900ms);
    EXPECT_TRUE(dialogTitles().isEmpty());
    advance(200ms);
    EXPECT_EQ(dialogTitles(), QStringList{QStringLiteral("[region_no_server]")});
    EXPECT_TRUE(dialogs(true).empty());
    EXPECT_FALSE(catalog->choosing());
    EXPECT_FALSE(catalog->hasSelection());
    // Memory and store are checked separately, since a selection left in the store could come back
    // after a restart.
    EXPECT_FALSE(h.run(h.m_secure->readJson(QString::fromUtf8(NodeCatalog::kSelectionKey))).has_value());
    advance(2s);
    EXPECT_TRUE(m_finished);
}

TEST_F(NodeChoiceTest, EveryFailedTestEndsWithNoServerAtTheFirstTickAfterTheLast)
{
    // A script gives the time until the answer, then whether the test succeeds (it does when left
    // out), then a delay in milliseconds that the node asks for.
    m_scripts[QStringLiteral("1")] = {300ms, false};
    m_scripts[QStringLiteral("2")] = {1400ms, false};
    choose(QStringLiteral("free"), {choiceNode("1"), choiceNode("2")});
    // The tick at 1000 ms has passed with node 1 failed and node 2 still running, so it is too
    // early for a verdict. Node 2 fails at 1400 ms and the tick at 2000 ms ends the choice, which
    // the next step, up to 2100 ms, takes in.
    advance(1100ms);
    EXPECT_TRUE(dialogTitles().isEmpty());
    EXPECT_TRUE(catalog->choosing());
    advance(1000ms);
    EXPECT_EQ(dialogTitles(), QStringList{QStringLiteral("[region_no_server]")});
    EXPECT_FALSE(catalog->choosing());
}

// The picker ticks every second while tests still run; once every test has ended and no
// node is on its way into a bucket, the buckets can no longer change and the pick comes at
// once.
TEST_F(NodeChoiceTest, AllNodesAreTestedAtOnceAndThePickComesAtTheTickOrOnceEveryTestEnded)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds lastAnswer;
        std::chrono::milliseconds picked;
        QStringList candidates;
    };
    // Nodes in the same bucket are equals and the test leaves open which one wins, so it names
    // candidates. In the second case node 3 answers only at 1500 ms, after the tick at 1000 ms,
    // and so cannot be picked.
    const Case cases[] = {
        {"every test ended before the first tick", 300ms, 300ms, {"1", "2", "3"}},
        {"a test still runs at the first tick", 1500ms, 1000ms, {"1", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second round may pick the same id as the first; without clearing, selectionTime()
        // would not see it.
        catalog->setSelection(std::nullopt);
        m_tested.clear();
        m_testStarts.clear();
        // The clock runs on from case to case, so times are measured from here.
        const auto start = m_clock.elapsed();
        m_scripts[QStringLiteral("1")] = {200ms};
        m_scripts[QStringLiteral("2")] = {200ms};
        m_scripts[QStringLiteral("3")] = {c.lastAnswer};
        choose(QStringLiteral("free"), {choiceNode("1"), choiceNode("2"), choiceNode("3")});
        EXPECT_EQ(m_tested, (QStringList{"1", "2", "3"}));
        // Three equal start times show that the tests run side by side; one after another, the
        // second could start only 200 ms later.
        EXPECT_EQ(m_testStarts, (std::vector<std::chrono::milliseconds>(3, start)));

        const auto picked = selectionTime();
        ASSERT_TRUE(picked);
        EXPECT_EQ(*picked - start, c.picked);
        EXPECT_TRUE(c.candidates.contains(selectedId())) << selectedId().toStdString();
        EXPECT_EQ(catalog->selection()->type, QStringLiteral("free"));
        EXPECT_EQ(catalog->selection()->region, QStringLiteral("jp"));
        EXPECT_FALSE(catalog->choosing());
        EXPECT_TRUE(dialogs(true).empty());
        EXPECT_TRUE(dialogTitles().isEmpty());
        // No ISP keyword is known: no penalty for anyone.
        EXPECT_FALSE(catalog->selection()->selected->mismatchPenaltyMs);
        // Gives the run and any speed test still going time to end before the next case clears the
        // records and replaces the scripts.
        advance(8s);
        EXPECT_TRUE(m_finished);
    }
}

// A session's first choice may come while the public IP is still being found. The tests
// start at once; where a node of the region lists the ISPs it serves, their answers wait a
// bounded time for the ISP before they join buckets; without such a node the ISP cannot
// change the order and nothing waits for it.
TEST_F(NodeChoiceTest, AnIspStillBeingFoundHoldsTheFirstChoiceOnlyWhereANodeListsItsIsps)
{
    // The STUN server's name is resolved only when the test ends: until then the public
    // IP's detection does not end.
    Completer<QList<QHostAddress>> resolution;
    // The hook acts while the harness starts, so it has to be set before start() is called again.
    // The lambda keeps a copy of the completer, and completing the local one at the end of the
    // test resolves the same future.
    h.adjustConnection = [resolution](ConnectionController::Dependencies& connection) {
        ConnectionController::PublicIpServices services;
        services.builtInStunServers = {StunServer{QStringLiteral("stun.unanswered.test"), 3478}};
        connection.publicIpServices = services;
        connection.stunResolver = [resolution](QString) { return resolution.future(); };
    };
    // The fixture's constructor has already started a controller without the hook, so the harness
    // is started again and the catalogue is built anew on it.
    catalog.reset();
    h.start();
    makeCatalog();
    struct Case {
        const char* name;
        std::optional<QStringList> isps;
        std::chrono::milliseconds picked;
    };
    // Both nodes answer at 200 ms. Without a list that is also the time of the pick; with one, the
    // pick comes when the wait for the ISP runs out. The comparison is exact, so kRegionIspWait
    // has to be a multiple of the 50 ms step and below the 10 s bound of selectionTime().
    const Case cases[] = {
        {"no node lists its ISPs", std::nullopt, 200ms},
        {"a node lists its ISPs", QStringList{"rhein"}, kRegionIspWait},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        catalog->setSelection(std::nullopt);
        m_testStarts.clear();
        const auto start = m_clock.elapsed();
        for (const char* id : {"1", "2"})
            m_scripts[QString::fromUtf8(id)] = {200ms};
        // Only node 1 carries a list in the second case: one such node is enough to hold back the
        // answers of the whole region.
        choose(QStringLiteral("free"), NodeList{choiceNode("1", c.isps), choiceNode("2")});
        // The tests do not wait for the ISP.
        EXPECT_EQ(m_testStarts, (std::vector<std::chrono::milliseconds>(2, start)));
        const auto picked = selectionTime();
        ASSERT_TRUE(picked) << "the choice still waits for the ISP";
        EXPECT_EQ(*picked - start, c.picked);
        advance(8s);
    }
    // Ends the detection with no address, so that nothing is left waiting for the resolver when
    // the fixture is torn down.
    resolution.complete(QList<QHostAddress>{});
}

TEST_F(NodeChoiceTest, ACancelWhileTheIspIsBeingFoundLeavesThePickerUnstarted)
{
    Completer<QList<QHostAddress>> resolution;
    h.adjustConnection = [resolution](ConnectionController::Dependencies& connection) {
        ConnectionController::PublicIpServices services;
        services.builtInStunServers = {StunServer{QStringLiteral("stun.unanswered.test"), 3478}};
        connection.publicIpServices = services;
        connection.stunResolver = [resolution](QString) { return resolution.future(); };
    };
    catalog.reset();
    h.start();
    makeCatalog();
    // The user already has node 9, so a pick made after the cancel would show as a changed id.
    ASSERT_TRUE(h.run(catalog->selectNode(QStringLiteral("free"), QStringLiteral("us"), choiceNode("9"))));
    m_scripts[QStringLiteral("1")] = {200ms};
    choose(QStringLiteral("free"), {choiceNode("1", QStringList{"rhein"})});
    // Node 1 answered at 200 ms and is now held back by the wait for the ISP, so the cancel
    // arrives with a usable answer at hand.
    advance(500ms);
    ASSERT_EQ(dialogs(true).size(), 1U);
    // The main button of the progress dialog is its cancel button.
    dialogs(true)[0]->pressMain();
    settle();
    EXPECT_FALSE(catalog->choosing());
    // The ISP wait ends at its bound; the node that answered is not picked after all.
    advance(kRegionIspWait + 3s);
    EXPECT_EQ(selectedId(), QStringLiteral("9"));
    EXPECT_TRUE(dialogTitles().isEmpty());
    resolution.complete(QList<QHostAddress>{});
}

TEST_F(NodeChoiceTest, ANodeOfAnotherIspWaitsThePenaltySoTheMatchingOneIsPicked)
{
    userIsp(QStringLiteral("rhein"));
    // The other ISP's node answers first; the matching one only after the first tick.
    m_scripts[QStringLiteral("1")] = {100ms};
    m_scripts[QStringLiteral("2")] = {1500ms};
    // With the default penalty node 1 joins at 100 + 2000 = 2100 ms. Node 2 answers at 1500 ms
    // without a penalty and is taken by the tick at 2000 ms, just before node 1 would join.
    const NodeList nodes{choiceNode("1", QStringList{"nord"}), choiceNode("2", QStringList{"rhein"})};
    {
        catalog->setSelection(std::nullopt);
        choose(QStringLiteral("free"), nodes);
        advance(1100ms);
        // Node 1 is still on its way into its bucket (until 2100 ms): nothing picked, no
        // "no server" either.
        EXPECT_FALSE(catalog->hasSelection());
        EXPECT_TRUE(catalog->choosing());
        const auto picked = selectionTime();
        ASSERT_TRUE(picked);
        // Compared without subtracting a start time: this holds because nothing before choose()
        // has moved the clock. Any advance added above would shift the expected value. The tests
        // below rely on the same thing.
        EXPECT_EQ(*picked, 2000ms);
        EXPECT_EQ(selectedId(), QStringLiteral("2"));
        EXPECT_FALSE(catalog->selection()->selected->mismatchPenaltyMs);
    }
}

TEST_F(NodeChoiceTest, ThePenaltyIsTheConfiguredOneAndRecordedOnTheNode)
{
    userIsp(QStringLiteral("rhein"));
    RemoteConfig::setConfigMap(Json{{"config", {{"isp_mismatch_delay", "2500"}}}});
    m_scripts[QStringLiteral("1")] = {100ms};
    // Node 2 matches the ISP but fails its test. That it is in the region is enough for node 1,
    // which lists no ISPs, to be held back.
    m_scripts[QStringLiteral("2")] = {100ms, false};
    choose(QStringLiteral("free"), {choiceNode("1"), choiceNode("2", QStringList{"rhein"})});
    // Node 1 joins bucket 2 at 2600 ms: picked at the tick after that.
    const auto picked = selectionTime();
    ASSERT_TRUE(picked);
    // Joining a bucket late does not bring the pick forward: node 1 joins at 2600 ms and still
    // waits for the tick at 3000 ms.
    EXPECT_EQ(*picked, 3000ms);
    EXPECT_EQ(selectedId(), QStringLiteral("1"));
    EXPECT_EQ(catalog->selection()->selected->mismatchPenaltyMs, 2500);
}

TEST_F(NodeChoiceTest, WithoutAnyMatchingNodeZeroDelayNodesJoinAtOnce)
{
    userIsp(QStringLiteral("rhein"));
    m_scripts[QStringLiteral("1")] = {100ms};
    m_scripts[QStringLiteral("2")] = {100ms, false};
    // The keyword is known, but no node of the region lists it. A penalty would then hold everyone
    // back without favouring anyone, so none is applied.
    choose(QStringLiteral("free"), {choiceNode("1", QStringList{"nord"}), choiceNode("2")});
    const auto picked = selectionTime();
    ASSERT_TRUE(picked);
    // Both tests have ended at 100 ms and node 1 waits for nothing.
    EXPECT_EQ(*picked, 100ms);
    EXPECT_EQ(selectedId(), QStringLiteral("1"));
    EXPECT_FALSE(catalog->selection()->selected->mismatchPenaltyMs);
}

TEST_F(NodeChoiceTest, ANodeAskingForADelayKeepsTheRunWaitingUntilItJoined)
{
    userIsp(QStringLiteral("rhein"));
    // Answers at 800 ms with delay 300: joins bucket 3 at 1100 ms, after the first tick at
    // which every test has already ended.
    m_scripts[QStringLiteral("1")] = {800ms, true, 300};
    choose(QStringLiteral("free"), {choiceNode("1", QStringList{"rhein"})});
    // Stops between the tick at 1000 ms and the joining at 1100 ms. All tests have ended and the
    // buckets are still empty, which must not be taken for a region without a server.
    advance(1050ms);
    EXPECT_TRUE(dialogTitles().isEmpty());
    EXPECT_TRUE(catalog->choosing());
    const auto picked = selectionTime();
    ASSERT_TRUE(picked);
    // Node 1 is in its bucket from 1100 ms on, and the next tick after that picks it.
    EXPECT_EQ(*picked, 2000ms);
    EXPECT_EQ(selectedId(), QStringLiteral("1"));
    EXPECT_TRUE(dialogTitles().isEmpty());
}

TEST_F(NodeChoiceTest, TheBestBucketWinsOverAnEarlierAnswer)
{
    userIsp(QStringLiteral("rhein"));
    // With the penalty at zero, node 1 is held back only by the delay it asks for itself.
    RemoteConfig::setConfigMap(Json{{"config", {{"isp_mismatch_delay", "0"}}}});
    // Node 1 asks for a delay (bucket 4 at 200 ms); node 2 serves the ISP without one
    // (bucket 1 at 600 ms): the tick at 1 s takes bucket 1.
    m_scripts[QStringLiteral("1")] = {100ms, true, 100};
    m_scripts[QStringLiteral("2")] = {600ms};
    choose(QStringLiteral("free"), {choiceNode("1"), choiceNode("2", QStringList{"rhein"})});
    // The time is not checked here, only that a pick came; the winner is what matters.
    ASSERT_TRUE(selectionTime());
    EXPECT_EQ(selectedId(), QStringLiteral("2"));
}

TEST_F(NodeChoiceTest, CancellingEndsTheChoiceAtOnceAndLeavesTheSelection)
{
    ASSERT_TRUE(h.run(catalog->selectNode(QStringLiteral("free"), QStringLiteral("us"), choiceNode("9"))));
    h.bringTunnelUp();
    m_scripts[QStringLiteral("1")] = {1500ms};
    choose(QStringLiteral("free"), {choiceNode("1")});
    advance(500ms);
    // The choice has switched the tunnel off for the tests by now, so the same check after the
    // cancel shows that it is left down, not that it was never up.
    EXPECT_FALSE(h.connection().tunneled());
    ASSERT_EQ(dialogs(true).size(), 1U);
    dialogs(true)[0]->pressMain();
    settle();
    EXPECT_FALSE(catalog->choosing());
    // Runs past 1500 ms, when the abandoned test answers; its answer must change neither the
    // selection nor the dialogs.
    advance(3s);
    EXPECT_EQ(selectedId(), QStringLiteral("9"));
    EXPECT_FALSE(h.connection().tunneled());
    EXPECT_TRUE(dialogTitles().isEmpty());
    // The tests left running finish unobserved; the user may choose again.
    choose(QStringLiteral("free"), {choiceNode("1")});
    EXPECT_TRUE(catalog->choosing());
}

TEST_F(NodeChoiceTest, ATunnelThatWasUpGoesOffForTheTestsAndComesBackWithTheNewNode)
{
    h.signIn(AccountReply{});
    // Scripts the answer to the status request that goes out once the tunnel is back up.
    h.m_service.reply(kStatusPath, AccountReply{}.envelope());
    ASSERT_TRUE(h.run(catalog->selectNode(QStringLiteral("free"), QStringLiteral("us"), choiceNode("9"))));
    h.bringTunnelUp();
    m_scripts[QStringLiteral("1")] = {200ms};
    choose(QStringLiteral("free"), {choiceNode("1")});
    // The tunnel is off before the first test starts.
    ASSERT_EQ(m_testStarts.size(), 1U);
    EXPECT_EQ(runnerCommands().front(), "off");
    EXPECT_FALSE(h.connection().tunneled());

    ASSERT_TRUE(selectionTime());
    // The selection is made before the tunnel is switched on again, so the connection gets a
    // little more time before it is checked.
    advance(200ms);
    EXPECT_EQ(selectedId(), QStringLiteral("1"));
    EXPECT_TRUE(h.connection().tunneled());
    EXPECT_TRUE(h.connection().isVerified());
    const std::vector<std::string> commands = runnerCommands();
    ASSERT_GE(commands.size(), 3U);
    EXPECT_EQ(commands.back(), "on");
    // The status refresh that goes with a connection names the node.
    const auto refreshes = h.m_service.requestsTo(kStatusPath);
    ASSERT_FALSE(refreshes.empty());
    // The value is the node's name and its type joined by a bar. The last request is read because
    // an earlier one may still name node 9.
    EXPECT_EQ(refreshes.back().body.value("node", ""), "node 1|free");
}

TEST_F(NodeChoiceTest, AChosenRegionLeavesThePageItWasChosenFrom)
{
    // Opened before choose(), which takes its page context at the moment of the call, so the
    // choice belongs to this page and not to the root.
    openRoute(QStringLiteral("nodes"), pageContext());
    settle();
    const auto nodesPage = router().currentPage();
    ASSERT_TRUE(nodesPage);
    ASSERT_EQ(pageName(*nodesPage), QStringLiteral("nodes"));
    m_scripts[QStringLiteral("1")] = {200ms};
    choose(QStringLiteral("free"), {choiceNode("1")});
    ASSERT_TRUE(selectionTime());
    advance(100ms);
    EXPECT_TRUE(dialogs(true).empty());
    EXPECT_NE(router().currentPage(), nodesPage);
}

TEST_F(NodeChoiceTest, RefusedTypesShowTheirDialogAndItsAnswerOpensTheStoreOrTheSharePage)
{
    struct Case {
        const char* name;
        std::optional<QString> access;
        const char* type;
        const char* prefix;
        bool share;
        const char* page;
        const char* extraType;
    };
    // An access of nullopt means that the case does not sign in. In the last case the store is
    // opened with the type "vip"; in the others the page gets no extra value.
    const Case cases[] = {
        {"a free user picks a regular region", QStringLiteral("free"), "regular", "vip_location_not_allowed", false,
         "store", nullptr},
        {"its share button", QStringLiteral("free"), "regular", "vip_location_not_allowed", true, "share", nullptr},
        {"no session picks a vip region", std::nullopt, "vip", "vip_location_not_allowed", false, "store", nullptr},
        {"a regular user picks a vip region", QStringLiteral("regular"), "vip", "svip_location_not_allowed", false,
         "store", "vip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts the harness again, and the third one counts on this leaving no session
        // from the cases before it.
        h.start();
        if (c.access) {
            AccountReply reply;
            reply.type = *c.access;
            h.signIn(reply);
        }
        makeCatalog();
        router().go(QStringLiteral("/"));
        settle();
        m_tested.clear();
        choose(QString::fromUtf8(c.type), {choiceNode("1")});
        // The refusal comes before any work: there is no progress dialog to close and no node has
        // been tested.
        EXPECT_FALSE(catalog->choosing());
        EXPECT_TRUE(dialogs(true).empty());
        EXPECT_TRUE(m_tested.isEmpty());
        const std::vector<MessageDialogState*> shown = dialogs(false);
        ASSERT_EQ(shown.size(), 1U);
        const QString prefix = QString::fromUtf8(c.prefix);
        EXPECT_EQ(shown[0]->title(), QStringLiteral("[%1_title]").arg(prefix));
        // The user type is itself a translated key, hence the inner brackets: a regular user gives
        // "[svip_location_not_allowed_msg] {user_type=[regular_user]}". Without a session the text
        // names a free user.
        EXPECT_EQ(shown[0]->messageLines(),
                  QStringList{QStringLiteral("[%1_msg] {user_type=[%2_user]}").arg(prefix, c.access.value_or("free"))});
        EXPECT_EQ(shown[0]->buttonLabel(), QStringLiteral("[%1_button]").arg(prefix));
        EXPECT_EQ(shown[0]->titleColor(), QColor::fromRgba(0xFFFBC02Du));
        EXPECT_EQ(shown[0]->extraButton().value(QStringLiteral("properties")).toMap().value(QStringLiteral("text")),
                  QStringLiteral("[share_and_earn]"));
        // Closing the dialog with the result "share" stands for its extra button, while the main
        // button leads to the store.
        if (c.share)
            shown[0]->closeWith(QStringLiteral("share"));
        else
            shown[0]->pressMain();
        settle();
        const auto page = router().currentPage();
        ASSERT_TRUE(page);
        EXPECT_EQ(pageName(*page), QString::fromUtf8(c.page));
        const RouteValue& extra = page->state().extra;
        if (c.extraType)
            EXPECT_EQ(extra, RouteValue(RouteMap{{QStringLiteral("type"), RouteValue(c.extraType)}}));
        else
            EXPECT_EQ(extra, RouteValue());
    }
}

TEST_F(NodeChoiceTest, ARefusedSilentRunShowsNothing)
{
    // The last argument makes the run silent. The clock is not moved, since a refusal comes before
    // anything that takes time.
    spawn(catalog->chooseRegion(QStringLiteral("vip"), QStringLiteral("jp"), {choiceNode("1")}, pageContext(), true));
    settle();
    EXPECT_TRUE(dialogs(false).empty());
    EXPECT_FALSE(catalog->silentChoosing());
    EXPECT_TRUE(m_tested.isEmpty());
}

TEST_F(NodeChoiceTest, ASilentRunYieldsToAChoiceOfTheUser)
{
    configSeams().hasViewContext = [] { return true; };
    ASSERT_TRUE(nodeSeams().chooseRegionSilently);
    ASSERT_TRUE(h.run(catalog->selectNode(QStringLiteral("free"), QStringLiteral("us"), choiceNode("9"))));
    m_scripts[QStringLiteral("1")] = {1500ms};
    m_scripts[QStringLiteral("2")] = {1500ms};
    bool silentDone = false;
    spawn(nodeSeams().chooseRegionSilently(QStringLiteral("free"), QStringLiteral("jp"), {choiceNode("1")}),
          catalog.get(), [&silentDone] { silentDone = true; });
    settle();
    // The old selection is set aside while the silent run looks.
    EXPECT_TRUE(catalog->silentChoosing());
    EXPECT_FALSE(catalog->hasSelection());
    EXPECT_TRUE(dialogs(true).empty());

    QStringList selected;
    // An id is noted only when it differs from the last one. On an empty list value(-1) gives an
    // empty string, so notices that arrive while nothing is selected yet add no entry. Once "9" is
    // noted, a later gap would add an empty one, so the expected list also shows that node 9
    // stayed until node 2 replaced it.
    QObject::connect(catalog.get(), &NodeCatalog::changed, [this, &selected] {
        if (selected.value(selected.size() - 1) != selectedId())
            selected << selectedId();
    });
    advance(500ms);
    // The user's run starts at 500 ms, so node 2 answers at 2000 ms, while node 1 of the silent
    // run answers at 1500 ms. Taking whichever came first would select node 1.
    choose(QStringLiteral("free"), {choiceNode("2")}, QStringLiteral("kr"));
    EXPECT_TRUE(catalog->choosing());
    EXPECT_FALSE(catalog->silentChoosing());
    advance(8s);
    EXPECT_TRUE(silentDone);
    // Node 1 answered as early as node 2, yet only the user's choice selects: the silent
    // run gave up at its next pick and put the old selection back until then.
    EXPECT_EQ(selected, (QStringList{"9", "2"}));
    // The silent run was looking in "jp", so "kr" confirms which run made the selection.
    EXPECT_EQ(catalog->selection()->region, QStringLiteral("kr"));
}

TEST_F(NodeChoiceTest, ASilentRunThatFindsNothingPutsTheOldSelectionBack)
{
    // Once a host has answered, the no-server ending clears the stored selection too: the
    // selection put back is stored again, so that a restart finds what the card shows.
    configSeams().hasViewContext = [] { return true; };
    for (const bool hostAnswered : {false, true}) {
        SCOPED_TRACE(hostAnswered ? "a host has answered" : "no host has answered");
        // The flag is global state, which is why it is set for each case and switched back after
        // the loop.
        ApiHosts::setHostAnswered(hostAnswered);
        ASSERT_TRUE(h.run(catalog->selectNode(QStringLiteral("free"), QStringLiteral("us"), choiceNode("9"))));
        // The only node fails, so the silent run reaches the no-server ending; where the user
        // would get a dialog, it must stay quiet.
        m_scripts[QStringLiteral("1")] = {200ms, false};
        bool silentDone = false;
        spawn(nodeSeams().chooseRegionSilently(QStringLiteral("free"), QStringLiteral("jp"), {choiceNode("1")}),
              catalog.get(), [&silentDone] { silentDone = true; });
        advance(10s);
        ASSERT_TRUE(silentDone);
        EXPECT_TRUE(dialogTitles().isEmpty());
        EXPECT_FALSE(catalog->silentChoosing());
        EXPECT_EQ(selectedId(), QStringLiteral("9"));
        // Read from the store itself, because the catalogue's copy in memory could be right while
        // the stored one is gone.
        const std::optional<Json> stored = h.run(h.m_secure->readJson(QString::fromUtf8(NodeCatalog::kSelectionKey)));
        // The fields are read only if this is an object, so a missing selection shows up as "none"
        // in the failure text.
        ASSERT_TRUE(stored && stored->is_object()) << (stored ? stored->dump() : "none");
        EXPECT_EQ(stored->value("region", ""), "us");
        EXPECT_EQ((*stored)["selected"].value("id", ""), "9");
    }
    ApiHosts::setHostAnswered(false);
}

// A full disk: every store write fails. The silent choice's pick stays in force for the run
// (it counted as not chosen, the no-server ending cleared the selection, and the connect
// button said "No location chosen"), and the user hears once that changes cannot be saved.
TEST_F(NodeChoiceTest, WithEveryStoreWriteFailingASilentRunsPickStaysSelectedAndTheUserIsToldOnce)
{
    using Operation = fakes::FakeSecureStorePlugin::Operation;
    configSeams().hasViewContext = [] { return true; };
    ApiHosts::setHostAnswered(true);
    // Selected while the store still works, so node 9 is both stored and in force before the
    // writes begin to fail.
    ASSERT_TRUE(h.run(catalog->selectNode(QStringLiteral("free"), QStringLiteral("us"), choiceNode("9"))));
    // Clears the record of earlier failures before the counter is installed, so that it counts
    // this run's notice alone.
    resetStorageFailures();
    int notices = 0;
    setStorageFailureNotice([&notices] { ++notices; });
    h.m_securePlugin.failAlways(Operation::Write, engine::plugins::SecureStoreError::Platform);
    // Removing fails as well as writing, so a cleared selection cannot reach the store either.
    h.m_securePlugin.failAlways(Operation::Remove, engine::plugins::SecureStoreError::Platform);
    m_scripts[QStringLiteral("1")] = {200ms};
    m_scripts[QStringLiteral("2")] = {300ms};
    bool silentDone = false;
    spawn(nodeSeams().chooseRegionSilently(QStringLiteral("free"), QStringLiteral("jp"), {choiceNode("1"), choiceNode("2")}),
          catalog.get(), [&silentDone] { silentDone = true; });
    advance(10s);
    ASSERT_TRUE(silentDone);
    ASSERT_TRUE(catalog->hasSelection());
    EXPECT_EQ(catalog->selection()->region, QStringLiteral("jp"));
    // Both nodes answer by 300 ms and no ISP is known, so either may win. What counts is that it
    // is one of them and not node 9.
    EXPECT_TRUE(selectedId() == QStringLiteral("1") || selectedId() == QStringLiteral("2")) << selectedId().toStdString();
    EXPECT_TRUE(dialogTitles().isEmpty());
    EXPECT_EQ(notices, 1);

    // The store works again before the fixture is torn down, and the failure record is cleared for
    // the tests that follow.
    h.m_securePlugin.failAlways(Operation::Write, engine::plugins::SecureStoreError::None);
    h.m_securePlugin.failAlways(Operation::Remove, engine::plugins::SecureStoreError::None);
    resetStorageFailures();
    ApiHosts::setHostAnswered(false);
}

TEST_F(NodeChoiceTest, ATunnelTheChoiceLeftDownIsAnnouncedWhenTheChoiceEnds)
{
    // The choice switches the tunnel off without a notice; when it ends without switching
    // it on again (cancelled, or the switch-on refused), the listeners hear it is down.
    struct Case {
        const char* name;
        bool cancel;
    };
    const Case cases[] = {{"cancelled in the progress dialog", true}, {"the switch-on refused", false}};
    h.m_service.reply(kStatusPath, AccountReply{}.envelope());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(h.run(catalog->selectNode(QStringLiteral("free"), QStringLiteral("us"), choiceNode("9"))));
        h.bringTunnelUp();
        // Announces the tunnel as up before the listener is attached; from here on, only what the
        // choice itself causes is recorded.
        emit h.connection().changed();
        // Holds the state read at each notice, as a listener would see it when it looks at the
        // controller.
        std::vector<bool> heard;
        const QMetaObject::Connection listening = QObject::connect(
            &h.connection(), &ConnectionController::changed, [&heard, this] { heard.push_back(h.connection().tunneled()); });
        // The cancel comes at 500 ms, so that case needs a test still running then. The other one
        // has to finish early to get as far as switching the tunnel on.
        m_scripts[QStringLiteral("1")] = {c.cancel ? 1500ms : 200ms};
        // Queued after the tunnel was brought up, so that it answers the switch-on made by the
        // choice, which then counts as refused.
        if (!c.cancel)
            h.runner().queueAnswer("on", FakeRunner::Answer::value(std::string("1000")));
        choose(QStringLiteral("free"), {choiceNode("1")});
        advance(500ms);
        if (c.cancel) {
            ASSERT_EQ(dialogs(true).size(), 1U);
            dialogs(true)[0]->pressMain();
            settle();
        }
        advance(10s);
        // The lambda refers to the vector of this round, so it has to be disconnected before the
        // vector goes out of scope.
        QObject::disconnect(listening);
        EXPECT_FALSE(h.connection().tunneled());
        ASSERT_FALSE(heard.empty()) << "no notice at all";
        // Earlier notices may say anything; the last one decides what the listeners go on
        // believing.
        EXPECT_FALSE(heard.back()) << "the last notice still said up";
        // A dialog left open by one case would still be found by the next. The loop runs over its
        // own list of pointers, and the closing is settled only afterwards.
        for (MessageDialogState* dialog : dialogs(false))
            dialog->pressMain();
        settle();
    }
}

TEST_F(NodeChoiceTest, ASecondTapWhileAChoiceRunsDoesNothing)
{
    m_scripts[QStringLiteral("1")] = {200ms};
    choose(QStringLiteral("free"), {choiceNode("1")});
    choose(QStringLiteral("free"), {choiceNode("2")}, QStringLiteral("kr"));
    // The second choose() cleared the flag and its run has already returned. The first run cannot
    // have set it, because the clock has not moved and its only test needs 200 ms.
    EXPECT_TRUE(m_finished);
    // Node 2 was never tested, and the single progress dialog below belongs to the first choice.
    EXPECT_EQ(m_tested, QStringList{"1"});
    EXPECT_EQ(dialogs(true).size(), 1U);
}

} // namespace
} // namespace velmor::app::testing
