// The host re-check against the stand-in service on loopback, with the real failover: a
// host that is back, a host that is gone, and a start-up whose network comes back.
#include "app/foundation/services/service_locator.h"
#include "app/foundation/settings/deployment_settings.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_host_seams.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/recovery/host_recheck.h"
#include "tests/recovery/recovery_test_support.h"
#include "tests/support/fakes/fake_analytics.h"
#include "tests/support/service/standin_harness.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// Takes the options by value, so the coroutine frame holds its own copy for as long as the run is
// suspended. QCoro tasks start at the call, so the check is already under way when this returns.
QCoro::Task<void> recheck(HostCheckOptions options)
{
    co_await runStartupOnce(options);
}

// Built-in hosts and pages that refuse connections, so that only the hosts a test names
// can answer.
DeploymentSettings refusingBuiltIns()
{
    const std::string refused = "https://127.0.0.1:" + std::to_string(test::refusedPort());
    const std::string text = R"({"hosts": {"built_in": [")" + refused + R"("], "channels": {"seo": [")" + refused +
                             R"("]}, "pages": [")" + refused + R"(/pages/none"]}})";
    return DeploymentSettings::fromOverride(text);
}

// Runs the re-check over real sockets and real time, while the reload steps are only written to
// m_log. Much of what it touches is process-wide, so the constructor resets that state before
// installing its own and the destructor resets it again for the next test.
class HostRecheckStandin : public ::testing::Test {
protected:
    HostRecheckStandin()
    {
        ApiHosts::resetForTesting();
        resetHostSeams();
        AppContext::resetForTesting();
        resetRecoverySeams();
        resetHostCheckForTesting();
        serviceLocator().resetForTesting();
        serviceLocator().setAllowReassignment(true);
        serviceLocator().registerInstance<AnalyticsService>(std::make_shared<AnalyticsService>(m_backend));
        // The last field matches the "seo" key in refusingBuiltIns(), whose list holds only the
        // refused address.
        m_client->context().identity = [] {
            return ApiClient::Identity{QStringLiteral("brello"), QStringLiteral("1.2.3"), QStringLiteral("device-1"),
                                       QStringLiteral("seo")};
        };
        serviceLocator().registerInstance<ApiClient>(m_client);
        // The seam hands out a reference to a member through a captured this, so it must not
        // outlive the fixture. The destructor's resetHostSeams() drops it in time.
        hostSeams().settings = [this]() -> const DeploymentSettings& { return m_settings; };

        // Comes after resetRecoverySeams(), so that the reset cannot undo it. The shared bool
        // starts false and the fixture keeps no pointer to it, so no test here can change it.
        recordReloadSteps(m_log, std::make_shared<bool>(false), m_online);
        // Consent counts as given; a silent run without it would end in a consent prompt.
        recoverySeams().isPrivacyPolicyAgreed = [] { return true; };
        resetShellSeams();
        translateByKey();
        // The completer is reset before the router is created and completed before the first go().
        // The events are then processed, so a test starts with the navigation to "/" already
        // handled.
        resetStartupCompleterForTesting();
        m_router = createAppRouter();
        startupCompleter().complete();
        m_router->go(QStringLiteral("/"));
        processPendingEvents();
    }

    ~HostRecheckStandin() override
    {
        // The router goes first, and its pending events are handled while the page builders and
        // seams are still in place. Only then are those reset.
        m_router.reset();
        processPendingEvents();
        resetRoutePageBuilders();
        resetShellSeams();
        resetRecoverySeams();
        resetHostCheckForTesting();
        resetHostSeams();
        serviceLocator().resetForTesting();
        ApiHosts::resetForTesting();
    }

    [[nodiscard]] QStringList dialogTitles() const
    {
        QStringList titles;
        for (const auto& entry : m_router->rootNavigator()->entries()) {
            const auto* state = qobject_cast<MessageDialogState*>(entry->pageState());
            // The progress dialog is a MessageDialogState too and is up during a visible run.
            // Without this exclusion, a wait for a non-empty list would end before there is any
            // result.
            if (state && !qobject_cast<const ProgressDialogViewState*>(state))
                titles.append(state->title());
        }
        return titles;
    }

    [[nodiscard]] const MessageDialogState* topMessageDialog() const
    {
        const auto top = m_router->rootNavigator()->top();
        // Gives null both when the navigator is empty and when its top entry is some other kind of
        // page. Unlike dialogTitles(), it does not skip a progress dialog.
        return top ? qobject_cast<const MessageDialogState*>(top->pageState()) : nullptr;
    }

    // These initialisers run before the constructor body, so the backend, the client and the
    // settings exist when the body registers or refers to them.
    std::shared_ptr<fakes::RecordingAnalyticsBackend> m_backend = std::make_shared<fakes::RecordingAnalyticsBackend>();
    std::shared_ptr<ApiClient> m_client = std::make_shared<ApiClient>();
    DeploymentSettings m_settings = refusingBuiltIns();
    test::StandinHarness m_harness;
    TestPages m_pages;
    std::unique_ptr<Router> m_router;
    StepLog m_log = std::make_shared<QStringList>();
    // The scripted answers to the connectivity question; empty unless a test assigns some.
    std::shared_ptr<std::vector<bool>> m_online = std::make_shared<std::vector<bool>>();
};

TEST_F(HostRecheckStandin, AHostThatIsBackIsFoundAndTheAppReloads)
{
    const QString host = m_harness.baseUrl(m_harness.listen());
    ApiHosts::setWorkingHosts({host});
    auto run = recheck({});
    ASSERT_TRUE(processEventsUntil([this] { return !dialogTitles().isEmpty(); }, 20s));
    EXPECT_EQ(dialogTitles(), QStringList{QStringLiteral("T:host_get_success_title")});
    EXPECT_EQ(ApiHosts::currentHost(), host);
    EXPECT_TRUE(ApiHosts::hostAnswered());
    EXPECT_TRUE(m_log->contains(QStringLiteral("config")));
    // The dialog being up does not prove that the guard has been released, so its release is
    // waited for.
    EXPECT_TRUE(processEventsUntil([] { return !hostCheckRunning(); }, 20s));
}

TEST_F(HostRecheckStandin, AHostThatIsGoneEndsInTheFailureDialogWithItsErrors)
{
    // The host's port no longer takes connections.
    const QString host = QStringLiteral("https://127.0.0.1:%1").arg(test::refusedPort());
    ApiHosts::setWorkingHosts({host});
    auto run = recheck({});
    ASSERT_TRUE(processEventsUntil([this] { return !dialogTitles().isEmpty(); }, 30s));
    EXPECT_EQ(dialogTitles(), QStringList{QStringLiteral("T:host_get_failed_title")});
    const MessageDialogState* failure = topMessageDialog();
    // Stops the test here if something else is on top, before the pointer is used below.
    ASSERT_NE(failure, nullptr);
    ASSERT_FALSE(failure->messageLines().isEmpty());
    EXPECT_FALSE(failure->messageLines().front().isEmpty()) << "the failover's message reaches the user";
    EXPECT_FALSE(ApiHosts::hostAnswered());
    EXPECT_FALSE(hostCheckRunning());
    EXPECT_FALSE(m_log->contains(QStringLiteral("config"))) << "nothing is reloaded without a host";
}

TEST_F(HostRecheckStandin, AtStartupANetworkThatComesBackLeadsToASilentRecheckAndARegistration)
{
    const QString host = m_harness.baseUrl(m_harness.listen());
    ApiHosts::setWorkingHosts({host});
    // The first look finds no network and the second finds one, which gives the two "connectivity"
    // entries counted below.
    m_online->assign({false, true});
    // The record only has to be present: with an empty list the call would return without asking
    // for the network.
    const HostCheckErrors errors{failureRecord(QStringLiteral("https://127.0.0.1:1"), QStringLiteral("offline"))};
    (void)runTask(handleHostCheckErrors(errors, /*fromStartup=*/true), 30s);
    EXPECT_EQ(m_log->count(QStringLiteral("connectivity")), 2);
    EXPECT_EQ(m_log->count(QStringLiteral("registerDevice")), 1);
    EXPECT_EQ(ApiHosts::currentHost(), host);
    EXPECT_TRUE(ApiHosts::hostAnswered());
    EXPECT_TRUE(dialogTitles().isEmpty()) << "a silent re-check shows nothing";
}

} // namespace
} // namespace velmor::app::testing
