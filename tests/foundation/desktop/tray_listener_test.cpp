// The tray: its first menu, the menu and tooltip for each connection state, the icon, the
// clicks on the icon and the items, quitting, the window title and the clipboard copy.
#include "app/connection/model/connection_controller.h"
#include "app/shell/desktop/desktop_seams.h"
#include "app/main/tray_listener.h"
#include "app/foundation/services/service_locator.h"
#include "tests/foundation/desktop/desktop_test_support.h"
#include "tests/support/run_task.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QWindow>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// The pattern is taken by value because replace() edits it in place: the coroutine works on its
// own copy, and `{{source}}` becomes `velmor`.
QCoro::Task<QString> brandIconPath(QString pattern)
{
    co_return pattern.replace(QStringLiteral("{{source}}"), QStringLiteral("velmor"));
}

// Fixture that answers the tray code's questions from its own members. The seam lambdas capture
// `this` and read `m_hasView`, `m_region` and `m_translations` when they are called, so a test
// changes a member first and then runs the update it wants to observe.
class TrayTest : public DesktopServicesTest {
protected:
    TrayTest()
    {
        registerAll();
        DesktopSeams& seams = desktopSeams();
        seams.hasViewContext = [this] { return m_hasView; };
        // The text is looked up in three steps: the translation of the key, then the caller's
        // default, then the key itself. Placeholders are filled in whichever was found, so a
        // default may hold `{{...}}` too.
        seams.translate = [this](const QString& key, const PlaceholderValues& args,
                                 const std::optional<QString>& defaultText) {
            const auto it = m_translations.find(key);
            const QString text = it != m_translations.end() ? it->second : defaultText.value_or(key);
            return fillPlaceholders(text, {}, args);
        };
        // The first key that has a translation wins, so the order of the keys is the order of
        // preference. When none has one, the last key comes back as it is, without filling
        // placeholders; an empty list gives an empty string.
        seams.translateFirst = [this](const QStringList& keys, const PlaceholderValues& args) {
            for (const QString& key : keys) {
                const auto it = m_translations.find(key);
                if (it != m_translations.end())
                    return fillPlaceholders(it->second, {}, args);
            }
            return keys.isEmpty() ? QString() : keys.last();
        };
        seams.appName = [] { return QStringLiteral("Velmor"); };
        seams.selectedRegion = [this] { return m_region; };
        // One region has a display name and the others pass through unchanged, so `us_west` reads
        // "US West" in a label while `jp` stays "jp".
        seams.regionName = [](const QString& region) {
            return region == QLatin1String("us_west") ? QStringLiteral("US West") : region;
        };
        // Keeps the text and the duration for the test to compare; the context is not recorded.
        seams.showTransientMessage = [this](const NavigationContext&, const QString& text,
                                            std::chrono::milliseconds duration) {
            m_messages.push_back({text, duration});
        };
    }

    // Asked of the service locator on each call, so a test changes the same instance the locator
    // hands out.
    [[nodiscard]] ConnectionController& controller() const
    {
        return *serviceLocator().get<ConnectionController>();
    }

    // Puts the controller and the fake runner in the same state, so that a quit finds a running
    // tunnel to turn off. In these tests level 1 stands for a verified connection and -1 for an
    // unverified one.
    void connect(int level)
    {
        controller().setTunneled(true);
        controller().setConnectedLevel(level);
        m_runner.setTunnelRunning(true);
    }

    bool m_hasView = true;
    std::optional<QString> m_region;
    // The item texts differ on purpose from the built-in ones (Open for Show, Close for Hide, Exit
    // for Quit), so a menu's labels tell whether it was translated. A test may erase a key to
    // exercise the fallbacks.
    std::map<QString, QString> m_translations{
        {QStringLiteral("tray_status_disconnected"), QStringLiteral("Disconnected")},
        {QStringLiteral("tray_status_connected"), QStringLiteral("Connected ({{region}})")},
        {QStringLiteral("tray_status_internet_unverified"), QStringLiteral("No internet ({{region}})")},
        {QStringLiteral("tray_show"), QStringLiteral("Open")},
        {QStringLiteral("tray_hide"), QStringLiteral("Close")},
        {QStringLiteral("tray_quit"), QStringLiteral("Exit")},
        {QStringLiteral("tray_tooltip"), QStringLiteral("{{app_name}}: {{connection_status}}")},
        {QStringLiteral("clipboard_copied"), QStringLiteral("Copied {{text}}")},
    };
    std::vector<std::pair<QString, std::chrono::milliseconds>> m_messages;
};

TEST_F(TrayTest, SetUpShowsTheIconAndTheFirstMenuAndAddsTheListenerOnce)
{
    auto listener = std::make_shared<TrayListener>();
    setUpTray(listener);
    processPendingEvents();
    EXPECT_EQ(m_tray->icon(), QStringLiteral("assets/images/icon.png"));
    // Complete from the start: the status line heads the first menu.
    EXPECT_EQ(m_tray->menuLabels(), (QStringList{"Status: Disconnected", "-", "Show", "Hide", "-", "Quit"}));
    ASSERT_EQ(m_tray->listeners().size(), 1u);
    EXPECT_EQ(m_tray->listeners().front(), listener);
    // The whole sequence is compared, so its order counts: the listener is added last, when the
    // icon and the menu are already in place.
    EXPECT_EQ(m_journal->filter(QStringLiteral("tray.")),
              (QStringList{"tray.setIcon assets/images/icon.png", "tray.setContextMenu", "tray.addListener"}));

    // A second set-up with a different listener must not add it, or each click would be handled
    // twice.
    setUpTray(std::make_shared<TrayListener>());
    processPendingEvents();
    EXPECT_EQ(m_tray->listeners().size(), 1u);
    // The items keep their ids for the whole process; only the labels change.
    const std::vector<int> ids{trayStatusItem().id, traySeparator().id, trayShowItem().id, trayHideItem().id,
                               trayQuitItem().id};
    // A set drops duplicates, so five entries mean five distinct ids. Clicks are told apart by id
    // alone.
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), 5u);
    EXPECT_FALSE(trayStatusItem().enabled);
    EXPECT_EQ(trayStatusItem().label, QStringLiteral("Status: Disconnected"));
}

TEST_F(TrayTest, ATrayTheDesktopCannotShowIsLoggedAndFailuresNeverEscape)
{
    m_tray->setAvailable(false);
    setUpTray(std::make_shared<TrayListener>());
    processPendingEvents();
    EXPECT_TRUE(logLines().contains(QStringLiteral("Tray error: the desktop shows no tray icons")));

    // From here the tray's calls fail. Each update has to log its own failure and finish normally,
    // since an exception leaving the task would reach the test through runTask.
    m_tray->setFailing(true);
    runTask(m_clock, updateTrayIcon());
    runTask(m_clock, updateTrayMenu());
    const QStringList lines = logLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Tray error: tray failed at setIcon assets/images/icon.png")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Tray error: tray failed at setContextMenu")));
    EXPECT_TRUE(m_asyncErrors.empty());
}

TEST_F(TrayTest, TheIconShowsTheCheckOnlyWhileTheTunnelIsVerifiedUp)
{
    desktopSeams().appIconAssetPath = brandIconPath;
    struct Case {
        bool tunneled;
        int level;
        const char* icon;
    };
    // The check needs both conditions. The last row has level 1 without a tunnel, and a level on
    // its own must not bring the check out.
    const Case cases[] = {
        {false, 0, "assets/images/alias/velmor/app_icon.png"},
        {true, 1, "assets/images/alias/velmor/app_icon_check.png"},
        {true, -1, "assets/images/alias/velmor/app_icon.png"},
        {true, 0, "assets/images/alias/velmor/app_icon.png"},
        {false, 1, "assets/images/alias/velmor/app_icon.png"},
    };
    for (const auto& c : cases) {
        controller().setTunneled(c.tunneled);
        controller().setConnectedLevel(c.level);
        runTask(m_clock, updateTrayIcon());
        EXPECT_EQ(m_tray->icon(), QString::fromLatin1(c.icon)) << c.tunneled << " " << c.level;
    }
    // The window shows the brand's plain icon.
    const QImage brand = QIcon(QStringLiteral(":/assets/images/alias/velmor/app_icon.png")).pixmap(64).toImage();
    // Without this, a missing resource would give two null images, which compare equal.
    ASSERT_FALSE(brand.isNull());
    // QIcon has no equality operator, so both icons are rendered at the same size and their pixels
    // compared.
    EXPECT_EQ(QGuiApplication::windowIcon().pixmap(64).toImage(), brand);
}

TEST_F(TrayTest, TheMenuAndTooltipFollowTheConnectionAndTheWindow)
{
    struct Case {
        const char* name;
        bool tunneled;
        int level;
        std::optional<QString> region;
        bool windowVisible;
        QStringList menu;
        const char* tooltip;
    };
    // For the second row, `us_west` becomes "US West", the status becomes "Connected (US West)",
    // and the tooltip puts the app name before it: "Velmor: Connected (US West)". With no region
    // the parentheses stay, empty. A hidden window drops the Close item, leaving five entries
    // instead of six.
    const Case cases[] = {
        {"disconnected", false, 0, std::nullopt, true,
         {"Disconnected", "-", "Open", "Close", "-", "Exit"}, "Velmor: Disconnected"},
        {"verified with region", true, 1, QStringLiteral("us_west"), true,
         {"Connected (US West)", "-", "Open", "Close", "-", "Exit"}, "Velmor: Connected (US West)"},
        {"unverified", true, -1, QStringLiteral("us_west"), true,
         {"No internet (US West)", "-", "Open", "Close", "-", "Exit"}, "Velmor: No internet (US West)"},
        {"verified, no region, hidden window", true, 1, std::nullopt, false,
         {"Connected ()", "-", "Open", "-", "Exit"}, "Velmor: Connected ()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller().setTunneled(c.tunneled);
        controller().setConnectedLevel(c.level);
        m_region = c.region;
        // The state is set before the update because the menu is built from the visibility found
        // at that moment.
        m_window->setVisible(c.windowVisible);
        runTask(m_clock, updateTrayMenu());
        EXPECT_EQ(m_tray->menuLabels(), c.menu);
        EXPECT_EQ(m_tray->toolTip(), QString::fromUtf8(c.tooltip));
        // The shared status item has to change along with the menu, as other code reads its label
        // through trayStatusItem().
        EXPECT_EQ(trayStatusItem().label, c.menu.front());
        EXPECT_FALSE(m_tray->menu().front().enabled);
        // Only Quit ends the app, so only it is marked so: a tray that takes clicks off the
        // window's thread ends the process on it even while that thread is busy.
        for (const auto& item : m_tray->menu())
            EXPECT_EQ(item.role == engine::plugins::TrayMenuItem::Role::Quit, item.id == trayQuitItem().id) << item.id;
    }
}

TEST_F(TrayTest, UntranslatedStatusFallsToTheLaterKeysAndTheTooltipToItsDefault)
{
    m_translations.erase(QStringLiteral("tray_status_internet_unverified"));
    m_translations.erase(QStringLiteral("tray_tooltip"));
    connect(-1);
    m_region = QStringLiteral("jp");
    runTask(m_clock, updateTrayMenu());
    // With the unverified text gone, the next key that has a translation is the connected one, and
    // its `{{region}}` is filled with `jp`.
    EXPECT_EQ(trayStatusItem().label, QStringLiteral("Connected (jp)"));
    // This wording is not in `m_translations`: it is the default text handed to the translate
    // seam, with its placeholders filled there.
    EXPECT_EQ(m_tray->toolTip(), QStringLiteral("Velmor ( Connected (jp) )"));
}

TEST_F(TrayTest, NothingChangesWhileThereIsNoViewContext)
{
    m_hasView = false;
    // Cleared so that an empty journal afterwards speaks for the update alone.
    m_journal->clear();
    runTask(m_clock, updateTrayMenu());
    EXPECT_TRUE(m_journal->isEmpty()) << m_journal->join('|').toStdString();
    EXPECT_TRUE(m_tray->menu().empty());
}

TEST_F(TrayTest, ClicksRunTheItemsActionsAndTheIconShowsTheWindow)
{
    auto listener = std::make_shared<TrayListener>();
    setUpTray(listener);
    processPendingEvents();

    listener->onTrayMenuItemClick(trayHideItem().id);
    processPendingEvents();
    EXPECT_FALSE(m_window->visible());
    // The click also rebuilds the menu: the labels are now the translated ones, and Close is gone
    // because the window is hidden.
    EXPECT_EQ(m_tray->menuLabels(), (QStringList{"Disconnected", "-", "Open", "-", "Exit"}));

    listener->onTrayIconMouseDown();
    processPendingEvents();
    EXPECT_TRUE(m_window->visible());
    EXPECT_EQ(m_tray->menuLabels(), (QStringList{"Disconnected", "-", "Open", "Close", "-", "Exit"}));

    listener->onTrayMenuItemClick(trayShowItem().id);
    processPendingEvents();
    EXPECT_TRUE(m_journal->contains(QStringLiteral("window.show")));

    m_journal->clear();
    listener->onTrayIconRightMouseDown();
    processPendingEvents();
    // The exact comparison also shows that a right press neither rebuilds the menu nor touches the
    // window.
    EXPECT_EQ(*m_journal, QStringList{"tray.popUpContextMenu"});

    // Neither the status line nor the separator does anything; nor an unknown id.
    m_journal->clear();
    listener->onTrayMenuItemClick(trayStatusItem().id);
    listener->onTrayMenuItemClick(traySeparator().id);
    listener->onTrayMenuItemClick(-7);
    // The icon acts on the press, so the release that follows must do nothing, or one click would
    // count twice.
    listener->onTrayIconMouseUp();
    listener->onTrayIconRightMouseUp();
    processPendingEvents();
    EXPECT_TRUE(m_journal->isEmpty()) << m_journal->join('|').toStdString();
}

TEST_F(TrayTest, QuitTurnsTheTunnelOffAndWaitsBeforeTheWindowCloses)
{
    connect(1);
    auto listener = std::make_shared<TrayListener>();
    m_runner.clearCalls();
    m_journal->clear();
    listener->onTrayMenuItemClick(trayQuitItem().id);
    // The quit runs detached; time moves on while the status polls wait.
    for (int turn = 0; turn < 200 && !m_window->destroyed(); ++turn) {
        processPendingEvents();
        // Jumps the fake clock straight to the next pending timer, so the waits of the quit take
        // no real time. The loop stops at the window's destruction or after 200 turns, which keeps
        // a stuck quit from hanging the test.
        if (const auto next = m_clock.timeUntilNextTimer())
            m_clock.advance(*next);
    }
    ASSERT_TRUE(m_window->destroyed());
    EXPECT_EQ(m_runner.countOf("off"), 1);
    EXPECT_FALSE(m_runner.tunnelRunning());
    EXPECT_FALSE(controller().tunneled());
    // The window was hidden first and destroyed last.
    EXPECT_EQ(m_journal->first(), QStringLiteral("window.hide"));
    EXPECT_EQ(m_journal->last(), QStringLiteral("window.destroy"));
    // An orderly quit ends with the window's destruction and does not ask for an exit code; that
    // is left to the failure path.
    EXPECT_TRUE(m_exitCodes.empty());
}

TEST_F(TrayTest, ClosingTheWindowHidesItWithATrayAndQuitsWithout)
{
    // The case with a tray comes first because it leaves `m_window` undestroyed. The loop below
    // and the expectation after it need the second case to start that way.
    for (const bool trayShown : {true, false}) {
        resetTrayItemsForTesting();
        m_tray->setAvailable(trayShown);
        connect(1);
        m_runner.clearCalls();
        m_journal->clear();
        // A real window delivers the close event, while the effects are read from the fake
        // `m_window`.
        QWindow window;
        followWindowClose(&window);
        window.show();
        window.close();
        // With a tray the window is never destroyed, so all 200 turns run and a quit started by
        // mistake has time to show itself.
        for (int turn = 0; turn < 200 && !m_window->destroyed(); ++turn) {
            processPendingEvents();
            if (const auto next = m_clock.timeUntilNextTimer())
                m_clock.advance(*next);
        }
        EXPECT_EQ(m_window->destroyed(), !trayShown) << "tray shown: " << trayShown;
        // The quit-time step ran before the window went: the tunnel is off.
        EXPECT_EQ(m_runner.countOf("off"), trayShown ? 0 : 1) << "tray shown: " << trayShown;
        if (!trayShown) {
            EXPECT_EQ(m_journal->last(), QStringLiteral("window.destroy"));
        }
        EXPECT_TRUE(m_exitCodes.empty());
    }
}

TEST_F(TrayTest, AFailureWhileQuittingEndsTheProcessWithCodeZero)
{
    m_window->failOn({QStringLiteral("destroy")});
    // Awaited directly, unlike the click on Quit, so the outcome is settled when runTask returns.
    runTask(m_clock, quitApp());
    // The window could not be destroyed, so the process has to be ended explicitly; the code is
    // still zero, as the user asked to quit.
    EXPECT_EQ(m_exitCodes, std::vector<int>{0});
    EXPECT_TRUE(logLines().contains(QStringLiteral("Tray error: window manager failed at destroy")));
}

TEST_F(TrayTest, TheWindowTitleIsTheAppNameAndItsFailuresAreIgnored)
{
    runTask(m_clock, updateWindowTitle(QStringLiteral("维尔摩")));
    EXPECT_EQ(m_window->title(), QStringLiteral("维尔摩"));
    m_window->failOn({QStringLiteral("setTitle")});
    EXPECT_NO_THROW(runTask(m_clock, updateWindowTitle(QStringLiteral("Velmor"))));
    // The failed call is swallowed and the earlier title stays.
    EXPECT_EQ(m_window->title(), QStringLiteral("维尔摩"));
}

TEST_F(TrayTest, CopyingShowsTheMessageOnlyForAMountedContext)
{
    NavigatorStack navigator(nullptr, QStringLiteral("test"), {});
    runTask(m_clock, copyToClipboard(navigator.context(), QStringLiteral("ABC-123"), QStringLiteral("the code")));
    EXPECT_EQ(m_clipboard->content(), QStringLiteral("ABC-123"));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].first, QStringLiteral("Copied the code"));
    EXPECT_EQ(m_messages[0].second, 4000ms);

    // Without a description the placeholder is filled with nothing. The message does not fall back
    // to the copied text, "x".
    runTask(m_clock, copyToClipboard(navigator.context(), QStringLiteral("x")));
    ASSERT_EQ(m_messages.size(), 2u);
    EXPECT_EQ(m_messages[1].first, QStringLiteral("Copied "));

    // A default-made context has no navigator behind it: the text still reaches the clipboard, but
    // no message is shown, so the count stays at two.
    runTask(m_clock, copyToClipboard(NavigationContext(), QStringLiteral("y"), QStringLiteral("y")));
    EXPECT_EQ(m_clipboard->content(), QStringLiteral("y"));
    EXPECT_EQ(m_messages.size(), 2u);

    m_clipboard->setFailing(true);
    // A failed copy must neither throw nor claim success, even though this context could show a
    // message.
    runTask(m_clock, copyToClipboard(navigator.context(), QStringLiteral("z"), QStringLiteral("z")));
    EXPECT_EQ(m_messages.size(), 2u);
}

} // namespace
} // namespace velmor::app::testing
