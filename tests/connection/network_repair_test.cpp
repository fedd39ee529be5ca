// Network repair on the app's router and virtual time: the confirmation, the switch-off,
// the attempts a second apart, the failover with its winner attempt, and the dialogs; with
// the fake runner on the VPN channel and a scripted host registry.
#include "app/connection/model/connection_controller.h"
#include "app/connection/model/network_repair.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/time/clock.h"

#include "tests/recovery/recovery_test_support.h"
#include "tests/support/fake_runner/fake_runner.h"

#include <gtest/gtest.h>

#include <chrono>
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

} // namespace
} // namespace velmor::app::testing
