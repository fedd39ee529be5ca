// The guarded start-up on fakes and virtual time: its order with the log lines and the
// progress values, the clipboard step's time-out, the crash view after a failure, and the
// command line of main.
#include "app/foundation/async/spawn.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/desktop/install_params.h"
#include "app/foundation/services/startup_progress.h"
#include "app/foundation/time/clock.h"
#include "app/main/app_main.h"
#include "app/main/startup.h"
#include "tests/foundation/desktop/desktop_test_support.h"
#include "tests/support/run_task.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// Checks the condition before the first wait, so one that already holds ends the task at once. The
// function is taken by value because the coroutine frame has to keep it across the suspensions.
QCoro::Task<void> until(std::function<bool()> done)
{
    while (!done())
        co_await delay(10ms);
}

// The delay makes the task suspend before it throws, so the error appears after the caller has
// gone on. The message is a value for the same reason: it must outlive the call expression.
QCoro::Task<void> failLater(QString message)
{
    co_await delay(1ms);
    throw std::runtime_error(message.toStdString());
}

// Replaces the three start-up hooks with recorders. The first two write to the same journal as the
// fakes, which lets a test compare the order of hook calls and platform calls in one list. The
// failure flags are read when a hook runs, so a test can set them after construction.
class StartupTest : public DesktopServicesTest {
public:
    StartupTest()
    {
        // Starts from fresh hooks, so nothing set by an earlier test remains.
        resetStartupHooks();
        StartupHooks& hooks = startupHooks();
        hooks.prepareServices = [this] {
            // The entry is written before the possible throw, so a failed attempt is in the
            // journal too. On failure install() is skipped.
            m_journal->push_back(QStringLiteral("prepareServices"));
            if (m_failPrepare)
                throw std::runtime_error("bad deployment settings");
            install();
        };
        hooks.startRoot = [this] {
            m_journal->push_back(QStringLiteral("startRoot"));
            // Taken before the throw, so the value is known for a root view that fails as well as
            // for one that loads.
            m_rootProgress = startupProgress();
            if (m_failRoot)
                throw std::runtime_error("the root view did not load");
        };
        hooks.showCrashView = [this](const QString& text) {
            m_crashTexts.push_back(text);
            m_crashProgress = startupProgress();
        };
    }
    // The hooks capture this fixture by pointer and must be gone before it is.
    ~StartupTest() override { resetStartupHooks(); }

protected:
    // The log from the checkpoint after the services on.
    [[nodiscard]] QStringList logAfterServices() const
    {
        const QStringList lines = logLines();
        const qsizetype from = lines.indexOf(QStringLiteral("Ssc"));
        // A missing "Ssc" gives index -1; the empty list then makes the comparisons in the tests
        // fail plainly.
        return from < 0 ? QStringList() : lines.mid(from);
    }

    bool m_failPrepare = false;
    bool m_failRoot = false;
    // Empty until the root hook has run, which keeps "never called" apart from a progress of zero.
    std::optional<double> m_rootProgress;
    std::vector<QString> m_crashTexts;
    std::optional<double> m_crashProgress;
};

// The run without faults, and the reference for the tests below: they look for the places where
// their log lines and progress values depart from these.
TEST_F(StartupTest, RunsEveryStepInOrderWithItsCheckpointsAndProgress)
{
    // The text before "?" is not part of the parameters: "page?source=partner&u=123" has to give
    // source "partner" and u "123", as checked at the end.
    m_clipboard->setContent(QStringLiteral("page?source=partner&u=123"));
    runTask(m_clock, runMainBody());

    // The streamed message is evaluated only when the check fails, and then the vector has a first
    // element, so front() is valid here.
    EXPECT_TRUE(m_crashTexts.empty()) << m_crashTexts.front().toStdString();
    const QStringList lines = logLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("----------PROD LOGS----------"));
    EXPECT_LT(lines.indexOf(QStringLiteral("SDpgc")), lines.indexOf(QStringLiteral("Iarc")));
    EXPECT_EQ(logAfterServices(),
              (QStringList{"Ssc", "Tlfcs", "Tlfcc", "GCdic", "WI", "Brc", "Service set up", "VPN access request",
                           "App context setup", "App context initialized", "acsacfes", "Tunnel Init",
                           "Window set up", "Str()", "r()e"}));
    // The trail is compared whole, so an extra or repeated value fails too. Values 14 and 16 are
    // absent because they belong to a clipboard that fails and one that times out.
    EXPECT_EQ(m_progress, (std::vector<double>{1, 2, 3, 7, 7.1, 7.2, 7.3, 8, 9, 10, 12, 13, 15, 17, 23, 24, 25, 26,
                                               30, 31, 32}));
    // The root view starts at 31; the final 32 follows once its hook has returned.
    EXPECT_EQ(m_rootProgress, 31);

    // The platform steps, in the body's order: services, clipboard, window manager, device,
    // then the tray and the fixed window, then the root view.
    const QStringList& journal = *m_journal;
    const auto at = [&journal](const char* call) { return journal.indexOf(QString::fromLatin1(call)); };
    // A call that was never made has index -1. With the first index at least 0 and each later one
    // strictly greater, the chain proves that all these calls happened as well as their order.
    ASSERT_GE(at("prepareServices"), 0);
    EXPECT_LT(at("prepareServices"), at("clipboard.text"));
    EXPECT_LT(at("clipboard.text"), at("window.ensureInitialized"));
    EXPECT_LT(at("window.ensureInitialized"), at("device.deviceInfo"));
    EXPECT_LT(at("device.deviceInfo"), at("tray.addListener"));
    EXPECT_LT(at("tray.addListener"), at("window.setSize 420x720"));
    EXPECT_LT(at("window.setSize 420x720"), at("startRoot"));
    // Equal minimum and maximum sizes are what fix the window at 420x720.
    EXPECT_EQ(m_window->minimumSize(), QSize(420, 720));
    EXPECT_EQ(m_window->maximumSize(), QSize(420, 720));
    EXPECT_EQ(m_window->size(), QSize(420, 720));

    // The runner was asked for access (helper mode), then told the device.
    const auto methods = m_runner.methods();
    ASSERT_GE(methods.size(), 2u);
    EXPECT_EQ(methods[0], "access");
    EXPECT_EQ(methods[1], "init");
    // The install source holds for this process; the device identity is set.
    EXPECT_EQ(installParam(QStringLiteral("u")), QStringLiteral("123"));
    EXPECT_EQ(AppContext::source(), QStringLiteral("partner"));
    EXPECT_EQ(AppContext::deviceId().size(), 32);
    EXPECT_TRUE(m_asyncErrors.empty());
}

TEST_F(StartupTest, AClipboardThatHangsIsGivenUpAfterTwoSecondsWithProgress16)
{
    m_clipboard->setContent(QStringLiteral("source=late"));
    // The read stays pending until release() is called further down, so the start-up can get past
    // this step by its time-out alone.
    m_clipboard->setHanging(true);
    runTask(m_clock, runMainBody());

    EXPECT_TRUE(m_crashTexts.empty());
    const QStringList lines = logAfterServices();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("Ssc"));
    // The time-out is reported (both logs), and the start-up goes on without a checkpoint.
    EXPECT_EQ(lines[1], QStringLiteral("reading the install parameters took longer than 2000 ms"));
    EXPECT_EQ(lines[2], QStringLiteral("reading the install parameters took longer than 2000 ms"));
    EXPECT_EQ(lines[3], QStringLiteral("WI"));
    EXPECT_FALSE(lines.contains(QStringLiteral("GCdic")));
    // std::search looks for an unbroken run. Going straight from 10 to 16 therefore also proves
    // that 12, 13 and 15, which a successful read passes through, were not set.
    const std::vector<double> expected{9, 10, 16, 17, 23};
    const auto from = std::search(m_progress.begin(), m_progress.end(), expected.begin(), expected.end());
    EXPECT_NE(from, m_progress.end()) << "progress trail without 10, 16, 17";
    EXPECT_EQ(m_progress.back(), 32);
    EXPECT_TRUE(installParams().empty());
    // Measured on the virtual clock for the whole start-up. The lower bound shows that the full
    // time-out was waited for, the upper one that the other steps together add less than 100 ms.
    EXPECT_GE(m_clock.elapsed(), 2000ms);
    EXPECT_LT(m_clock.elapsed(), 2100ms);

    // The read that was given up finishes later: the parameters only grow, and the
    // progress of the finished start-up stays where it is.
    const std::vector<double> before = m_progress;
    m_clipboard->release();
    processPendingEvents();
    EXPECT_EQ(installParam(QStringLiteral("source")), QStringLiteral("late"));
    // Had the late read still reported its steps, the trail would have grown past 32 and the
    // current value would have moved back.
    EXPECT_EQ(m_progress, before);
    EXPECT_EQ(startupProgress(), 32);
}

// Unlike a time-out, a read that fails still ends the step normally: "GCdic" is logged and the
// progress goes 10, 14, 15, 17. The error stands once in the log here, where the time-out stands
// twice.
TEST_F(StartupTest, AClipboardThatFailsIsLoggedByTheStepAndTheStartUpGoesOn)
{
    m_clipboard->setFailing(true);
    runTask(m_clock, runMainBody());

    const QStringList lines = logAfterServices();
    EXPECT_EQ(lines.mid(0, 4), (QStringList{"Ssc", "the clipboard is locked", "GCdic", "WI"}));
    const std::vector<double> expected{10, 14, 15, 17};
    EXPECT_NE(std::search(m_progress.begin(), m_progress.end(), expected.begin(), expected.end()), m_progress.end());
    EXPECT_TRUE(m_crashTexts.empty());
}

// Both steps fail in the same run, so this also shows that one failure does not keep the other
// step from being tried.
TEST_F(StartupTest, AFailedTrayOrWindowStepIsReportedAndTheStartUpGoesOn)
{
    m_window->failOn({QStringLiteral("setSize")});
    m_tray->setFailing(true);
    runTask(m_clock, runMainBody());

    EXPECT_TRUE(m_crashTexts.empty());
    EXPECT_EQ(m_rootProgress, 31);
    EXPECT_EQ(startupProgress(), 32);
    const QStringList lines = logAfterServices();
    const qsizetype reported = lines.indexOf(QStringLiteral("window manager failed at setSize"));
    ASSERT_GE(reported, 0) << lines.join(QLatin1Char('|')).toStdString();
    // The error comes before "Window set up", so the checkpoint is still reached after the
    // failure. A missing checkpoint would have index -1 and fail here too.
    EXPECT_LT(reported, lines.indexOf(QStringLiteral("Window set up")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Tray error: tray failed at setContextMenu")));
    // Not an init failure: no analytics event for it.
    EXPECT_TRUE(events("error_app_init").empty());
}

// One way to break the start-up and what must follow: the error text, the progress at which it
// stops, and whether the services were far enough along for an analytics event.
struct FailureCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture and get the test as an
    // argument. The parameter is the base fixture because StartupFailureTest, which itself needs
    // this struct, is declared later; the lambdas cast down to it.
    void (*inject)(StartupTest& test);
    const char* error;
    double progress;
    bool analyticsReady;
};

// Gives the table's lambdas public access to protected members of the fixture. Their downcast is
// valid because the test below passes itself, an object of this class.
class StartupFailureTest : public StartupTest, public ::testing::WithParamInterface<FailureCase> {
public:
    void failPrepare() { m_failPrepare = true; }
    void failRoot() { m_failRoot = true; }
    fakes::FakeWindowManager& window() { return *m_window; }
    fakes::FakeDeviceInfo& device() { return *m_device; }
};

// Each progress is the last value of the full trail before the failing step finishes. The window
// manager, for example, stops at 15, and the 17 that would come next is never set.
const FailureCase kFailureCases[] = {
    {"BeforeTheServices", [](StartupTest& t) { static_cast<StartupFailureTest&>(t).failPrepare(); },
     "bad deployment settings", 1, false},
    {"WindowManager",
     [](StartupTest& t) {
         static_cast<StartupFailureTest&>(t).window().failOn({QStringLiteral("ensureInitialized")});
     },
     "window manager failed at ensureInitialized", 15, true},
    // The access request (helper mode) came before the device identity.
    {"AppContext", [](StartupTest& t) { static_cast<StartupFailureTest&>(t).device().setFailing(true); },
     "the machine cannot be described", 25, true},
    {"RootView", [](StartupTest& t) { static_cast<StartupFailureTest&>(t).failRoot(); }, "the root view did not load",
     31, true},
};

TEST_P(StartupFailureTest, ShowsTheCrashViewWithTheProgressAndTheStepsLocation)
{
    const FailureCase& c = GetParam();
    c.inject(*this);
    runTask(m_clock, runMainBody());

    ASSERT_EQ(m_crashTexts.size(), 1u);
    const QString text = m_crashTexts.front();
    // One frame of the start-up's own source: "s:<line>:<column>".
    const QRegularExpression form(QStringLiteral("^s:\\d+:\\d+: ")
                                  + QRegularExpression::escape(QString::fromUtf8(c.error)) + QStringLiteral("$"));
    EXPECT_TRUE(form.match(text).hasMatch()) << text.toStdString();
    // The value is checked as the crash view saw it and again after the run, so nothing may move
    // the progress once the failure is shown.
    EXPECT_EQ(m_crashProgress, c.progress);
    EXPECT_EQ(startupProgress(), c.progress);
    // Nothing after the failed step ran.
    EXPECT_EQ(m_journal->contains(QStringLiteral("startRoot")), m_failRoot);
    EXPECT_FALSE(logLines().contains(QStringLiteral("r()e")));

    const auto reported = events("error_app_init");
    if (c.analyticsReady) {
        ASSERT_EQ(reported.size(), 1u);
        const auto* reason = reported.front().parameters.find("reason");
        ASSERT_NE(reason, nullptr);
        // getIf gives null when the parameter holds another type, so this is checked before the
        // value is read.
        ASSERT_NE(reason->getIf<std::string>(), nullptr);
        EXPECT_EQ(*reason->getIf<std::string>(), c.error);
        // Both logs carry the error.
        EXPECT_EQ(logLines().count(QString::fromUtf8(c.error)), 2);
    } else {
        EXPECT_TRUE(reported.empty());
        // The failing hook threw before install(), so the fake analytics must not have been
        // touched at all.
        EXPECT_TRUE(m_analytics->calls().empty());
    }
}

// The case name becomes the end of the test name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Steps, StartupFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

// Covers errors from tasks that nobody awaits. The main body does not run here, so the services
// and the handler are set up by hand first.
TEST_F(StartupTest, TheErrorGuardReportsEscapedErrorsAsAsyncErrors)
{
    registerAll();
    setAsyncErrorHandler(reportAsyncStartupError);
    // Nothing awaits the spawned task, so its exception can reach the test only through the
    // handler. The next line runs the virtual clock until the event has arrived.
    spawn(failLater(QStringLiteral("late failure")));
    runTask(m_clock, until([this] { return !events("error_app_async").empty(); }));

    const auto reported = events("error_app_async");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(*reported.front().parameters.find("reason")->getIf<std::string>(), "late failure");
    EXPECT_EQ(logLines().count(QStringLiteral("late failure")), 2);
}

TEST(StartArguments, ReadTheDriverOptionAndTheStartLanguage)
{
    struct Case {
        QStringList options;
        bool uninstall;
        std::optional<QString> language;
    };
    // The match is exact: another case, a trailing space, a single dash or a longer option name
    // gives no language. An unknown value counts as no language and is not an error.
    const Case cases[] = {
        {{}, false, std::nullopt},
        {{"--lang=zh_hans"}, false, QStringLiteral("zh_hans")},
        {{"--lang=en"}, false, QStringLiteral("en")},
        {{"--lang=fr"}, false, std::nullopt},
        {{"--lang="}, false, std::nullopt},
        {{"--lang=ZH_HANS"}, false, std::nullopt},
        {{"--lang=zh_hans "}, false, std::nullopt},
        // The first "--lang=" decides, even when a later one is valid.
        {{"--lang=fr", "--lang=en"}, false, std::nullopt},
        {{"--lang=en", "--lang=zh_hans"}, false, QStringLiteral("en")},
        {{"-lang=en"}, false, std::nullopt},
        {{"--language=en"}, false, std::nullopt},
        // The driver option wins and the language is not read.
        {{"--lang=zh_hans", "--uninstallDriver"}, true, std::nullopt},
        {{"--uninstallDriver"}, true, std::nullopt},
        {{"--uninstallDriver=1"}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const StartArguments start = parseStartArguments(c.options);
        EXPECT_EQ(start.uninstallDriver, c.uninstall) << c.options.join(' ').toStdString();
        EXPECT_EQ(start.language, c.language) << c.options.join(' ').toStdString();
    }
}

// The first argument is the program name and the options come after it. main only starts the body,
// so the test has to drive the clock itself to see it finish.
TEST_F(StartupTest, MainSetsTheStartLanguageAndStartsTheBodyWithoutWaiting)
{
    const int status = app::main(m_engine, {QStringLiteral("VelmorVPN"), QStringLiteral("--lang=zh_hans")});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(startLanguageOverride(), QStringLiteral("zh_hans"));
    // The body runs on after main returned.
    EXPECT_FALSE(m_journal->contains(QStringLiteral("startRoot")));
    // The clock moves in steps of 10 ms until the root view hook has been entered.
    runTask(m_clock, until([this] { return m_journal->contains(QStringLiteral("startRoot")); }));
    EXPECT_EQ(startupProgress(), 32);
    EXPECT_TRUE(m_exitCodes.empty());
}

// The exit code is collected instead of ending the test process, so main still returns and its
// status can be checked. The language is given first and valid, yet must stay unset, since the
// driver option wins.
TEST_F(StartupTest, UninstallDriverEndsTheProcessWithCodeZeroAndNoInterface)
{
    const int status = app::main(m_engine, {QStringLiteral("VelmorVPN"), QStringLiteral("--lang=zh_hans"),
                                            QStringLiteral("--uninstallDriver")});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m_exitCodes, std::vector<int>{0});
    EXPECT_EQ(startLanguageOverride(), std::nullopt);
    processPendingEvents();
    // Ten virtual seconds are far more than a start-up needs, even one with a clipboard time-out.
    // A body that had been scheduled by mistake would have left entries in the journal by then.
    m_clock.advance(10s);
    EXPECT_TRUE(m_journal->isEmpty()) << m_journal->join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(m_progress.empty());
}

} // namespace
} // namespace velmor::app::testing
