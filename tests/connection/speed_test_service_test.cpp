// The node speed test against the stand-in's node listeners on loopback: TLS verified
// against the test authority for the node's host, the node's answer into the node, and
// every bad peer ending as a failed test within the bound.
#include "app/connection/model/connection_controller.h"
#include "app/connection/model/node_catalog.h"
#include "app/connection/model/region_choice.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/secure_store.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/message_dialog.h"
#include "tests/support/fakes/fake_secure_store.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/telemetry/global_status.h"
#include "app/foundation/telemetry/remote_log_service.h"
#include "app/foundation/transport/api_hosts.h"
#include "standins/service/node_state_listeners.h"
#include "tests/support/run_task.h"
#include "tests/support/virtual_clock.h"
#include "tests/support/service/standin_harness.h"
#include "velmor/engine/engine.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;
using standins::NodeStateScenario;
using Fault = NodeStateScenario::Fault;

// The speed test's bound where a test is about peers that fail within it.
constexpr auto kBound = 400ms;
// The bound elsewhere: far above a loopback handshake on a loaded machine, so that a test
// of an answering node waits on its answer, never on the bound.
constexpr auto kAnswerBound = 5s;

// What one test handed to its callbacks.
struct Outcome {
    bool result = false;
    std::optional<Node> succeeded;
    std::optional<QString> error;
};

class SpeedTestServiceTest : public ::testing::Test {
protected:
    SpeedTestServiceTest()
    {
        ApiHosts::resetForTesting();
        resetNodeSeams();
        (void)test::testAuthority();

        ConnectionController::Dependencies controller;
        controller.messenger = &m_engine.appMessenger();
        controller.preferences = m_preferences;
        controller.globalStatus = &m_status;
        controller.hasPacketTunnel = false;
        controller.remoteLog = [] { return std::shared_ptr<RemoteLogService>(); };
        m_controller = std::make_shared<ConnectionController>(std::move(controller));

        makeCatalog(kAnswerBound);
    }

    ~SpeedTestServiceTest() override
    {
        m_catalog.reset();
        m_controller.reset();
        processPendingEvents();
        resetNodeSeams();
        ApiHosts::resetForTesting();
    }

    // A new catalogue whose speed tests give up after `bound`.
    void makeCatalog(std::chrono::milliseconds bound, std::shared_ptr<SecureStore> secure = nullptr)
    {
        m_catalog.reset();
        NodeCatalog::Dependencies dependencies;
        dependencies.connection = m_controller;
        dependencies.secureStore = std::move(secure);
        dependencies.userModel = [] { return nullptr; };
        dependencies.restoreAtCreation = false;
        dependencies.speedTestTimeout = bound;
        m_catalog = std::make_unique<NodeCatalog>(std::move(dependencies));
    }

    [[nodiscard]] nlohmann::ordered_json fixtureNode(std::size_t index) const
    {
        return m_harness.service().fixture("nodes.json")["nodes"][index];
    }

    // The fixture node `index`, served by a new listener on 127.0.0.1.
    Node servedNode(std::size_t index, NodeStateScenario scenario = {}, int* port = nullptr,
                    const std::optional<nlohmann::ordered_json>& answer = std::nullopt)
    {
        const nlohmann::ordered_json item = fixtureNode(index);
        const int listening = m_nodes.listen(item["host"].get<std::string>(),
                                             answer ? *answer : standins::nodeStateAnswer(item), scenario);
        if (port)
            *port = listening;
        Node node = Node::fromJson(item);
        node.ip = QStringLiteral("127.0.0.1");
        node.port = QString::number(listening);
        return node;
    }

    // velmor-service --nodes as a child process, serving every fixture node at its own
    // address on a port of its own; null (with the reason as a failure) when it does not
    // come up.
    static std::unique_ptr<test::ServiceProcess> serviceWithNodes(const QStringList& more = {})
    {
        try {
            return std::make_unique<test::ServiceProcess>(
                QStringList{QStringLiteral("--listen"), QStringLiteral("0"), QStringLiteral("--nodes")} + more);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
            return nullptr;
        }
    }

    // The fixture node `index` as the service program's node list names it: its own
    // address, the port the program serves it at, given as the fixture gives it (a text
    // or a number).
    [[nodiscard]] Node nodeOf(const test::ServiceProcess& service, std::size_t index) const
    {
        nlohmann::ordered_json item = fixtureNode(index);
        const int port = service.nodePort(QString::fromStdString(item["host"].get<std::string>()));
        EXPECT_NE(port, 0) << item["host"];
        if (item["port"].is_number())
            item["port"] = port;
        else
            item["port"] = std::to_string(port);
        return Node::fromJson(item);
    }

    Outcome test(const Node& node)
    {
        auto outcome = std::make_shared<Outcome>();
        auto task = m_catalog->speedTest(
            node, [outcome](const Node& tested) { outcome->succeeded = tested; },
            [outcome](const QString& error) { outcome->error = error; }, /*retry=*/true);
        outcome->result = runTask(std::move(task), 10s);
        return *outcome;
    }

    test::StandinHarness m_harness;
    standins::NodeStateListeners m_nodes{test::testAuthority()};
    engine::Engine m_engine;
    std::shared_ptr<Preferences> m_preferences = std::make_shared<Preferences>(nullptr, Preferences::Hooks{});
    GlobalStatus m_status;
    std::shared_ptr<ConnectionController> m_controller;
    std::unique_ptr<NodeCatalog> m_catalog;
};

TEST_F(SpeedTestServiceTest, AVerifiedNodeAnswersAndItsAnswerReplacesTheTunnelSettings)
{
    nlohmann::ordered_json answer = standins::nodeStateAnswer(fixtureNode(0));
    answer.erase("tls_mode");
    answer["dns_protocol"] = "tls";
    answer["delay"] = "250.7";
    int port = 0;
    const Node node = servedNode(0, {}, &port, answer);
    ASSERT_EQ(node.tlsMode, QStringLiteral("1"));

    const Outcome outcome = test(node);

    ASSERT_TRUE(outcome.result);
    ASSERT_TRUE(outcome.succeeded);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.succeeded->tlsMode, std::nullopt);
    EXPECT_EQ(outcome.succeeded->dnsProtocol, QStringLiteral("tls"));
    EXPECT_EQ(outcome.succeeded->delayMs, 250);
    EXPECT_TRUE(outcome.succeeded->ipv6Enabled);
    ASSERT_TRUE(outcome.succeeded->totalMs);
    EXPECT_GE(*outcome.succeeded->totalMs, 0);
    EXPECT_EQ(outcome.succeeded->testError, std::nullopt);
    // Nothing known of the user's network: the query is the host alone.
    ASSERT_EQ(m_nodes.requests(port).size(), 1U);
    EXPECT_EQ(m_nodes.requests(port)[0], "GET /system/state?t=n001.nodes.standin.test HTTP/1.1\r\n"
                                         "Host: n001.nodes.standin.test\r\nConnection: close");
}

TEST_F(SpeedTestServiceTest, EveryBadPeerIsAFailedTestWithinTheBound)
{
    struct Case {
        const char* name;
        NodeStateScenario scenario;
        // The exact failure, or empty for a socket or TLS error text.
        QString failure;
        bool requestSent;
        // The speed test's bound: the short one where the bound is what ends the test; else
        // one that a loaded machine's handshake stays far below, so the peer's fault decides.
        std::chrono::milliseconds bound = kAnswerBound;
    };
    const Case cases[] = {
        {"another name", {Fault::OtherName}, QStringLiteral("server down"), true},
        {"the name in upper case", {Fault::OtherCase}, QStringLiteral("server down"), true},
        {"no JSON", {Fault::NotJson}, QStringLiteral("server down"), true},
        {"no UTF-8", {Fault::MalformedUtf8}, QStringLiteral("Malformed UTF-8 in the answer"), true},
        {"never answers", {Fault::Hang}, QStringLiteral("Speed test timed out"), true, kBound},
        {"too slow", {Fault::None, 2s}, QStringLiteral("Speed test timed out"), true, kBound},
        {"closes in the handshake", {Fault::CloseInHandshake}, QString(), false},
        {"unknown authority", {Fault::UnknownAuthority}, QString(), false},
        {"certificate for another host", {Fault::OtherHostCertificate}, QString(), false},
        {"an answer that never ends", {Fault::Endless}, QStringLiteral("The answer exceeds 65536 bytes"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeCatalog(c.bound);
        int port = 0;
        const Node node = servedNode(1, c.scenario, &port);
        const auto started = std::chrono::steady_clock::now();
        const Outcome outcome = test(node);
        const auto took = std::chrono::steady_clock::now() - started;

        EXPECT_FALSE(outcome.result);
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_EQ(!m_nodes.requests(port).empty(), c.requestSent);
        EXPECT_LT(took, c.bound + 1500ms);
        if (!outcome.error) {
            ADD_FAILURE() << "no error handed over";
            continue;
        }
        EXPECT_FALSE(outcome.error->isEmpty());
        if (!c.failure.isEmpty())
            EXPECT_EQ(*outcome.error, c.failure);
        else
            EXPECT_NE(*outcome.error, QStringLiteral("Speed test timed out"));
    }
}

TEST_F(SpeedTestServiceTest, EveryNodeOfABurstCountsItsTimeFromItsRealStart)
{
    // Ten tests begin in one millisecond (their run ids are made distinct) and are answered
    // 300 ms later on the virtual clock: each counts those 300 ms, none fewer.
    VirtualClock virtualTime;
    const ScopedClockOverride installed(virtualTime);
    std::vector<QCoro::Task<bool>> tests;
    std::vector<std::optional<int>> totals(10);
    for (std::size_t i = 0; i < totals.size(); ++i) {
        NodeStateScenario slow;
        slow.latency = 100ms;
        const Node node = servedNode(i, slow);
        tests.push_back(m_catalog->speedTest(
            node, [&totals, i](const Node& tested) { totals[i] = tested.totalMs; }, {}, /*retry=*/false));
    }
    virtualTime.advance(300ms);
    for (QCoro::Task<bool>& task : tests)
        EXPECT_TRUE(runTask(std::move(task), 10s));
    for (std::size_t i = 0; i < totals.size(); ++i)
        EXPECT_EQ(totals[i], 300) << "node " << i;
}

TEST_F(SpeedTestServiceTest, AnUnusableHostOrPortFailsBeforeAnythingIsSent)
{
    int port = 0;
    Node badHost = servedNode(2, {}, &port);
    badHost.host = QStringLiteral("n003.nodes.standin.test\r\nX-Injected: 1");
    EXPECT_EQ(test(badHost).error, QStringLiteral("Invalid node host"));

    Node badPort = servedNode(2);
    badPort.port = QStringLiteral("84o3");
    EXPECT_EQ(test(badPort).error, QStringLiteral("Invalid node port"));
    EXPECT_EQ(m_nodes.accepted(port), 0);
}

TEST_F(SpeedTestServiceTest, WhileTheTunnelIsUpTheStatusAddressComesFirstThenTheNodeAddress)
{
    // The node's own address serves its answer; its status address (another loopback
    // address, same port) answers for another host.
    int port = 0;
    Node node = servedNode(3, {}, &port);
    auto statusListeners = std::make_unique<standins::NodeStateListeners>(test::testAuthority());
    const int statusPort = statusListeners->listen(fixtureNode(3)["host"].get<std::string>(),
                                              standins::nodeStateAnswer(fixtureNode(3)), {Fault::OtherName},
                                              "127.0.0.2", port);
    ASSERT_EQ(statusPort, port);
    node.statusIp = QStringLiteral("127.0.0.2");

    m_controller->setTunneled(true);
    const Outcome up = test(node);
    EXPECT_TRUE(up.result);
    EXPECT_EQ(statusListeners->requests(port).size(), 1U);
    EXPECT_EQ(m_nodes.requests(port).size(), 1U);

    // Down: the node's own address only, even when that fails.
    m_controller->setTunneled(false);
    m_nodes.setScenario(port, {Fault::NotJson});
    const Outcome down = test(node);
    EXPECT_FALSE(down.result);
    EXPECT_EQ(down.error, QStringLiteral("server down"));
    EXPECT_EQ(statusListeners->requests(port).size(), 1U);
    EXPECT_EQ(m_nodes.requests(port).size(), 2U);
}

TEST_F(SpeedTestServiceTest, ANewerTestOfTheNodeCancelsOneWaitingForItsHandshake)
{
    int port = 0;
    NodeStateScenario slowHandshake;
    slowHandshake.handshakeDelay = 150ms;
    const Node node = servedNode(4, slowHandshake, &port);

    auto first = std::make_shared<Outcome>();
    auto firstTask = m_catalog->speedTest(
        node, [first](const Node& tested) { first->succeeded = tested; },
        [first](const QString& error) { first->error = error; }, /*retry=*/true);
    auto firstDone = std::make_shared<bool>(false);
    auto firstResult = std::make_shared<bool>(true);
    spawn(std::move(firstTask), m_catalog.get(), [firstDone, firstResult](bool result) {
        *firstResult = result;
        *firstDone = true;
    });
    ASSERT_TRUE(processEventsUntil([&] { return m_nodes.accepted(port) == 1; }));

    m_nodes.setScenario(port, {});
    const Outcome second = test(node);
    ASSERT_TRUE(processEventsUntil([&] { return *firstDone; }));

    EXPECT_TRUE(second.result);
    EXPECT_FALSE(*firstResult);
    EXPECT_FALSE(first->succeeded);
    EXPECT_EQ(first->error, QStringLiteral("Speed test cancelled"));
}

TEST_F(SpeedTestServiceTest, TheHookTestsThroughTheCatalogueOnceItsHooksAreInstalled)
{
    installNodeHooks(*m_catalog);
    ASSERT_TRUE(nodeSeams().speedTest);
    const Node good = servedNode(5);
    auto passing = nodeSeams().speedTest(good, true);
    const std::optional<Node> tested = runTask(std::move(passing), 10s);
    ASSERT_TRUE(tested);
    EXPECT_TRUE(tested->totalMs);

    const Node bad = servedNode(6, {Fault::OtherName});
    auto failing = nodeSeams().speedTest(bad, true);
    EXPECT_FALSE(runTask(std::move(failing), 10s));
}

TEST_F(SpeedTestServiceTest, TheServiceProgramServesEachFixtureNodeAtItsOwnAddressAndPort)
{
    const std::unique_ptr<test::ServiceProcess> service = serviceWithNodes();
    ASSERT_TRUE(service);
    // As the node list names them: on 127.0.0.2 and 127.0.0.4 (the second's port given as
    // a number), each verified for its own host.
    for (const std::size_t index : {std::size_t{0}, std::size_t{2}}) {
        const Node node = nodeOf(*service, index);
        EXPECT_EQ(node.ip, QString::fromStdString(fixtureNode(index)["ip"].get<std::string>()));
        const Outcome outcome = test(node);
        EXPECT_TRUE(outcome.result) << outcome.error.value_or(QString()).toStdString();
    }
    // One node's name on another node's address: that listener's certificate names its own host.
    Node misplaced = nodeOf(*service, 0);
    misplaced.host = fixtureNode(2)["host"].get<std::string>().c_str();
    EXPECT_FALSE(test(misplaced).result);
}

TEST_F(SpeedTestServiceTest, TwoServiceProgramsOnOneMachineEachServeEveryNode)
{
    // A demo and a test run, or two test runs: each program's nodes answer at their own
    // addresses, on ports of their own.
    const std::unique_ptr<test::ServiceProcess> first = serviceWithNodes();
    const std::unique_ptr<test::ServiceProcess> second = serviceWithNodes();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    for (const std::size_t index : {std::size_t{0}, std::size_t{1}, std::size_t{19}}) {
        SCOPED_TRACE(index);
        const Node one = nodeOf(*first, index);
        const Node other = nodeOf(*second, index);
        EXPECT_NE(one.port, other.port);
        EXPECT_TRUE(test(one).result);
        EXPECT_TRUE(test(other).result);
    }
}

TEST_F(SpeedTestServiceTest, TheNodeListTheServiceProgramWritesNamesThePortsItServesAt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("nodes.json"));
    const std::unique_ptr<test::ServiceProcess> service = serviceWithNodes({QStringLiteral("--write-nodes"), path});
    ASSERT_TRUE(service);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const nlohmann::ordered_json written = nlohmann::ordered_json::parse(file.readAll().toStdString());
    const nlohmann::ordered_json fixture = m_harness.service().fixture("nodes.json")["nodes"];
    ASSERT_EQ(written["nodes"].size(), fixture.size());
    std::set<int> ports;
    for (std::size_t index = 0; index < fixture.size(); ++index) {
        const nlohmann::ordered_json& item = written["nodes"][index];
        SCOPED_TRACE(item.dump());
        EXPECT_EQ(item["host"], fixture[index]["host"]);
        EXPECT_EQ(item["ip"], fixture[index]["ip"]);
        // The port as the fixture gives it, a text or a number, now the one served.
        ASSERT_EQ(item["port"].is_number(), fixture[index]["port"].is_number());
        const int port = item["port"].is_number() ? item["port"].get<int>() : std::stoi(item["port"].get<std::string>());
        EXPECT_EQ(port, service->nodePort(QString::fromStdString(item["host"].get<std::string>())));
        ports.insert(port);
    }
    // Every node a port of its own, whatever its address.
    EXPECT_EQ(ports.size(), fixture.size());
}

// The region choice with the real speed test on the app's router: a region of twenty of
// the service program's nodes, and regions whose nodes all fail within the bound.
class RegionChoiceServiceTest : public SpeedTestServiceTest {
protected:
    RegionChoiceServiceTest()
    {
        serviceLocator().resetForTesting();
        resetShellSeams();
        shellSeams().translate = [](const QString& key, const std::optional<QString>&) { return key; };
        resetStartupCompleterForTesting();
        m_router = createAppRouter();
        startupCompleter().complete();

        // No public-IP service answers here: the ISP wait before the tests ends at once.
        m_catalog.reset();
        ConnectionController::Dependencies controller;
        controller.messenger = &m_engine.appMessenger();
        controller.preferences = m_preferences;
        controller.globalStatus = &m_status;
        controller.hasPacketTunnel = false;
        controller.remoteLog = [] { return std::shared_ptr<RemoteLogService>(); };
        controller.publicIpServices = ConnectionController::PublicIpServices{};
        controller.apiClient = [] { return std::shared_ptr<ApiClient>(); };
        m_controller = std::make_shared<ConnectionController>(std::move(controller));

        makeCatalog(kAnswerBound, m_secure);
        ApiHosts::setHostAnswered(true);
    }
    ~RegionChoiceServiceTest() override
    {
        m_catalog.reset();
        m_router.reset();
        processPendingEvents();
        resetShellSeams();
        serviceLocator().resetForTesting();
    }

    // Runs the choice from the root navigator until it completes; the dialog titles shown
    // over it meanwhile, progress dialogs aside.
    QStringList choose(const NodeList& nodes)
    {
        bool done = false;
        QStringList titles;
        spawn(m_catalog->chooseRegion(QStringLiteral("free"), QStringLiteral("e2e"), nodes,
                                      m_router->rootNavigator()->context()),
              m_catalog.get(), [&done] { done = true; });
        processEventsUntil(
            [&] {
                for (const auto& entry : m_router->rootNavigator()->entries()) {
                    auto* dialog = qobject_cast<MessageDialogState*>(entry->pageState());
                    if (dialog && !dialog->spinnerMode() && !titles.contains(dialog->title()))
                        titles << dialog->title();
                }
                return done;
            },
            15s);
        EXPECT_TRUE(done);
        return titles;
    }

    fakes::FakeSecureStorePlugin m_securePlugin;
    std::shared_ptr<SecureStore> m_secure = std::make_shared<SecureStore>(
        m_securePlugin.open(engine::plugins::SecureStoreOptions{}), AppCipher(QString::fromLatin1(QByteArray(32, 'k').toBase64())));
    std::unique_ptr<Router> m_router;
};

TEST_F(RegionChoiceServiceTest, ARegionOfTwentyServiceNodesIsChosenEndToEnd)
{
    const std::unique_ptr<test::ServiceProcess> service = serviceWithNodes();
    ASSERT_TRUE(service);
    NodeList nodes;
    for (std::size_t index = 0; index < 20; ++index)
        nodes.push_back(nodeOf(*service, index));

    QElapsedTimer elapsed;
    elapsed.start();
    const QStringList titles = choose(nodes);
    EXPECT_TRUE(titles.isEmpty()) << titles.join(QStringLiteral(", ")).toStdString();
    ASSERT_TRUE(m_catalog->hasSelection());
    const Node selected = *m_catalog->selection()->selected;
    EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [&](const Node& node) { return Node::isSameNode(node, selected); }));
    EXPECT_EQ(m_catalog->selection()->region, QStringLiteral("e2e"));
    // The node's own answer came with it.
    EXPECT_TRUE(selected.totalMs);
    EXPECT_EQ(selected.delayMs, 0);
    EXPECT_FALSE(m_catalog->choosing());
    const std::optional<Json> stored = runTask(m_secure->readJson(QString::fromUtf8(NodeCatalog::kSelectionKey)));
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["selected"]["host"], toUtf8String(*selected.host));
    // Picked at the first tick; the run ends with its grace rounds.
    EXPECT_LT(elapsed.elapsed(), 9000);
}

TEST_F(RegionChoiceServiceTest, BadCertificatesAndHangingNodesEndWithNoServerWithinTheBound)
{
    makeCatalog(kBound, m_secure);
    const NodeList nodes{servedNode(0, {Fault::UnknownAuthority}), servedNode(1, {Fault::OtherHostCertificate}),
                         servedNode(2, {Fault::Hang}), servedNode(3, {Fault::CloseInHandshake})};
    QElapsedTimer elapsed;
    elapsed.start();
    const QStringList titles = choose(nodes);
    EXPECT_EQ(titles, QStringList{QStringLiteral("region_no_server")});
    EXPECT_FALSE(m_catalog->hasSelection());
    EXPECT_FALSE(m_catalog->choosing());
    // Every test ended at the bound, so the first tick after it finds no server.
    EXPECT_LT(elapsed.elapsed(), 4000);
}

} // namespace
} // namespace velmor::app
