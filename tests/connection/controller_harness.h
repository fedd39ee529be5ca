// A connection controller on a real engine, with the fake runner on the other side of the
// VPN channel, in-memory preferences, and the view-context sources under the test's control.
#pragma once

#include "app/connection/model/connection_controller.h"
#include "app/foundation/storage/preferences.h"

#include "tests/support/fake_runner/fake_runner.h"
#include "tests/support/run_task.h"
#include "tests/support/virtual_time_test.h"
#include "velmor/engine/engine.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velmor::app {

// Looks names up in a table; a name mapped to "!throw" fails the lookup with an exception,
// one mapped to "!slow:<address>" answers after a minute of clock time.
inline QCoro::Task<std::optional<QString>> resolveFromTable(const std::map<QString, QString>* table, QString host)
{
    co_await delay(std::chrono::milliseconds(0));
    const auto it = table->find(host);
    if (it == table->end())
        co_return std::nullopt;
    const QString answer = it->second;
    if (answer == QLatin1String("!throw"))
        throw std::runtime_error("resolver failed");
    if (answer.startsWith(QLatin1String("!slow:"))) {
        co_await delay(std::chrono::minutes(1));
        co_return answer.mid(6);
    }
    co_return answer;
}

// Members are public so that case tables can set up the fixture.
class ControllerTest : public VirtualTimeTest {
public:
    using Mode = FakeRunner::Mode;
    using Answer = FakeRunner::Answer;

    ~ControllerTest() override
    {
        drain();
        m_controller.reset();
        m_runner.reset();
    }

    // Builds runner and controller. `prepare` may seed preferences before the controller
    // reads them.
    void start(Mode mode, const std::function<void(Preferences&)>& prepare = {})
    {
        // The old pair goes first: each removes its channel handler when it goes.
        m_controller.reset();
        m_runner.reset();
        drain();
        m_runner = std::make_unique<FakeRunner>(m_engine.hostMessenger(), mode);
        if (prepare)
            prepare(*m_preferences);
        ConnectionController::Dependencies dependencies;
        dependencies.messenger = &m_engine.appMessenger();
        dependencies.preferences = m_preferences;
        dependencies.hasPacketTunnel = mode == Mode::PacketTunnel;
        dependencies.osVersionText = m_osVersion;
        dependencies.resolveHost = [this](QString host) { return resolveFromTable(&m_hosts, std::move(host)); };
        dependencies.publicIpServices = m_publicIpServices;
        dependencies.countries = m_countries;
        m_controller = std::make_unique<ConnectionController>(std::move(dependencies));
        m_controller->setSessionReader([this] { return m_session; });
        m_controller->setSelectionReader([this] { return m_selection; });
        m_controller->setIdentityReader([this] { return m_identity; });
        m_controller->setRemoteValueReader([this](const QString& key) -> std::optional<QString> {
            const auto it = m_remote.find(key);
            return it == m_remote.end() ? std::nullopt : std::optional<QString>(it->second);
        });
        QObject::connect(m_controller.get(), &ConnectionController::changed, [this] { ++m_changes; });
    }

    ConnectionController& controller() { return *m_controller; }
    FakeRunner& runner() { return *m_runner; }

    template<typename T>
    T run(QCoro::Task<T> task)
    {
        return runTask(m_clock, std::move(task));
    }

    // Lets detached work (queued commands, log lines, preference writes) finish.
    void drain()
    {
        m_clock.runUntilIdle(200);
    }

    // Brings the tunnel up as the app would see it after a successful connect.
    void bringUp()
    {
        m_runner->setTunnelRunning(true);
        run(controller().refreshStatus(true));
        ASSERT_TRUE(controller().tunneled());
        m_runner->clearCalls();
        m_changes = 0;
    }

    [[nodiscard]] static Node sampleNode()
    {
        Node node;
        node.type = QStringLiteral("vip");
        node.host = QStringLiteral("n1.example.net");
        node.ip = QStringLiteral("203.0.113.5");
        node.port = QStringLiteral("443");
        node.dnsProtocol = QStringLiteral("udp");
        node.linkupLimit = QStringLiteral("1000");
        node.linkdownLimit = QStringLiteral("2000");
        node.tlsMode = QStringLiteral("1");
        node.ipv6Enabled = true;
        return node;
    }

    void select(std::optional<Node> node) { m_selection = ConnectionController::SelectionView{std::move(node)}; }

    engine::Engine m_engine;
    std::shared_ptr<Preferences> m_preferences = std::make_shared<Preferences>(nullptr, Preferences::Hooks{});
    std::unique_ptr<FakeRunner> m_runner;
    std::unique_ptr<ConnectionController> m_controller;
    std::optional<ConnectionController::SessionView> m_session;
    std::optional<ConnectionController::SelectionView> m_selection;
    std::optional<ConnectionController::AppIdentity> m_identity;
    std::map<QString, QString> m_remote;
    std::map<QString, QString> m_hosts;
    // No STUN server and no lookup hosts unless a test sets them.
    ConnectionController::PublicIpServices m_publicIpServices;
    CountrySelection* m_countries = nullptr;
    QString m_osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    int m_changes = 0;
};

} // namespace velmor::app
