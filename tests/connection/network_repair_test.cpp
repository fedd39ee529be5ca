// Network repair on the app's router and virtual time: the confirmation, the switch-off,
// the attempts a second apart, the failover with its winner attempt, and the dialogs; with
// the fake runner on the VPN channel and a scripted host registry.
#include "app/connection/model/connection_controller.h"
#include "app/connection/model/network_repair.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/settings/deployment_settings.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/time/clock.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_host_seams.h"
#include "app/foundation/transport/api_hosts.h"

#include "standins/service/standin_service.h"
#include "tests/recovery/recovery_test_support.h"
#include "tests/support/fake_runner/fake_runner.h"
#include "tests/support/service/standin_harness.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

struct HostScript {
    // Probe answers in order; the last one repeats.
    std::vector<Json> answers;
    // The failover finds a winner.
    bool failoverWins = false;
    bool hostAnswered = true;
    std::vector<std::chrono::milliseconds> probes;
    int failovers = 0;
};

QCoro::Task<std::optional<Json>> scriptedProbe(HostScript* script)
{
    const std::size_t index = std::min(script->probes.size(), script->answers.size() - 1);
    script->probes.push_back(clock().elapsed());
    co_await delay(10ms);
    co_return script->answers[index];
}

QCoro::Task<void> scriptedFailover(HostScript* script, std::function<void()> onWinner)
{
    ++script->failovers;
    co_await delay(500ms);
    if (script->failoverWins)
        onWinner();
}

HostScript answering(std::vector<Json> answers)
{
    HostScript script;
    script.answers = std::move(answers);
    return script;
}

const Json kAnswered = Json::parse(R"({"data": {"mark": "velmor-standin"}})");
const Json kServiceError = Json::parse(R"({"error": {"error_code": "error_503", "message": "busy"}})");
const Json kUnreachable = Json::parse(R"({"error": {"error_code": "7400", "message": "Connection refused"}})");

class NetworkRepairTest : public RecoveryTest {
protected:
    NetworkRepairTest() { makeController(); }

    // A fresh controller in helper mode, in place of the last one.
    void makeController()
    {
        m_controller.reset();
        ConnectionController::Dependencies dependencies;
        dependencies.messenger = &m_engine.appMessenger();
        dependencies.preferences = m_preferences;
        dependencies.hasPacketTunnel = false;
        m_controller = std::make_shared<ConnectionController>(std::move(dependencies));
    }
    ~NetworkRepairTest() override
    {
        advance(1s, 5);
        m_controller.reset();
    }

    RepairHostServices scripted()
    {
        RepairHostServices services;
        services.probeCurrentHost = [this] { return scriptedProbe(&m_script); };
        services.failover = [this](std::function<void()> onWinner) {
            return scriptedFailover(&m_script, std::move(onWinner));
        };
        services.hostAnswered = [this] { return m_script.hostAnswered; };
        return services;
    }

    void bringUp()
    {
        m_runner.setTunnelRunning(true);
        runTask(m_clock, m_controller->refreshStatus(true));
        ASSERT_TRUE(m_controller->tunneled());
        m_runner.clearCalls();
    }

    // Runs the repair to its end; false when it did not end within a minute of clock time.
    bool repair()
    {
        bool finished = false;
        spawn(repairNetwork(m_controller, pageContext(), scripted()), m_controller.get(), [&finished] { finished = true; });
        for (int i = 0; i < 600 && !finished; ++i)
            advance(100ms);
        return finished;
    }

    [[nodiscard]] std::vector<std::string> commands() const
    {
        std::vector<std::string> methods = m_runner.methods();
        std::erase_if(methods, [](const std::string& m) { return m == "get_status" || m == "print"; });
        return methods;
    }

    [[nodiscard]] QStringList resultTitles() const
    {
        QStringList titles;
        for (const MessageDialogState* dialog : resultDialogs())
            titles << dialog->title();
        return titles;
    }

    // The tunnel's state at each notice of the controller, from now on.
    std::shared_ptr<std::vector<bool>> listen()
    {
        auto heard = std::make_shared<std::vector<bool>>();
        QObject::connect(m_controller.get(), &ConnectionController::changed, m_controller.get(),
                         [heard, controller = m_controller.get()] { heard->push_back(controller->tunneled()); });
        return heard;
    }

    FakeRunner m_runner{m_engine.hostMessenger(), FakeRunner::Mode::Helper};
    std::shared_ptr<ConnectionController> m_controller;
    HostScript m_script;
};

TEST_F(NetworkRepairTest, TheConfirmationAsksWithTheRepairTexts)
{
    RouteValue answer;
    bool closed = false;
    spawn(repairConfirmDialog(pageContext()), m_controller.get(), [&](RouteValue value) {
        answer = std::move(value);
        closed = true;
    });
    settle();
    const std::vector<MessageDialogState*> dialogs = resultDialogs();
    ASSERT_EQ(dialogs.size(), 1U);
    EXPECT_EQ(dialogs[0]->title(), QStringLiteral("T:repair_network_title"));
    EXPECT_EQ(dialogs[0]->messageLines(), QStringList{QStringLiteral("T:repair_network_desc")});
    EXPECT_EQ(dialogs[0]->buttonLabel(), QStringLiteral("T:repair_network"));
    dialogs[0]->pressMain();
    settle();
    ASSERT_TRUE(closed);
    EXPECT_EQ(answer, RouteValue(true));
}

TEST_F(NetworkRepairTest, AHostThatAnswersAtOnceBringsAnUpTunnelBackWithOneAttempt)
{
    // A service error is an answer too: the host was reached.
    for (const Json& answer : {kAnswered, kServiceError}) {
        makeController();
        bringUp();
        m_script = answering({answer});
        ASSERT_TRUE(repair());
        EXPECT_EQ(m_script.probes.size(), 1U) << answer.dump();
        EXPECT_EQ(m_script.failovers, 0);
        EXPECT_EQ(commands(), (std::vector<std::string>{"off", "set_token", "set_hive", "set_force_routing", "on"}))
            << answer.dump();
        EXPECT_TRUE(m_controller->tunneled());
        EXPECT_EQ(m_controller->connectedLevel(), 1);
        EXPECT_EQ(resultTitles(), QStringList{QStringLiteral("T:repair_network_success_title")});
        EXPECT_EQ(progressDialogCount(), 0);
        resultDialogs().front()->pressMain();
        settle();
    }
}

TEST_F(NetworkRepairTest, TenUnreachableAttemptsASecondApartThenTheFailover)
{
    struct Case {
        const char* name;
        bool failoverWins;
        Json winnerAnswer;
        bool success;
    };
    const Case cases[] = {
        {"the winner's attempt succeeds", true, kAnswered, true},
        {"the winner's attempt finds the host unreachable", true, kUnreachable, false},
        {"no winner", false, kAnswered, false},
    };
    for (const Case& c : cases) {
        m_script = answering(std::vector<Json>(10, kUnreachable));
        m_script.answers.push_back(c.winnerAnswer);
        m_script.failoverWins = c.failoverWins;
        const std::chrono::milliseconds start = m_clock.elapsed();
        ASSERT_TRUE(repair()) << c.name;
        ASSERT_GE(m_script.probes.size(), 10U) << c.name;
        for (std::size_t i = 1; i < 10; ++i)
            EXPECT_EQ(m_script.probes[i] - m_script.probes[i - 1], 1010ms) << c.name << " attempt " << i;
        EXPECT_LT(m_script.probes.front() - start, 100ms) << c.name;
        EXPECT_EQ(m_script.failovers, 1) << c.name;
        EXPECT_EQ(m_script.probes.size(), c.failoverWins ? 11U : 10U) << c.name;
        EXPECT_EQ(resultTitles().size(), c.success ? 1U : 0U) << c.name;
        EXPECT_EQ(progressDialogCount(), 0) << c.name;
        // The tunnel was down: nothing is switched on.
        EXPECT_EQ(commands(), std::vector<std::string>{}) << c.name;
        for (MessageDialogState* dialog : resultDialogs())
            dialog->pressMain();
        settle();
    }
}

TEST_F(NetworkRepairTest, AnAnswerBeforeAnyHostWasFoundStillRunsTheFailover)
{
    m_script = answering({kAnswered});
    m_script.hostAnswered = false;
    ASSERT_TRUE(repair());
    EXPECT_EQ(m_script.probes.size(), 1U);
    EXPECT_EQ(m_script.failovers, 1);
}


TEST_F(NetworkRepairTest, ARepairThatFindsNoHostTellsTheListenersTheTunnelStaysDown)
{
    bringUp();
    // The listeners heard the tunnel come up.
    emit m_controller->changed();
    const auto heard = listen();
    m_script = answering({kUnreachable});
    ASSERT_TRUE(repair());
    EXPECT_FALSE(m_controller->tunneled());
    ASSERT_FALSE(heard->empty()) << "the switch-off was never told";
    EXPECT_FALSE(heard->back());
}

// A loopback host that takes every connection and never sends a byte.
class SilentHost {
public:
    SilentHost()
    {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            throw std::runtime_error("cannot listen on loopback");
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                m_held.push_back(socket);
        });
    }
    [[nodiscard]] QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
    std::vector<QTcpSocket*> m_held;
};

// One probe of the repair through the real registry, with when it started and what it gave.
struct ProbeLog {
    std::vector<std::chrono::milliseconds> starts;
    std::vector<Json> answers;
    std::function<void()> onAnswer;

    [[nodiscard]] bool pending() const { return starts.size() > answers.size(); }
};

QCoro::Task<std::optional<Json>> loggedProbe(std::shared_ptr<ProbeLog> log, RepairHostServices registry)
{
    log->starts.push_back(clock().elapsed());
    auto probing = registry.probeCurrentHost();
    std::optional<Json> answer = co_await std::move(probing);
    log->answers.push_back(answer.value_or(Json()));
    if (log->onAnswer)
        log->onAnswer();
    co_return answer;
}

// Runs the event loop until the pending probe has ended, at most `bound` of real time: its
// peer and its thread work in real time.
void waitForProbe(ProbeLog& log, std::chrono::milliseconds bound)
{
    if (!log.pending())
        return;
    QEventLoop loop;
    log.onAnswer = [&loop] { loop.quit(); };
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    loop.exec();
    log.onAnswer = {};
}

TEST_F(NetworkRepairTest, AHostThatNeverAnswersOrShowsAnotherNamesCertificateIsNoAnswer)
{
    // The app's own request routine (its connect time-out from the deployment settings)
    // probes a real loopback host. Neither host answers as the service: every attempt
    // fails, and the failover runs.
    serviceLocator().registerInstance<ApiClient>(std::make_shared<ApiClient>());
    const std::chrono::milliseconds connectTimeout = DeploymentSettings::compiledDefault().connectTimeout();
    ASSERT_TRUE(hostSeams().apiClient());
    ASSERT_EQ(hostSeams().apiClient()->context().connectTimeout, connectTimeout);
    SilentHost silent;
    standins::HostNames otherName;
    otherName.dnsNames = {"elsewhere.standin.test"};
    otherName.ipAddresses = {};
    standins::StandinService wrongName(standins::StandinService::Options{},
                                       test::testAuthority().issueHostCertificate(otherName));
    const QString wrongNameHost = QString::fromStdString(wrongName.baseUrl(wrongName.listen()));

    struct Case {
        const char* name;
        QString host;
        const char* code;
        // Between two attempts: the probe's own time, then the second between them.
        std::chrono::milliseconds spacing;
    };
    const Case cases[] = {
        {"accepts and never answers: the connect time-out ends each probe", silent.baseUrl(), "7408",
         connectTimeout + kRepairAttemptSpacing},
        {"a certificate for another name", wrongNameHost, "9502", kRepairAttemptSpacing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApiHosts::setWorkingHosts({c.host});
        ApiHosts::setCurrent(c.host);
        m_script = answering({kAnswered});
        auto log = std::make_shared<ProbeLog>();
        RepairHostServices services = scripted();
        services.probeCurrentHost = [log] { return loggedProbe(log, registryRepairServices()); };

        auto finished = std::make_shared<bool>(false);
        spawn(repairNetwork(m_controller, pageContext(), services), m_controller.get(), [finished] { *finished = true; });
        for (int step = 0; step < 2000 && !*finished; ++step) {
            if (log->pending()) {
                // A peer that ends the probe by itself (refusing the handshake) does so in
                // real time; a silent one leaves it to the connect time-out, whose end
                // travels back from the probe's thread.
                waitForProbe(*log, 10s);
                if (log->pending()) {
                    advance(connectTimeout);
                    waitForProbe(*log, 10s);
                }
            }
            advance(100ms);
        }
        ASSERT_TRUE(*finished) << log->starts.size() << " probes started, " << log->answers.size() << " ended";
        ASSERT_EQ(log->answers.size(), static_cast<std::size_t>(kRepairAttempts));
        for (const Json& answer : log->answers) {
            ASSERT_TRUE(answer.is_object() && answer.contains("error")) << answer.dump();
            EXPECT_EQ(textOfKey(answer["error"], "error_code"), QString::fromLatin1(c.code)) << answer.dump();
        }
        for (std::size_t i = 1; i < log->starts.size(); ++i) {
            EXPECT_GE(log->starts[i] - log->starts[i - 1], c.spacing) << "attempt " << i;
            EXPECT_LE(log->starts[i] - log->starts[i - 1], c.spacing + 200ms) << "attempt " << i;
        }
        EXPECT_EQ(m_script.failovers, 1);
        EXPECT_TRUE(resultTitles().isEmpty()) << "no success without the service's answer";
        EXPECT_EQ(progressDialogCount(), 0);
        m_script.failovers = 0;
    }
}

TEST(RepairAnswers, OnlyTheServicesOwnAnswerCounts)
{
    struct Case {
        const char* answer;
        bool service;
    };
    const Case cases[] = {
        {R"({"mark": "velmor-standin"})", true},
        // The service's error, and an HTTP status of its own, are its answers too.
        {R"({"host": "h", "error": {"code": 503, "reason": "busy", "message": "m"}})", true},
        {R"({"host": "h", "error": {"error_code": "error_503", "message": "busy"}})", true},
        {R"({"host": "h", "error": {"error_code": "7400"}})", false},
        {R"({"host": "h", "error": {"error_code": "7408"}})", false},
        {R"({"host": "h", "error": {"error_code": "9408"}})", false},
        {R"({"host": "h", "error": {"error_code": "9502"}})", false},
        {R"({"host": "h", "error": {"error_code": "9500"}})", false},
        {R"({"host": "h", "error": {"error_code": "6004"}})", false},
        // The probe's record of a ping that brought nothing back.
        {R"({"host": "h"})", false},
        {R"([])", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isServiceAnswer(Json::parse(c.answer)), c.service) << c.answer;
}

} // namespace
} // namespace velmor::app::testing
