// The screen app bar: when the host warning and the test-hub sign show, what pressing them
// starts, the back button, and the scrolled line.
#include "app/shell/screens/screen_app_bar.h"
#include "tests/shell/menus/menu_test_support.h"

#include <QSignalSpy>

namespace velmor::app::testing {
namespace {

// The flags of one startup call, kept so that a test can check them after the call.
struct StartupRun {
    bool silent;
    bool reset;
};

// One list for the whole process, since the seam's free function has no fixture to write to. It
// outlives a test, so the fixture's constructor clears it.
std::vector<StartupRun>& startupRuns()
{
    static std::vector<StartupRun> runs;
    return runs;
}

// Records the call and finishes at once, so no real host discovery runs.
QCoro::Task<void> recordStartupRun(NavigationContext, bool silent, bool reset)
{
    startupRuns().push_back({silent, reset});
    co_return;
}

class ScreenAppBarTest : public MenuRouterTest {
protected:
    ScreenAppBarTest()
    {
        startupRuns().clear();
        menuSeams().runStartupOnce = recordStartupRun;
    }
};

TEST_F(ScreenAppBarTest, HostButtonsFollowTheRegistry)
{
    // The warning needs a host that has not answered; having no host at all does not raise it. The
    // sign depends on the current host being outside the working list, whatever the answer, so
    // "override_not_answered" shows both.
    struct Case {
        const char* name;
        const char* current;
        bool answered;
        QStringList working;
        // The test-hub flag has been computed for the current host.
        bool flagComputed;
        bool warning;
        bool testHub;
    } cases[] = {
        // First start, before any discovery: no host, nothing answered, no flag yet.
        {"no_host_yet", "", false, {}, false, false, false},
        {"host_not_answered", "https://a.example", false, {QStringLiteral("https://a.example")}, true, true, false},
        {"host_answered", "https://a.example", true, {QStringLiteral("https://a.example")}, true, false, false},
        // An administrator's override outside the working list.
        {"override_host", "https://test.example", true, {QStringLiteral("https://a.example")}, true, false, true},
        {"override_not_answered", "https://test.example", false, {QStringLiteral("https://a.example")}, true, true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The registry is shared by the whole process, so each case starts from a clean one and
        // inherits no host or flag from the case before.
        ApiHosts::resetForTesting();
        ApiHosts::setWorkingHosts(c.working);
        ApiHosts::setCurrent(QString::fromLatin1(c.current));
        ApiHosts::setHostAnswered(c.answered);
        // The flag compares the current host with the working list, so it is computed after both
        // are set.
        if (c.flagComputed)
            ApiHosts::updateTestHubFlag();
        // Built last, because the bar reads the registry when it is created.
        ScreenAppBarState bar;
        EXPECT_EQ(bar.showHostWarning(), c.warning);
        EXPECT_EQ(bar.showTestHubSign(), c.testHub);
    }
}

TEST_F(ScreenAppBarTest, ButtonsAreDecidedAtEachRefreshNotByListening)
{
    ApiHosts::setWorkingHosts({QStringLiteral("https://a.example")});
    ApiHosts::setCurrent(QStringLiteral("https://a.example"));
    ApiHosts::updateTestHubFlag();
    ScreenAppBarState bar;
    EXPECT_TRUE(bar.showHostWarning());
    ApiHosts::setHostAnswered(true);
    // The host has answered by now, but the bar keeps its earlier decision until refresh() reads
    // the registry again.
    EXPECT_TRUE(bar.showHostWarning());
    bar.refresh();
    EXPECT_FALSE(bar.showHostWarning());
}

TEST_F(ScreenAppBarTest, PressingAButtonStartsTheHostRecheck)
{
    goTo(QStringLiteral("/"));
    ScreenAppBarState bar;
    bar.pressHostWarning();
    bar.pressTestHub();
    settle();
    // The runs are recorded in the order of the presses: index 0 is the warning, index 1 the
    // test-hub sign.
    ASSERT_EQ(startupRuns().size(), 2u);
    EXPECT_FALSE(startupRuns()[0].silent);
    EXPECT_FALSE(startupRuns()[0].reset) << "the warning re-runs discovery as it is";
    EXPECT_FALSE(startupRuns()[1].silent);
    EXPECT_TRUE(startupRuns()[1].reset) << "the test-hub sign resets to the known hosts";
}

TEST_F(ScreenAppBarTest, BackButtonOnlyWithAPageBelow)
{
    goTo(QStringLiteral("/"));
    ScreenAppBarState first;
    EXPECT_FALSE(first.canGoBack());

    router().push(QStringLiteral("/faq"));
    settle();
    // A second state is created after the push, so it belongs to the bar of the page that has home
    // below it.
    ScreenAppBarState second;
    EXPECT_TRUE(second.canGoBack());
    second.goBack();
    settle();
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/"));
}

TEST_F(ScreenAppBarTest, TheLineFollowsVerticalScrolling)
{
    ScreenAppBarState bar;
    QSignalSpy changes(&bar, &ScreenAppBarState::scrolledChanged);
    EXPECT_FALSE(bar.scrolled());
    // Offset 0 equals the starting state and emits nothing. Offset 12 turns the flag on, 40 leaves
    // it on without a signal, and the return to 0 turns it off, which makes two signals in all.
    bar.verticalScrolled(0);
    EXPECT_EQ(changes.count(), 0);
    bar.verticalScrolled(12);
    bar.verticalScrolled(40);
    EXPECT_TRUE(bar.scrolled());
    EXPECT_EQ(changes.count(), 1) << "only a change of the value rebuilds";
    bar.verticalScrolled(0);
    EXPECT_FALSE(bar.scrolled());
    EXPECT_EQ(changes.count(), 2);
    // fromRgba() reads the value as alpha, red, green and blue and keeps the alpha: 0x80 is about
    // half opaque, over a grey of 0x9E in each channel.
    EXPECT_EQ(bar.lineColor(), QColor::fromRgba(0x809E9E9Eu));
}

} // namespace
} // namespace velmor::app::testing
