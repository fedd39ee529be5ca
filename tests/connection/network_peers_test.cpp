// The probes against real peers started on loopback: test hosts fetched through an HTTP
// proxy on 127.0.0.1:9876 in proxy mode, the DNS round trip and fast test against a
// resolver on an ephemeral port, and the port check over listeners on ports the system picked.
//
// A peer that cannot be started ends the program with exit code 77 and the reason, which
// ctest reports as skipped. Each group runs as its own ctest entry (see CMakeLists.txt).
#include "app/connection/model/connection_controller.h"
#include "app/main/connection_hooks.h"
#include "app/connection/model/network_diagnostics.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/foundation/transport/transport_translation.h"

#include "tests/support/fake_runner/fake_runner.h"
#include "tests/support/run_task.h"
#include "tests/support/service/standin_harness.h"
#include "velmor/engine/engine.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;

// A peer program run for one test; stopped when it goes.
class PeerProcess {
public:
    ~PeerProcess() { stop(); }

    // Starts `program` (looked up on PATH and in the sbin folders); false when it is not
    // installed or does not start.
    bool start(const QString& program, const QStringList& arguments)
    {
        QString path = QStandardPaths::findExecutable(program);
        if (path.isEmpty())
            path = QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        if (path.isEmpty())
            return false;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(path, arguments);
        return m_process.waitForStarted(5000);
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    [[nodiscard]] QByteArray output() { return m_process.readAll(); }
    [[nodiscard]] bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
};

[[noreturn]] void skipProgram(PeerProcess& peer, const std::string& why)
{
    peer.stop();
    std::cout << "SKIPPED: " << why << std::endl;
    std::exit(77);
}

bool tcpPortAccepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    const bool connected = socket.waitForConnected(200);
    socket.abort();
    return connected;
}

// ---------------------------------------------------------------- the local proxy

class LocalProxyTest : public ::testing::Test {
protected:
    LocalProxyTest()
    {
        ApiHosts::resetForTesting();
        setTransportTranslator({});
        ConnectionController::Dependencies dependencies;
        dependencies.messenger = &m_engine.appMessenger();
        dependencies.preferences = std::make_shared<Preferences>(nullptr, Preferences::Hooks{});
        dependencies.hasPacketTunnel = false;
        m_controller = std::make_unique<ConnectionController>(std::move(dependencies));
        m_controller->setTestHostGetter(testHostGetterFor(std::make_shared<ApiClient>()));
    }
    ~LocalProxyTest() override
    {
        m_proxy.stop();
        processPendingEvents();
        m_controller.reset();
        ApiHosts::resetForTesting();
    }

    // The proxy rule the controller hands over names the tunnel core's fixed port, so tinyproxy
    // takes that one; the test is skipped when another program holds it.
    void startProxy()
    {
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 9876))
                skipProgram(m_proxy, "127.0.0.1:9876 is taken, so the HTTP proxy cannot listen there");
        }
        ASSERT_TRUE(m_folder.isValid());
        const QString config = m_folder.filePath(QStringLiteral("proxy.conf"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // No ConnectPort line: tunnels to any port are allowed (the stand-in's is ephemeral).
        file.write("Port 9876\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\nMaxClients 20\nLogLevel Connect\n"
                   "DisableViaHeader Yes\n");
        file.close();
        if (!m_proxy.start(QStringLiteral("tinyproxy"), {QStringLiteral("-d"), QStringLiteral("-c"), config}))
            skipProgram(m_proxy, "tinyproxy is not installed or does not start");
        if (!processEventsUntil([] { return tcpPortAccepts(9876); }, 5s))
            skipProgram(m_proxy, "tinyproxy did not listen on 127.0.0.1:9876: " + m_proxy.output().toStdString());
    }

    QTemporaryDir m_folder;
    PeerProcess m_proxy;
    test::StandinHarness m_harness;
    engine::Engine m_engine;
    FakeRunner m_runner{m_engine.hostMessenger(), FakeRunner::Mode::Helper};
    std::unique_ptr<ConnectionController> m_controller;
};

TEST_F(LocalProxyTest, InProxyModeTheSwitchOnIsVerifiedThroughTheProxy)
{
    startProxy();
    const int port = m_harness.listen();
    const QString testHost = m_harness.baseUrl(port) + QStringLiteral("/probe");
    m_controller->setInternetTestConfig({testHost}, true, true);
    m_controller->setProxyPreferred(true);
    ASSERT_TRUE(m_controller->proxyMode());

    const std::optional<QString> result = runTask(m_controller->turnOn(), 10s);
    EXPECT_EQ(result, QStringLiteral("0"));
    ASSERT_EQ(m_runner.callsOf("on").size(), 1U);
    EXPECT_EQ(fromEncodable(m_runner.callsOf("on")[0].arguments).value("useProxy", std::string()), "1");
    ASSERT_TRUE(processEventsUntil([this] { return m_controller->connectedLevel() == 1; }, 10s));
    EXPECT_TRUE(m_controller->tunneled());
    EXPECT_EQ(m_harness.service().requests(port).size(), 1U);
    const QByteArray log = m_proxy.output();
    EXPECT_TRUE(log.contains(QByteArray("127.0.0.1:") + QByteArray::number(port))) << log.toStdString();

    // Without the proxy the same probe finds no way out.
    m_proxy.stop();
    EXPECT_EQ(runTask(m_controller->probeHost(testHost), 10s), Json::object());
    EXPECT_EQ(m_harness.service().requests(port).size(), 1U);
}

// ---------------------------------------------------------------- the resolver

class ResolverTest : public ::testing::Test {
protected:
    ~ResolverTest() override { m_resolver.stop(); }

    // A resolver on an ephemeral loopback port that knows the probe name.
    void startResolver()
    {
        for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) {
            QUdpSocket picker;
            if (!picker.bind(QHostAddress::LocalHost, 0))
                continue;
            const quint16 port = picker.localPort();
            picker.close();
            const QString user = qEnvironmentVariable("USER", QStringLiteral("root"));
            if (!m_resolver.start(QStringLiteral("dnsmasq"),
                                  {QStringLiteral("--keep-in-foreground"), QStringLiteral("--no-resolv"),
                                   QStringLiteral("--no-hosts"), QStringLiteral("--conf-file=/dev/null"),
                                   QStringLiteral("--pid-file="), QStringLiteral("--bind-interfaces"),
                                   QStringLiteral("--listen-address=127.0.0.1"), QStringLiteral("--user=") + user,
                                   QStringLiteral("--port=%1").arg(port),
                                   QStringLiteral("--address=/probe.lan/127.0.0.1")}))
                skipProgram(m_resolver, "dnsmasq is not installed or does not start");
            // Up once it holds the port.
            const bool bound = processEventsUntil(
                [port] {
                    QUdpSocket check;
                    return !check.bind(QHostAddress::LocalHost, port);
                },
                3s);
            if (bound && m_resolver.running())
                m_port = port;
            else
                m_resolver.stop();
        }
        if (m_port == 0)
            skipProgram(m_resolver, "dnsmasq did not listen on a loopback port: " + m_resolver.output().toStdString());
    }

    PeerProcess m_resolver;
    quint16 m_port = 0;
};

TEST_F(ResolverTest, TheRoundTripAndTheFastTestAgainstARealResolver)
{
    startResolver();
    const DnsProbeTarget target{QHostAddress(QHostAddress::LocalHost), m_port, QStringLiteral("probe.lan")};
    const std::optional<double> took = runTask(dnsRoundTrip(target), 5s);
    ASSERT_TRUE(took);
    EXPECT_LT(*took, 3000.0);

    DnsFastTest panel([target] { return dnsRoundTrip(target); });
    runTask(panel.run(), 15s);
    EXPECT_TRUE(panel.done());
    EXPECT_EQ(panel.results().size(), 5U);
    EXPECT_LE(panel.minimum(), panel.average());
    EXPECT_LE(panel.average(), panel.maximum());

    // The resolver gone, nothing answers.
    m_resolver.stop();
    EXPECT_EQ(runTask(dnsRoundTrip(target), 5s), std::nullopt);
}

// ---------------------------------------------------------------- the tunnel core's ports

TEST(TunnelCorePortsTest, ListenersReadOpenAndClosedPortsReadClosed)
{
    // Two ports the system hands out, so a demo or a second suite on this machine does not collide.
    QTcpServer first;
    QTcpServer second;
    ASSERT_TRUE(first.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(second.listen(QHostAddress::LocalHost, 0));
    const quint16 a = first.serverPort();
    const quint16 b = second.serverPort();
    const QString both = QStringLiteral("%1: OPEN\n%2: OPEN").arg(a).arg(b);
    EXPECT_EQ(runTask(localPortCheckText({a, b}), 5s), both);

    // The second listener gone: its line reads closed, in the order asked.
    second.close();
    EXPECT_EQ(runTask(localPortCheckText({b, a}), 5s), QStringLiteral("%1: closed\n%2: OPEN").arg(b).arg(a));
}

} // namespace
} // namespace velmor::app
