// The running app's screens as a user sees them: the app's main on the platform fakes, the
// real view tree (the app root and its window, offscreen) against the stand-in service on
// loopback. What is checked is what the window shows: the texts of the visible items.
#include "app/account/model/user_model.h"
#include "app/content/screens/ads/root_overlay.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/settings/deployment_settings.h"
#include "app/foundation/transport/api_host_seams.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/main/app_main.h"
#include "app/main/app_root.h"
#include "app/main/startup.h"
#include "app/main/view_tree.h"
#include "app/recovery/host_recheck.h"
#include "app/recovery/recovery_seams.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/router.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "app/startup/app_links.h"
#include "app/startup/init_page_state.h"
#include "app/startup/startup_seams.h"
#include "app/foundation/config/config_seams.h"
#include "tests/foundation/desktop/desktop_test_support.h"
#include "tests/support/run_task.h"
#include "tests/support/service/standin_harness.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// The texts a user sees now: every visible text item (and field) inside the window, with
// where it stands, in reading order.
std::vector<std::string> visibleTexts(QQuickWindow* window)
{
    std::vector<std::pair<QPointF, std::string>> found;
    const QRectF frame(QPointF(0, 0), QSizeF(window->width(), window->height()));
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item || !item->isVisible() || item->opacity() <= 0)
            return;
        const QMetaObject* meta = item->metaObject();
        if (meta->inherits(&QQuickItem::staticMetaObject) && meta->indexOfProperty("text") >= 0
            && (item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))) {
            const QString text = item->property("text").toString();
            const QRectF place = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            if (!text.trimmed().isEmpty() && place.intersects(frame))
                found.emplace_back(place.topLeft(), text.toStdString());
        }
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(window->contentItem());
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::make_pair(std::lround(a.first.y()), std::lround(a.first.x()))
            < std::make_pair(std::lround(b.first.y()), std::lround(b.first.x()));
    });
    std::vector<std::string> texts;
    for (auto& [place, text] : found)
        texts.push_back(std::move(text));
    return texts;
}

class LiveScreens : public DesktopServicesTest {
protected:
    LiveScreens()
    {
        setClock(nullptr);
        resetHostSeams();
        resetStartupSeams();
        resetConfigSeams();
        resetShellSeams();
        resetRecoverySeams();
        resetHostCheckForTesting();
        RemoteConfig::resetForTesting();
        resetStartupCompleterForTesting();
        resetPendingAppLinkForTesting();
        resetBrandStyleForTesting();
        // The real view tree: the app root in its window.
        resetStartupHooks();
        m_port = m_harness.listen();
        const std::string host = m_harness.baseUrl(m_port).toStdString();
        m_settings = DeploymentSettings::fromOverride(R"({"hosts": {"built_in": [")" + host
                                                      + R"("], "channels": {}, "pages": [")" + host + R"(/notes"]}})");
        hostSeams().settings = [this]() -> const DeploymentSettings& { return m_settings; };
    }

    ~LiveScreens() override
    {
        detail::spinRealTime(1200ms);
        EXPECT_TRUE(processEventsUntil([] { return liveStartupRunsForTesting() == 0; }, 30s));
        if (ViewTree* tree = appViewTree())
            delete tree;
        processPendingEvents();
        resetStartupHooks();
        resetHostCheckForTesting();
        resetRecoverySeams();
        resetStartupSeams();
        resetShellSeams();
        resetConfigSeams();
        resetHostSeams();
        resetBrandStyleForTesting();
        RemoteConfig::resetForTesting();
        serviceLocator().resetForTesting();
    }

    // The app's main up to its first screen behind the opened gate, signed in.
    void startSignedIn()
    {
        install();
        setPreference(QStringLiteral("privacyPolicyAgreed"), true);
        setPreference(QStringLiteral("hideRouteModeTip"), true);
        setPreference(QStringLiteral("tours"), QStringLiteral("[\"home\",\"account\",\"store\",\"nodes\"]"));
        ASSERT_EQ(app::main(m_engine, {QStringLiteral("VelmorVPN"), QStringLiteral("--lang=en")}), 0);
        ASSERT_TRUE(processEventsUntil(
            [] {
                ViewTree* tree = appViewTree();
                return startupCompleter().isCompleted() && tree && tree->router()
                    && tree->router()->currentLocation() != QLatin1String("/init");
            },
            30s));
        UserModel* user = appUserModel();
        ASSERT_NE(user, nullptr);
        ASSERT_EQ(runTask(user->signIn(QStringLiteral("regular_user"), QStringLiteral("regular-pass-1")), 10s),
                  CallOutcome::Ran);
        m_window = qobject_cast<QQuickWindow*>(appViewTree()->rootObject());
        ASSERT_NE(m_window, nullptr);
        QObject::connect(m_window, &QQuickWindow::frameSwapped, m_window, [this] { ++m_frames; });
    }

    // Whether the page in front still loads what it shows, by its state's own flag.
    static bool pageLoading()
    {
        const auto page = router().currentPage();
        QObject* state = page ? page->pageState() : nullptr;
        return state && state->property("loading").toBool();
    }

    // Closes what lies over the pages as a user does: the top ad or tour of the overlay by its
    // close control once it closes, then the next. False when one does not go.
    bool closeOverlays()
    {
        for (int round = 0; round < 8; ++round) {
            if (rootOverlay().entries().empty())
                return true;
            std::optional<OverlayCloseControl> top;
            const bool ready = processEventsUntil(
                [&] {
                    const auto& entries = rootOverlay().entries();
                    if (entries.empty())
                        return true;
                    const std::vector<OverlayCloseControl> controls = rootOverlay().closeControls();
                    // Only the top entry's own control: a tap lands on what lies on top.
                    if (controls.empty() || controls.back().entryId != entries.back()->id() || !controls.back().ready)
                        return false;
                    top = controls.back();
                    return true;
                },
                30s);
            if (!ready) {
                ADD_FAILURE() << "an overlay whose close control does not become ready";
                return false;
            }
            if (!top)
                return true;
            QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, top->centre.toPoint());
            const int id = top->entryId;
            if (!processEventsUntil(
                    [id] {
                        const auto& entries = rootOverlay().entries();
                        return std::none_of(entries.begin(), entries.end(), [id](const auto& entry) { return entry->id() == id; });
                    },
                    10s)) {
                ADD_FAILURE() << "the " << top->kind.toStdString() << " tapped on its close control stays open";
                return false;
            }
        }
        return rootOverlay().entries().empty();
    }

    // What the page in front shows once it is done: nothing over it, its own loads ended, and
    // then no frame drawn and the same texts shown for a while (what follows a load inside
    // the app, such as a plan picked once the cards are drawn).
    std::vector<std::string> settledTexts()
    {
        std::vector<std::string> last;
        for (int round = 0; round < 4; ++round) {
            if (!closeOverlays())
                break;
            EXPECT_TRUE(processEventsUntil([] { return !pageLoading(); }, 20s)) << "the page's load does not end";
            last = visibleTexts(m_window);
            int quiet = 0;
            processEventsUntil(
                [&] {
                    const int frames = m_frames;
                    detail::spinRealTime(100ms);
                    std::vector<std::string> now = visibleTexts(m_window);
                    quiet = frames == m_frames && now == last && !pageLoading() ? quiet + 1 : 0;
                    last = std::move(now);
                    return quiet >= 5 || !rootOverlay().entries().empty();
                },
                20s);
            if (rootOverlay().entries().empty())
                break;
        }
        return last;
    }

    static LocaleModel& locale() { return *appViewTree()->appRoot()->localeModel(); }
    static Router& router() { return *appViewTree()->router(); }

    void open(const QString& route)
    {
        const auto page = router().currentPage();
        openRoute(route, NavigationContext(page->navigator(), page));
        ASSERT_TRUE(processEventsUntil([&] { return router().currentLocation() == QLatin1Char('/') + route; }, 10s));
    }
    void backHome()
    {
        router().goNamed(QStringLiteral("home"));
        ASSERT_TRUE(processEventsUntil([] { return router().currentLocation() == QLatin1String("/"); }, 10s));
    }

    test::StandinHarness m_harness;
    int m_port = 0;
    DeploymentSettings m_settings = DeploymentSettings::load();
    QQuickWindow* m_window = nullptr;
    int m_frames = 0;
};

// A language switched there and back leaves every live screen as a fresh start in that
// language shows it: the home screen under a page opened meanwhile, that page itself, and
// the home screen after navigating.
// The view tree hands the window's first frame to the app root, which then reads the
// built-in table the first page did not need.
TEST_F(LiveScreens, AfterTheFirstFrameEveryBuiltInTableIsRead)
{
    startSignedIn();
    EXPECT_TRUE(processEventsUntil([] { return locale().builtInTablesLoaded().isCompleted(); }, 10s));
    EXPECT_FALSE(locale().tables().value(QStringLiteral("zh_hans")).isEmpty());
}

TEST_F(LiveScreens, ALanguageSwitchedThereAndBackShowsWhatAFreshStartShows)
{
    startSignedIn();
    const std::vector<std::string> freshHome = settledTexts();
    ASSERT_FALSE(freshHome.empty());
    open(QStringLiteral("account"));
    const std::vector<std::string> freshAccount = settledTexts();
    backHome();
    ASSERT_EQ(settledTexts(), freshHome) << "the home screen is shown the same way twice";

    locale().changeLanguage(QStringLiteral("zh_hans"));
    const std::vector<std::string> chinese = settledTexts();
    EXPECT_NE(chinese, freshHome) << "the switch changed the home screen's texts";
    open(QStringLiteral("account"));
    (void)settledTexts();
    locale().changeLanguage(QStringLiteral("en"));
    EXPECT_EQ(settledTexts(), freshAccount) << "the page open during the switch";
    backHome();
    EXPECT_EQ(settledTexts(), freshHome) << "the home screen that stayed under it";
    open(QStringLiteral("account"));
    backHome();
    EXPECT_EQ(settledTexts(), freshHome) << "after navigating";
}

// Each page a signed-in user opens from the menus, open while the language changes, shows
// what a fresh open in the new language shows, and back in English what it showed first.
TEST_F(LiveScreens, EveryPageOpenDuringALanguageSwitchFollowsIt)
{
    startSignedIn();
    for (const char* route :
         {"menu", "accountMenu", "helpMenu", "account", "accountManage", "store", "myPlans", "couponCenter",
          "share", "shareHistory", "giftCode", "refer", "agentPage", "contact", "faq", "topSites", "setting",
          "routingMode", "languages", "country", "about", "nodes", "inAppMessage"}) {
        const QString name = QString::fromLatin1(route);
        SCOPED_TRACE(route);
        open(name);
        const std::vector<std::string> english = settledTexts();

        locale().changeLanguage(QStringLiteral("zh_hans"));
        const std::vector<std::string> switched = settledTexts();
        backHome();
        open(name);
        const std::vector<std::string> chinese = settledTexts();
        EXPECT_EQ(switched, chinese) << "switched while open, against opened in Chinese";
        EXPECT_NE(chinese, english) << "the page reads otherwise in Chinese";

        locale().changeLanguage(QStringLiteral("en"));
        EXPECT_EQ(settledTexts(), english) << "switched back while open";
        backHome();
    }
}

// Lower rooms hold views of rooms above them that the running app hands in: the home page
// the store's check-in and share cards after the remaining time in the cards row and the ad
// room's view for the footer ad, the router's not-found page the menus' view.
TEST_F(LiveScreens, TheHomePageHoldsTheViewsTheRoomsAboveItHandIn)
{
    startSignedIn();
    backHome();
    std::function<QQuickItem*(QQuickItem*, const QString&)> find = [&](QQuickItem* item, const QString& name) {
        if (item->objectName() == name)
            return item;
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = find(child, name))
                return found;
        }
        return static_cast<QQuickItem*>(nullptr);
    };
    QQuickItem* row = find(m_window->contentItem(), QStringLiteral("homeCards"));
    ASSERT_NE(row, nullptr);
    QStringList cards;
    for (QQuickItem* card : row->childItems())
        cards.append(card->objectName());
    EXPECT_EQ(cards.mid(1), (QStringList{QStringLiteral("checkInCard"), QStringLiteral("shareHomeCard")}));

    QObject* home = router().currentPage()->pageState();
    ASSERT_NE(home, nullptr);
    QQmlComponent footer(qmlEngine(row), home->property("footerAdView").toUrl());
    const std::unique_ptr<QObject> ad(footer.create());
    ASSERT_NE(ad, nullptr) << footer.errorString().toStdString();
    EXPECT_EQ(ad->objectName(), QStringLiteral("adView"));

    router().go(QStringLiteral("/nowhere"));
    EXPECT_TRUE(processEventsUntil(
        [&] {
            QQuickItem* page = find(m_window->contentItem(), QStringLiteral("notFoundPage"));
            return page && page->isVisible();
        },
        10s));
}

} // namespace
} // namespace velmor::app::testing
