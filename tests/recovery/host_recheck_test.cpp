// The host re-check on virtual time: the single-run guard, the two outcomes of the
// failover, the reload and its dialogs, the reset variant, the wait for the network at
// start-up and the wait for a screen.
#include "app/foundation/async/completer.h"
#include "app/main/background_tasks.h"
#include "app/foundation/transport/api_host_seams.h"
#include "app/recovery/host_recheck.h"
#include "tests/recovery/recovery_test_support.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;
using engine::plugins::ConnectionKind;

// Sets the answered flag before reporting the winner, because the code that onWinner() starts may
// read it. There is no suspension point, so the task is finished when the call returns.
QCoro::Task<void> winningFailover(std::shared_ptr<int> runs, bool answered, std::function<void()> onWinner)
{
    ++*runs;
    ApiHosts::setHostAnswered(answered);
    onWinner();
    co_return;
}

// The parameters are by value, so the frame owns the list and can move it on to the callback.
QCoro::Task<void> failingFailover(std::shared_ptr<int> runs, HostCheckErrors errors,
                                  RecoverySeams::ErrorCallback onErrors)
{
    ++*runs;
    onErrors(std::move(errors));
    co_return;
}

// Ends without calling back, which leaves the caller only the end of the task to go by.
QCoro::Task<void> idleFailover(std::shared_ptr<int> runs)
{
    ++*runs;
    co_return;
}

// Counts the run before suspending, so a test can see that it started while the gate is still
// closed. The flag and the callback follow once the gate is completed.
QCoro::Task<void> gatedFailover(std::shared_ptr<int> runs, Completer<void> gate, std::function<void()> onWinner)
{
    ++*runs;
    co_await gate;
    ApiHosts::setHostAnswered(true);
    onWinner();
}

// The co_return is never reached, but it makes this a coroutine. The exception is therefore kept
// in the task and rethrown where it is awaited, not thrown out of the call itself.
QCoro::Task<bool> throwingSessionLoad()
{
    throw std::runtime_error("stored session unreadable");
    co_return false;
}

QCoro::Task<std::vector<ConnectionKind>> reportedKinds(std::vector<ConnectionKind> kinds)
{
    co_return kinds;
}

// Lets a test hold the run as a task and ask isReady() at a chosen moment. The run starts at the
// call, so its first effects can be checked before events are processed.
QCoro::Task<void> runAndForget(HostCheckOptions options)
{
    auto pending = runStartupOnce(options);
    co_await std::move(pending);
}

// Adds scripted failovers and a run counter to RecoveryTest. A test picks a failover, starts a run
// and then moves the virtual clock to the moment it wants to look at.
class HostRecheck : public RecoveryTest {
protected:
    void useWinningFailover(bool answered = true)
    {
        // The counter is captured as a shared pointer, so the failover and the test see the same
        // number. The error callback is ignored, as this failover has a winner.
        recoverySeams().failover = [runs = m_failoverRuns, answered](std::function<void()> onWinner,
                                                                     RecoverySeams::ErrorCallback) {
            return winningFailover(runs, answered, std::move(onWinner));
        };
    }
    void useFailingFailover(HostCheckErrors errors)
    {
        // The list is captured by value and copied into each call, so the same failover can serve
        // several runs.
        recoverySeams().failover = [runs = m_failoverRuns, errors](std::function<void()>,
                                                                   RecoverySeams::ErrorCallback onErrors) {
            return failingFailover(runs, errors, std::move(onErrors));
        };
    }
    // Without this preference a silent run ends in a consent prompt, which would add a step to
    // m_log.
    void agreeToPrivacyPolicy() { (void)runTask(preferences().setBool(QStringLiteral("privacyPolicyAgreed"), true)); }

    // Starts a run; it ends with the failover, while its reload may go on.
    void start(HostCheckOptions options)
    {
        // The task is destroyed when start() returns, so it has to be finished by then. A failover
        // that suspends needs runAndForget() and a local that keeps the task, as in
        // OnlyOneRunAtATime.
        auto run = runAndForget(options);
        settle();
        EXPECT_TRUE(run.isReady()) << "the failover of these tests ends at once";
    }

    [[nodiscard]] QStringList titles() const
    {
        QStringList all;
        for (const MessageDialogState* dialog : resultDialogs())
            all.append(dialog->title());
        return all;
    }

    // Shared with the failover lambdas; it counts failovers that were started, so a refused run
    // leaves it unchanged.
    std::shared_ptr<int> m_failoverRuns = std::make_shared<int>(0);
};

// Follows one visible run through its phases: progress dialog, reload, a pause of 500 ms, then the
// result. The run's own task ends before the pause, while the guard stays up until the dialog is
// shown.
TEST_F(HostRecheck, AVisibleRecheckThatFindsAHostReloadsAndReportsSuccessAfterHalfASecond)
{
    agreeToPrivacyPolicy();
    (void)runTask(preferences().setString(QStringLiteral("host"), QStringLiteral("https://admin.test")));
    useWinningFailover();
    auto run = runAndForget({});
    // Checked before settle(), because once events are processed the run is over and its progress
    // dialog is gone.
    EXPECT_EQ(progressDialogCount(), 1) << "the progress dialog shows while the failover runs";
    settle();
    EXPECT_TRUE(run.isReady());
    // The whole list is compared, so the order counts and an extra step would fail. Signed out,
    // the reload has no "status" and no "accesses" entry.
    EXPECT_EQ(*m_log, (QStringList{"config", "translations", "session", "nodes"}));
    EXPECT_FALSE(preferences().containsKey(QStringLiteral("host"))) << "the override host is dropped";
    EXPECT_EQ(progressDialogCount(), 0);

    // 499 ms and then 1 ms put the clock at exactly 500 ms, which pins the pause from both sides.
    advance(499ms);
    EXPECT_TRUE(resultDialogs().empty());
    EXPECT_TRUE(hostCheckRunning()) << "the guard holds until the run has reported";
    advance(1ms);
    ASSERT_EQ(resultDialogs().size(), 1u);
    const MessageDialogState* success = resultDialogs().front();
    EXPECT_EQ(success->title(), QStringLiteral("T:host_get_success_title"));
    EXPECT_EQ(success->messageLines(), QStringList{QStringLiteral("T:host_get_success_msg")});
    EXPECT_FALSE(success->hasTitleColor());
    EXPECT_FALSE(hostCheckRunning());
    EXPECT_EQ(*m_failoverRuns, 1);
}

// Signing in adds two steps: "status" between the session and the nodes, and "accesses" with the
// session's token at the end.
TEST_F(HostRecheck, ASignedInReloadRefreshesTheStatusAndLoadsTheAccesses)
{
    agreeToPrivacyPolicy();
    *m_loggedIn = true;
    useWinningFailover();
    start({/*silent=*/true, /*reset=*/false});
    // One second is past the 500 ms after which a visible run reports, so a result shown by
    // mistake would be up by now.
    advance(1s);
    EXPECT_EQ(*m_log, (QStringList{"config", "translations", "session", "status", "nodes", "accesses:token-1"}));
    EXPECT_TRUE(resultDialogs().empty()) << "a silent run shows no result";
    EXPECT_EQ(progressDialogCount(), 0);
    EXPECT_FALSE(hostCheckRunning());
}

// Consent is deliberately not given here. The prompt is absent at 1499 ms and present at 1500 ms,
// and the count of one rules out a second prompt.
TEST_F(HostRecheck, ASilentRecheckWithoutConsentPromptsForItAboutOneAndAHalfSecondsLater)
{
    useWinningFailover();
    start({/*silent=*/true, /*reset=*/false});
    advance(1499ms);
    EXPECT_FALSE(m_log->contains(QStringLiteral("consent")));
    advance(1ms);
    EXPECT_EQ(m_log->count(QStringLiteral("consent")), 1);
    EXPECT_TRUE(resultDialogs().empty());
    EXPECT_FALSE(hostCheckRunning());
}

TEST_F(HostRecheck, OnlyOneRunAtATime)
{
    agreeToPrivacyPolicy();
    // Copies of the completer share one state: the lambda and the coroutine hold copies, and
    // completing this one resumes the suspended failover.
    Completer<void> gate;
    recoverySeams().failover = [runs = m_failoverRuns, gate](std::function<void()> onWinner,
                                                             RecoverySeams::ErrorCallback) {
        return gatedFailover(runs, gate, std::move(onWinner));
    };
    // Held in a local because it stays suspended until the gate opens. Being unfinished is what
    // makes the second call meet the guard.
    auto first = runAndForget({/*silent=*/true, /*reset=*/false});
    EXPECT_TRUE(hostCheckRunning());
    auto second = runAndForget({});
    EXPECT_TRUE(second.isReady()) << "a second call returns at once";
    EXPECT_EQ(*m_failoverRuns, 1);
    EXPECT_EQ(progressDialogCount(), 0) << "the refused visible call shows nothing";

    // No clock time is needed here: a silent run drops the guard once its reload is done, without
    // the 500 ms pause of a visible one.
    gate.complete();
    settle();
    EXPECT_TRUE(first.isReady());
    EXPECT_FALSE(hostCheckRunning());
    auto third = runAndForget({/*silent=*/true, /*reset=*/false});
    settle();
    EXPECT_EQ(*m_failoverRuns, 2) << "the guard is free again after the run";
}

TEST_F(HostRecheck, AFailoverThatCallsNeitherCallbackReleasesTheGuard)
{
    recoverySeams().failover = [runs = m_failoverRuns](std::function<void()>, RecoverySeams::ErrorCallback) {
        return idleFailover(runs);
    };
    // With no winner and no errors there is no reload and no result to wait for. The guard must
    // fall with the failover itself, or the second start() below would be refused and the count
    // would stay at 1.
    start({});
    EXPECT_FALSE(hostCheckRunning());
    EXPECT_EQ(progressDialogCount(), 0) << "its progress dialog goes too";
    start({});
    EXPECT_EQ(*m_failoverRuns, 2);
}

TEST_F(HostRecheck, TheRetryTimerAndTheBackgroundTaskRunASilentRecheck)
{
    agreeToPrivacyPolicy();
    useWinningFailover();
    // Must come before the array is built, since the array copies whatever functions the seams
    // hold at that moment.
    installRecoveryHooks();
    const std::function<QCoro::Task<void>()> callers[] = {hostSeams().runStartupOnceSilent,
                                                          backgroundSeams().runStartupOnceSilently};
    int expectedRuns = 0;
    for (const auto& caller : callers) {
        (void)runTask(m_clock, caller());
        ++expectedRuns;
        // Gives the reload time to finish, so the next caller finds the guard free. A caller
        // refused by it would leave the count behind expectedRuns.
        advance(1s);
        EXPECT_EQ(*m_failoverRuns, expectedRuns);
        EXPECT_EQ(progressDialogCount(), 0) << "silent: no progress dialog";
        EXPECT_TRUE(resultDialogs().empty());
    }
    // The hooks were put into process-wide seams, so they are taken out again before other tests
    // run.
    resetHostSeams();
    resetBackgroundSeams();
}

TEST_F(HostRecheck, WithoutARootNavigatorNothingRuns)
{
    useWinningFailover();
    // With the key detached there is no navigator to show anything on. The run must give up before
    // the failover and leave the guard down, so that a later call can still start.
    rootNavigatorKey().detach(&root());
    start({});
    EXPECT_EQ(*m_failoverRuns, 0);
    EXPECT_FALSE(hostCheckRunning());
    EXPECT_TRUE(m_log->isEmpty());
    // Attached again so that the fixture is left as it was found.
    rootNavigatorKey().attach(&root());
}

TEST_F(HostRecheck, NoHostAnsweringShowsTheErrorsUnlessSilent)
{
    // The second record has no message. It still takes a line in the dialog, an empty one, so the
    // two records give two lines.
    useFailingFailover({failureRecord(QStringLiteral("https://a.test"), QStringLiteral("Connection refused (9502)")),
                        failureRecord(QStringLiteral("https://b.test"), std::nullopt)});
    // The button is labelled with the retry text, or with the dismiss text when the retry text has
    // no translation. The second row removes that translation to force the fallback.
    const struct {
        bool silent;
        QStringList missing;
        int dialogs;
        const char* button;
    } cases[] = {
        {false, {}, 1, "T:retry_hosts_check"},
        {false, {QStringLiteral("retry_hosts_check")}, 1, "T:popup_dismiss"},
        {true, {}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.silent ? "silent" : "visible");
        translateByKey(c.missing);
        start({c.silent, false});
        EXPECT_FALSE(hostCheckRunning());
        EXPECT_EQ(progressDialogCount(), 0);
        const auto dialogs = resultDialogs();
        ASSERT_EQ(static_cast<int>(dialogs.size()), c.dialogs);
        if (c.dialogs == 1) {
            const MessageDialogState* failure = dialogs.front();
            EXPECT_EQ(failure->title(), QStringLiteral("T:host_get_failed_title"));
            EXPECT_EQ(failure->messageLines(), (QStringList{QStringLiteral("Connection refused (9502)"), QString()}));
            // fromRgba() reads the value as alpha, red, green, blue and keeps the alpha byte, so
            // the expected colour is fully opaque.
            EXPECT_EQ(failure->titleColor(), QColor::fromRgba(0xFFF44336u));
            EXPECT_FALSE(failure->showCloseButton());
            EXPECT_EQ(failure->buttonLabel(), QString::fromLatin1(c.button));
            EXPECT_FALSE(failure->options().topImage->source.isEmpty()) << "the brand's error picture is on top";
            // Closes this row's dialog; otherwise the next row would count it as its own.
            root().pop();
            settle();
        }
        EXPECT_TRUE(m_log->isEmpty()) << "nothing is reloaded without a host";
    }
}

// The failover finds a winner in these rows, and it is the reload that breaks, at the stored
// session. A plain run reports this only if no host has answered, a reset reports it under its own
// title, and a silent reset shows nothing.
TEST_F(HostRecheck, AFailedReloadShowsTheFailureWhereTheRunMayShowIt)
{
    agreeToPrivacyPolicy();
    const struct {
        const char* name;
        HostCheckOptions options;
        bool hostAnswered;
        QStringList titles;
    } cases[] = {
        {"plain, host answered", {false, false}, true, {}},
        {"plain, no host answered", {false, false}, false, {QStringLiteral("T:host_get_failed_title")}},
        {"reset", {false, true}, true, {QStringLiteral("T:brain_reset_failed_title")}},
        {"silent reset", {true, true}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recoverySeams().loadStoredSession = throwingSessionLoad;
        // The winner callback runs in both cases; the argument only decides what hostAnswered()
        // says when the reload fails.
        useWinningFailover(c.hostAnswered);
        start(c.options);
        advance(1s);
        // A reload that throws must still release the guard, or the next row's run would be
        // refused.
        EXPECT_FALSE(hostCheckRunning());
        EXPECT_EQ(progressDialogCount(), 0);
        EXPECT_EQ(titles(), c.titles);
        // Clears whatever the row left open, down to the root page, so that titles() starts empty
        // for the next row.
        while (root().canPop())
            root().pop();
        settle();
    }
}

// Starts from a different identity, a page other than home and an open dialog, so that each thing
// the reset puts back has something to undo.
TEST_F(HostRecheck, TheResetVariantGoesBackToTheDefaultIdentityAndHome)
{
    agreeToPrivacyPolicy();
    for (const char* key : {"host", "hideRouteModeTip", "hideDNSModeTip"})
        (void)runTask(preferences().setString(QString::fromLatin1(key), QStringLiteral("x")));
    (void)runTask(preferences().setString(QStringLiteral("app"), QStringLiteral("zorvane")));
    // Storing the preference is enough to change both the id and the brand. If it were not, the
    // checks after the reset would pass without proving anything.
    ASSERT_EQ(AppContext::appId(), QStringLiteral("zorvane"));
    ASSERT_TRUE(currentBrandStyle().isZorvane());
    router().push(QStringLiteral("/store"));
    settle();
    // This task becomes ready when its dialog is closed, which is how the test learns below that
    // the reset closed it.
    auto leftOpen = showMessageDialog(pageContext(), MessageDialogOptions{});
    settle();

    useWinningFailover();
    start({/*silent=*/false, /*reset=*/true});
    // A visible reset reports after the same 500 ms as a plain run.
    advance(500ms);

    EXPECT_EQ(AppContext::appId(), QStringLiteral("brello"));
    EXPECT_TRUE(currentBrandStyle().isBrello());
    EXPECT_TRUE(m_log->contains(QStringLiteral("disconnect")));
    for (const char* key : {"host", "hideRouteModeTip", "hideDNSModeTip", "app"})
        EXPECT_FALSE(preferences().containsKey(QString::fromLatin1(key))) << key;
    // Exactly one store is opened, the one named after the default id.
    EXPECT_EQ(m_securePlugin->openedNames(), std::vector<QString>{QStringLiteral("brello_app_config_service")});
    EXPECT_EQ(pageNames(shell()), std::vector<QString>{QStringLiteral("home")});
    EXPECT_TRUE(leftOpen.isReady()) << "the dialog that was open is closed";
    EXPECT_EQ(titles(), QStringList{QStringLiteral("T:brain_reset_success_title")});
}

// The id is already the default, so no store is opened and "app" stays as stored. The disconnect
// still happens, so the reset is not skipped as a whole.
TEST_F(HostRecheck, AResetOnTheDefaultIdentityKeepsItsStore)
{
    agreeToPrivacyPolicy();
    (void)runTask(preferences().setString(QStringLiteral("app"), QStringLiteral("brello")));
    useWinningFailover();
    start({/*silent=*/true, /*reset=*/true});
    advance(1s);
    EXPECT_TRUE(m_securePlugin->openedNames().empty());
    EXPECT_EQ(preferences().getString(QStringLiteral("app")), std::optional<QString>(QStringLiteral("brello")));
    EXPECT_TRUE(m_log->contains(QStringLiteral("disconnect")));
}

TEST_F(HostRecheck, AtStartupTheNetworkIsAwaitedBeforeAnyDialog)
{
    agreeToPrivacyPolicy();
    useWinningFailover();
    const HostCheckErrors errors{failureRecord(QStringLiteral("https://a.test"), QStringLiteral("No network"))};

    // Offline throughout: ten looks two seconds apart, then the dialog.
    m_online->assign(10, false);
    // The looks fall at 0, 2, 4 and so on up to 18 seconds. The tenth is followed by a last wait
    // of two seconds, so the dialog comes at 20 seconds.
    auto offline = handleHostCheckErrors(errors, /*fromStartup=*/true);
    advance(1ms);
    // 1 + 19998 ms leaves the clock one millisecond short of 20 seconds; the next step completes
    // it.
    advance(19998ms);
    EXPECT_TRUE(resultDialogs().empty());
    advance(1ms);
    EXPECT_TRUE(offline.isReady());
    EXPECT_EQ(m_log->count(QStringLiteral("connectivity")), 10);
    EXPECT_EQ(titles(), QStringList{QStringLiteral("T:host_get_failed_title")});
    EXPECT_EQ(*m_failoverRuns, 0);
    // Closes the failure dialog, so that the check for no dialogs in the second half looks at that
    // half alone.
    root().pop();
    settle();

    // Back on the third look: a silent re-check and a device registration instead.
    m_log->clear();
    m_online->assign({false, false, true});
    auto recovered = handleHostCheckErrors(errors, /*fromStartup=*/true);
    // The third look comes after two waits of two seconds, so four seconds are enough for it. The
    // silent run and the registration need no further time.
    advance(4s);
    EXPECT_TRUE(recovered.isReady());
    EXPECT_EQ(*m_failoverRuns, 1);
    EXPECT_EQ(m_log->count(QStringLiteral("registerDevice")), 1);
    // The registration has to follow the reload, so "config" stands before it in the log.
    EXPECT_LT(m_log->indexOf(QStringLiteral("config")), m_log->indexOf(QStringLiteral("registerDevice")));
    EXPECT_TRUE(resultDialogs().empty());
}

TEST_F(HostRecheck, AnEmptyErrorListShowsNothing)
{
    // Both values are tried because the start-up path would otherwise ask for the network first.
    for (const bool fromStartup : {false, true}) {
        auto handled = handleHostCheckErrors({}, fromStartup);
        settle();
        EXPECT_TRUE(handled.isReady());
        EXPECT_TRUE(resultDialogs().empty());
        EXPECT_TRUE(m_log->isEmpty()) << "not even the network is asked";
    }
}

// The last row fixes the mixed case: a None in the list means offline, even beside a real
// connection. An implementation that looked only for some usable kind would get it wrong.
TEST_F(HostRecheck, OnlineMeansAnyKindButNone)
{
    const struct {
        std::vector<ConnectionKind> kinds;
        bool online;
    } cases[] = {
        {{ConnectionKind::None}, false},
        {{ConnectionKind::Wifi}, true},
        {{ConnectionKind::Vpn, ConnectionKind::Other}, true},
        {{ConnectionKind::Ethernet, ConnectionKind::None}, false},
    };
    for (const auto& c : cases) {
        // The kinds are copied into the lambda, so the seam does not refer to the loop's row.
        recoverySeams().connectionKinds = [kinds = c.kinds] { return reportedKinds(kinds); };
        EXPECT_EQ(runTask(m_clock, isOnline()), c.online);
    }
}

TEST_F(HostRecheck, TheWaitForAScreenTestsEveryHalfSecondForThirtySeconds)
{
    rootNavigatorKey().detach(&root());
    // The clock is virtual and may already have moved, so the wait is measured as a difference.
    const auto started = m_clock.elapsed();
    const std::optional<NavigationContext> none = runTask(m_clock, waitForRootContext());
    EXPECT_FALSE(none.has_value());
    EXPECT_EQ(m_clock.elapsed() - started, 30000ms) << "60 waits of 500 ms";

    // A screen that comes after ten seconds is found at the next test.
    auto waiting = waitForRootContext(/*waitFirst=*/true);
    // The tests fall on multiples of 500 ms. At 9999 ms the nineteenth has failed and the
    // twentieth, at 10000 ms, is one millisecond away.
    advance(9999ms);
    EXPECT_FALSE(waiting.isReady());
    // Attaching alone does not wake the waiting task; it finds the navigator at its next test.
    rootNavigatorKey().attach(&root());
    advance(1ms);
    ASSERT_TRUE(waiting.isReady());
    // The task is already finished, so runTask() only takes the value out and needs no clock.
    const std::optional<NavigationContext> found = runTask(std::move(waiting));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->navigator(), &root());
}

} // namespace
} // namespace velmor::app::testing
