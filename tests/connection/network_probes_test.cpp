// The probes against real sockets on loopback: test hosts played by the stand-in service
// (answering, slow, silent, reset) through the app's request routine, the DNS query on the
// wire, the DNS fast test's figures on virtual time, and the local port check against
// listeners the test opens (the two fixed ports are checked with the real peers).
#include "app/connection/model/connection_controller.h"
#include "app/main/connection_hooks.h"
#include "app/connection/model/network_diagnostics.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/foundation/transport/transport_translation.h"

#include "tests/support/fake_runner/fake_runner.h"
#include "tests/support/run_task.h"
#include "tests/support/service/standin_harness.h"
#include "tests/support/virtual_time_test.h"
#include "velmor/engine/engine.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;
using standins::Scenario;

Scenario slowBy(std::chrono::milliseconds latency)
{
    Scenario scenario;
    scenario.latency = latency;
    return scenario;
}

Scenario failingWith(Scenario::Fault fault)
{
    Scenario scenario;
    scenario.fault = fault;
    return scenario;
}

// The controller in packet-tunnel mode on the real clock, probing through the app's
// request routine.
class StandinProbeTest : public ::testing::Test {
protected:
    StandinProbeTest()
    {
        ApiHosts::resetForTesting();
        setTransportTranslator({});
        ConnectionController::Dependencies dependencies;
        dependencies.messenger = &m_engine.appMessenger();
        dependencies.preferences = std::make_shared<Preferences>(nullptr, Preferences::Hooks{});
        dependencies.hasPacketTunnel = true;
        m_controller = std::make_unique<ConnectionController>(std::move(dependencies));
        m_controller->setTestHostGetter(testHostGetterFor(m_client));
    }
    ~StandinProbeTest() override
    {
        m_harness.service().stop();
        processPendingEvents();
        m_controller.reset();
        ApiHosts::resetForTesting();
    }

    // A test host on a listener of its own: its port and its URL.
    std::pair<int, QString> host(Scenario scenario = {})
    {
        const int port = m_harness.listen(scenario);
        return {port, m_harness.baseUrl(port) + QStringLiteral("/probe")};
    }

    void bringUp()
    {
        m_runner.setTunnelRunning(true);
        runTask(m_controller->refreshStatus(true), 5s);
        ASSERT_TRUE(m_controller->tunneled());
    }

    test::StandinHarness m_harness;
    engine::Engine m_engine;
    FakeRunner m_runner{m_engine.hostMessenger(), FakeRunner::Mode::PacketTunnel};
    std::shared_ptr<ApiClient> m_client = std::make_shared<ApiClient>();
    std::unique_ptr<ConnectionController> m_controller;
};

TEST_F(StandinProbeTest, AnyHttpAnswerCountsAndAResetDoesNot)
{
    const auto [answeringPort, answering] = host();
    const QString slow = host(slowBy(300ms)).second;
    const QString reset = host(failingWith(Scenario::Fault::Reset)).second;

    const Json fast = runTask(m_controller->probeHost(answering), 10s);
    EXPECT_EQ(fast.value("host", std::string()), answering.toStdString());
    // The stand-in has no page at this path: its 404 still proves the way out works.
    ASSERT_TRUE(fast.contains("duration"));
    const Json delayed = runTask(m_controller->probeHost(slow), 10s);
    ASSERT_TRUE(delayed.contains("duration"));
    EXPECT_GE(delayed["duration"].get<qint64>(), 300);
    EXPECT_EQ(runTask(m_controller->probeHost(reset), 10s), Json::object());

    // Unsigned, without the common fields, one request (no retries).
    const std::vector<standins::RecordedRequest> requests = m_harness.service().requests(answeringPort);
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/probe");
}

TEST_F(StandinProbeTest, ASilentFastestHostFallsBackToTheRoundThroughTheOthers)
{
    const auto [silentPort, silent] = host();
    const QString answering = host().second;
    m_controller->setInternetTestConfig({silent, answering}, true, false);
    bringUp();
    // The first host answers while the tunnel is undecided: it becomes the node's fastest.
    runTask(m_controller->probeHost(silent), 10s);
    ASSERT_EQ(m_controller->connectedLevel(), 1);
    ASSERT_EQ(m_controller->fastestTestHosts().at(m_controller->nodeKey().toStdString()).at("host"), silent.toStdString());
    // Then it goes silent.
    m_harness.service().setScenario(silentPort, failingWith(Scenario::Fault::Hang));

    bool done = false;
    spawn(m_controller->checkInternet(), m_controller.get(), [&done] { done = true; });
    // Unverified once the fast path's bound passed, verified again when the second host of
    // the round (started a second after the first) answers.
    ASSERT_TRUE(processEventsUntil([this] { return m_controller->connectedLevel() == -1; }, 5s));
    ASSERT_TRUE(processEventsUntil([this] { return m_controller->connectedLevel() == 1; }, 5s));
    EXPECT_FALSE(done) << "the silent host's probes are still out";
    // The silent host's connections end when its listener goes.
    m_harness.service().stop(silentPort);
    ASSERT_TRUE(processEventsUntil([&done] { return done; }, 10s));
    EXPECT_EQ(m_controller->fastestTestHosts().at(m_controller->nodeKey().toStdString()).at("host"), answering.toStdString());
    EXPECT_EQ(m_controller->runningInternetChecks(), 0);
    EXPECT_EQ(m_controller->connectedLevel(), 1);
}

// ---------------------------------------------------------------- DNS

TEST(DnsRoundTripTest, SendsTheFixedQueryAndTimesTheFirstDatagram)
{
    QUdpSocket resolver;
    ASSERT_TRUE(resolver.bind(QHostAddress::LocalHost, 0));
    QByteArray received;
    QObject::connect(&resolver, &QUdpSocket::readyRead, [&] {
        QHostAddress from;
        quint16 port = 0;
        received.resize(static_cast<qsizetype>(resolver.pendingDatagramSize()));
        resolver.readDatagram(received.data(), received.size(), &from, &port);
        // Any bytes will do: the answer's content is not examined.
        resolver.writeDatagram("x", from, port);
    });
    const std::optional<double> took =
        runTask(dnsRoundTrip({QHostAddress::LocalHost, resolver.localPort(), QStringLiteral("probe.lan")}), 5s);
    ASSERT_TRUE(took);
    EXPECT_GE(*took, 0.0);
    EXPECT_EQ(*took, static_cast<double>(static_cast<qint64>(*took))) << "whole milliseconds";
    EXPECT_EQ(received.toHex().toStdString(), "196b01000001000000000000" "0570726f6265036c616e00" "00010001");
    EXPECT_EQ(received.size(), 27);
}

class DnsFastTestTest : public VirtualTimeTest {};

QCoro::Task<std::optional<double>> scriptedTrip(std::vector<std::optional<double>>* script,
                                                std::vector<std::chrono::milliseconds>* at)
{
    at->push_back(clock().elapsed());
    const std::optional<double> next = script->front();
    script->erase(script->begin());
    co_return next;
}

TEST_F(DnsFastTestTest, FiguresOfTheAnsweredRoundsOrTheTimeOutMessage)
{
    struct Case {
        std::vector<std::optional<double>> rounds;
        bool done;
        QString message;
        std::vector<double> results;
        double minimum, maximum, average;
    };
    const Case cases[] = {
        {{20.0, std::nullopt, 30.0, std::nullopt, 40.0}, true, QStringLiteral("dns_fast_test_running_msg"),
         {20.0, 30.0, 40.0}, 20.0, 40.0, 30.0},
        {{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, false,
         QStringLiteral("dns_fast_test_timeout"), {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::optional<double>> script = c.rounds;
        std::vector<std::chrono::milliseconds> at;
        DnsFastTest panel([&script, &at] { return scriptedTrip(&script, &at); });
        EXPECT_EQ(panel.messageKey(), QStringLiteral("dns_fast_test_msg"));
        const std::chrono::milliseconds start = m_clock.elapsed();
        runTask(m_clock, panel.run());
        EXPECT_EQ(panel.done(), c.done);
        EXPECT_EQ(panel.messageKey(), c.message);
        EXPECT_EQ(panel.results(), c.results);
        EXPECT_EQ(panel.minimum(), c.minimum);
        EXPECT_EQ(panel.maximum(), c.maximum);
        EXPECT_EQ(panel.average(), c.average);
        // Five rounds a second apart, and a second's wait after the last.
        EXPECT_EQ(at, (std::vector<std::chrono::milliseconds>{start, start + 1s, start + 2s, start + 3s, start + 4s}));
        EXPECT_EQ(m_clock.elapsed() - start, 5s);
    }
}

TEST_F(DnsFastTestTest, ASilentResolverGivesNoneAfterThreeSeconds)
{
    QUdpSocket silent;
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    bool done = false;
    std::optional<double> result = 0.0;
    spawn(dnsRoundTrip({QHostAddress::LocalHost, silent.localPort(), QStringLiteral("probe.lan")}), &silent,
          [&](std::optional<double> value) {
              result = value;
              done = true;
          });
    m_clock.advance(2999ms);
    EXPECT_FALSE(done);
    m_clock.advance(1ms);
    ASSERT_TRUE(done);
    EXPECT_EQ(result, std::nullopt);
    EXPECT_TRUE(silent.hasPendingDatagrams());
}

// ---------------------------------------------------------------- local ports

TEST(LocalPortCheckTest, OneLinePerPortInOrder)
{
    QTcpServer listening;
    ASSERT_TRUE(listening.listen(QHostAddress::LocalHost, 0));
    const auto open = listening.serverPort();
    const auto closed = static_cast<quint16>(test::refusedPort());
    const QString text = runTask(localPortCheckText({closed, open}), 5s);
    EXPECT_EQ(text, QStringLiteral("%1: closed\n%2: OPEN").arg(closed).arg(open));
}

// A listener that never accepts, with an accept queue of one: once the queue is full the
// kernel leaves further handshakes unanswered, so a check cannot connect within its bound.
TEST(LocalPortCheckTest, AListenerWithAFullAcceptQueueReadsClosed)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const quint16 port = ntohs(address.sin_port);

    // Clients until one is left waiting: the queue is full from then on.
    std::vector<std::unique_ptr<QTcpSocket>> queued;
    bool full = false;
    while (!full && queued.size() < 8) {
        auto client = std::make_unique<QTcpSocket>();
        client->connectToHost(QHostAddress::LocalHost, port);
        QTcpSocket* waiting = client.get();
        full = !processEventsUntil([waiting] { return waiting->state() == QAbstractSocket::ConnectedState; }, 500ms);
        queued.push_back(std::move(client));
    }
    ASSERT_TRUE(full);
    const QString text = runTask(localPortCheckText({port}), 5s);
    EXPECT_EQ(text, QStringLiteral("%1: closed").arg(port));
    queued.clear();
    ::close(listener);
}

} // namespace
} // namespace velmor::app
