// The top-sites page: reached by its route and after a connection through the real install
// function, the empty state and its forced refresh, the countdown of a page opened after a
// connection on virtual time, the stored choices with their events, the categories, the
// more button, the header ad's rotation and the featured cards offscreen.
#include "tests/content/topsites/topsites_fixture.h"
#include "tests/support/page_view.h"

#include "app/connection/screens/home_seams.h"
#include "app/content/screens/topsites/top_sites_page.h"
#include "app/foundation/async/completer.h"
#include "app/shell/html/cached_image.h"
#include "app/shell/router/route_table.h"
#include "platform/disk_image_cache.h"
#include "standins/service/content_proxy_endpoints.h"

#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// A QML module linked in as a static plugin is not found by the engine unless something refers to
// it. This import makes that reference for the whole test program, so the offscreen tests can
// create TopSitesPage by name.
Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

Json site(const char* title, const char* categories, const char* promote = "0")
{
    return Json{{"nid", title},
                {"title", title},
                {"body", "<p>about</p>"},
                {"field_links", std::string("https://") + title + ".example/"},
                {"field_category", categories},
                {"promote", promote}};
}

// Fixture for a page that runs against the real router, preferences and loopback service. The home
// seams are reached through a free function and so outlive a single test: they are cleared before
// installTopSitesPages() fills them and cleared again at the end. Resetting after the install
// would leave openAfterConnect() nothing to call.
class TopSitesPage : public TopSitesTest {
protected:
    TopSitesPage()
    {
        resetHomeSeams();
        installTopSitesPages();
    }
    ~TopSitesPage() override { resetHomeSeams(); }

    // Gives the state of the page on top, or null when there is none or it is of another type. The
    // tests use this to see whether the page has closed. A dialog above the page does not change
    // the answer, so a page under a dialog still counts as current.
    [[nodiscard]] TopSitesPageState* page() const
    {
        const auto top = m_router->currentPage();
        return top ? qobject_cast<TopSitesPageState*>(top->pageState()) : nullptr;
    }
    void openByRoute()
    {
        router().goNamed(QStringLiteral("topSites"));
        settle();
    }
    // Takes the way a finished connection takes, through the installed seam. A failed ASSERT_TRUE
    // leaves just this helper and not the calling test, which is why the tests check page() for
    // null before they use it.
    void openAfterConnect()
    {
        ASSERT_TRUE(homeSeams().openTopSitesAfterConnect);
        homeSeams().openTopSitesAfterConnect(pageContext());
        settle();
    }
    // Waits for the page's load over the loopback socket.
    static bool waitForLoad(TopSitesPageState* state)
    {
        // Runs the event loop in real time, for up to 10000 ms, because the answer comes over a
        // real socket and moving m_clock would not bring it. It returns false when the time runs
        // out, so callers wrap it in ASSERT_TRUE.
        return QTest::qWaitFor([state] { return state->loadFinished(); }, 10000);
    }
    // Writes the choice and waits until it is stored. The tests call it before they open the page,
    // so that the page finds the value when it starts.
    void store(const char* key, bool value)
    {
        ASSERT_TRUE(runTask(m_preferences->setBool(QString::fromLatin1(key), value)));
    }
    [[nodiscard]] std::optional<bool> stored(const char* key) const
    {
        return m_preferences->getBool(QString::fromLatin1(key));
    }
    // Collects the flags of the events with this name in the order they were logged, so a test can
    // compare the whole history at once. An event that lacks a value, or whose value is not an
    // integer, adds nothing, and the comparison then fails on the length.
    [[nodiscard]] std::vector<bool> loggedValues(const char* name) const
    {
        std::vector<bool> values;
        for (const auto& event : eventsNamed(name)) {
            // The analytics service sends a flag as 1 or 0.
            const auto* value = event.parameters.find("value");
            if (value && value->getIf<std::int64_t>())
                values.push_back(*value->getIf<std::int64_t>() != 0);
        }
        return values;
    }
};

// The request count tells the two kinds of load apart: 1 after opening, 2 after refresh(), and
// still 2 after the page is opened again, since a load without force is content with the map it
// holds.
TEST_F(TopSitesPage, ByRouteAnEmptyMapShowsTheEmptyStateAndItsRefreshForcesALoad)
{
    serve(Json::array());
    openByRoute();
    TopSitesPageState* state = page();
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->openedOnConnect());
    ASSERT_TRUE(waitForLoad(state));
    EXPECT_TRUE(state->emptyShown());
    EXPECT_FALSE(state->sitesShown());
    EXPECT_FALSE(state->countdownRunning());
    EXPECT_EQ(state->doNotShowLabel(), m_locale->translate(QStringLiteral("not_show_sites_again_on_connect")));
    ASSERT_EQ(topSitesRequests(), 1);

    // The new answer has to be in place before refresh() is called, or the forced load would fetch
    // the empty map a second time.
    serve(Json::array({site("a", "tools", "1")}));
    state->refresh();
    EXPECT_TRUE(state->loading());
    EXPECT_FALSE(state->emptyShown()) << "the empty state waits for the new load";
    ASSERT_TRUE(waitForLoad(state));
    EXPECT_EQ(topSitesRequests(), 2) << "the refresh is a forced load";
    EXPECT_TRUE(state->sitesShown());
    EXPECT_EQ(state->sites().size(), 1);
    // Without force the stand-in's map is fresh: opening again fetches nothing.
    openByRoute();
    EXPECT_EQ(topSitesRequests(), 2);
}

// The progress bar runs while a load runs that has no sites of the language to show yet;
// sites already held are shown at once, without the bar, while the load goes on.
TEST_F(TopSitesPage, TheProgressBarRunsOnlyWhileNoSitesAreHeld)
{
    // Makes a page whose load waits on the gate, so the test decides when the load ends. The
    // settle() runs start() as far as that wait. The load refers to the gate, so the gate is
    // declared before the state in both blocks and is destroyed after it.
    const auto gatedPage = [this](Completer<>& gate) {
        TopSitesPageState::Dependencies deps;
        deps.locale = m_locale.get();
        deps.load = [&gate](bool) -> QCoro::Task<void> { co_await gate; };
        deps.canOpen = [](QString) -> QCoro::Task<bool> { co_return false; };
        auto state = std::make_unique<TopSitesPageState>(pageContext(), false, deps);
        state->start();
        settle();
        return state;
    };
    {
        Completer<> gate;
        const auto state = gatedPage(gate);
        EXPECT_FALSE(state->sitesShown());
        EXPECT_TRUE(state->loading()) << "nothing held: the bar runs";
        gate.complete();
        settle();
        EXPECT_FALSE(state->loading());
    }
    // A real load through the routed page fills the shared store. The second gated page then has
    // sites to show before its own load has ended.
    serve(Json::array({site("a", "tools", "1")}));
    openByRoute();
    ASSERT_TRUE(waitForLoad(page()));
    ASSERT_TRUE(page()->sitesShown());
    {
        Completer<> gate;
        const auto state = gatedPage(gate);
        EXPECT_TRUE(state->sitesShown());
        EXPECT_FALSE(state->loading()) << "the held sites show without the bar";
        // loading() is not the opposite of loadFinished(): here a load is running while the bar
        // stays off, so both are false. After the gate opens, loadFinished() turns true and
        // loading() stays false.
        EXPECT_FALSE(state->loadFinished());
        gate.complete();
        settle();
        EXPECT_TRUE(state->loadFinished());
        EXPECT_FALSE(state->loading());
    }
}

// Each language has its own sites: one chosen while the page is open loads its list.
TEST_F(TopSitesPage, ALanguageChosenWhileOpenShowsItsOwnSites)
{
    serve(Json::array({site("a", "tools", "1")}));
    // The service is asked for the language as "zh-hans", while the language model names it
    // "zh_hans". The two lists differ in length, 1 and 2, so the size alone shows which one the
    // page is using.
    serve(Json::array({site("b", "tools", "1"), site("c", "tools", "1")}), "zh-hans");
    openByRoute();
    TopSitesPageState* state = page();
    ASSERT_NE(state, nullptr);
    ASSERT_TRUE(waitForLoad(state));
    ASSERT_EQ(state->sites().size(), 1);

    m_locale->changeLanguage(QStringLiteral("zh_hans"));
    // This is checked before the event loop runs again: the change of language starts the load at
    // once, and the bar runs because no sites of the new language are held yet.
    EXPECT_TRUE(state->loading());
    ASSERT_TRUE(waitForLoad(state));
    EXPECT_EQ(topSitesRequests(), 2);
    EXPECT_EQ(state->sites().size(), 2);
}

// With the box ticked beforehand there is no countdown to begin with. Unticking it stores the
// choice, logs one event and starts a countdown from 30 on virtual time.
TEST_F(TopSitesPage, AfterAConnectionThatStaysOpenUntickingCountsDownAndCloses)
{
    store(kSitesStayOpenKey, true);
    openAfterConnect();
    TopSitesPageState* state = page();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->openedOnConnect());
    EXPECT_TRUE(state->stayOpen());
    EXPECT_FALSE(state->countdownRunning());
    EXPECT_TRUE(state->countdownText().isEmpty());
    EXPECT_EQ(state->doNotShowLabel(), m_locale->translate(QStringLiteral("not_show_sites_again")));

    state->setSitesStayOpen(false);
    EXPECT_EQ(stored(kSitesStayOpenKey), false);
    EXPECT_EQ(loggedValues("sites_stay_open"), std::vector<bool>{false});
    EXPECT_TRUE(state->countdownRunning());
    EXPECT_EQ(state->secondsLeft(), 30);
    EXPECT_TRUE(state->countdownText().contains(QStringLiteral("30")));
    m_clock.advance(29s);
    // The state belongs to the open page, so the test makes sure the page is still there before it
    // reads secondsLeft(). 29 of the 30 seconds have passed, which leaves 1.
    ASSERT_EQ(page(), state);
    EXPECT_EQ(state->secondsLeft(), 1);
    m_clock.advance(1s);
    settle();
    // Compares addresses and does not read through state, because the object may be gone once the
    // page has closed.
    EXPECT_NE(page(), state) << "closed 30 seconds after the countdown started";
}

TEST_F(TopSitesPage, AfterAConnectionTheCountdownRunsUnlessStayOpenIsTicked)
{
    openAfterConnect();
    TopSitesPageState* state = page();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->countdownRunning());
    m_clock.advance(10s);
    EXPECT_EQ(state->secondsLeft(), 20);
    // The label's tap ticks the box: the countdown stops and its text goes.
    state->tapStayOpenLabel();
    EXPECT_TRUE(state->stayOpen());
    EXPECT_FALSE(state->countdownRunning());
    EXPECT_TRUE(state->countdownText().isEmpty());
    EXPECT_EQ(stored(kSitesStayOpenKey), true);
    // A minute is twice the full countdown, so a timer that had merely hidden its text and gone on
    // running would have closed the page by now.
    m_clock.advance(1min);
    EXPECT_EQ(page(), state);
    // Unticked again, it starts over from 30.
    state->setSitesStayOpen(QVariant());
    EXPECT_EQ(state->secondsLeft(), 30);
    EXPECT_EQ(loggedValues("sites_stay_open"), (std::vector<bool>{true, false}));
}

// The countdown has 10 seconds left when the dialog opens and ends while it is up. It stops then,
// but the closing is put off until the page is on top again, so popping the dialog is enough to
// close both.
TEST_F(TopSitesPage, ACountdownEndingUnderADialogClosesThePageOnceTheDialogGoes)
{
    openAfterConnect();
    TopSitesPageState* state = page();
    ASSERT_NE(state, nullptr);
    m_clock.advance(20s);
    // The dialog's content does not matter here, just that something lies above the page. The
    // returned task stands for the dialog's answer and is kept until the test has popped the
    // dialog.
    auto answer = router().showDialog([](const NavigationContext&) { return RoutePage{}; });
    settle();
    ASSERT_NE(topDialog(), nullptr);
    m_clock.advance(10s);
    settle();
    EXPECT_EQ(page(), state) << "the dialog the user opened is not taken from under them";
    EXPECT_NE(topDialog(), nullptr);
    EXPECT_FALSE(state->countdownRunning());

    router().pop();
    settle();
    EXPECT_EQ(topDialog(), nullptr);
    EXPECT_NE(page(), state) << "the page goes once it is on top again";
    (void)runTask(m_clock, std::move(answer));
}

// The stored choice is true, yet a page opened by route reports stayOpen() as false and has no
// countdown. The minute on the clock shows that it does not close by itself either.
TEST_F(TopSitesPage, ThePageOpenedByRouteNeverCountsDownAndStayOpenIsNotRead)
{
    store(kSitesStayOpenKey, true);
    openByRoute();
    TopSitesPageState* state = page();
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->stayOpen());
    EXPECT_FALSE(state->countdownRunning());
    m_clock.advance(1min);
    EXPECT_EQ(page(), state);
}

// The box says "do not show" while the preference says "show", so the value is turned round on its
// way in: ticked stores false, and unticked or an invalid QVariant stores true.
TEST_F(TopSitesPage, TheDoNotShowBoxStoresTheOppositeAndLogsIt)
{
    openByRoute();
    TopSitesPageState* state = page();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->showOnConnect()) << "true when unset";
    const struct {
        QVariant ticked;
        bool show;
    } cases[] = {{true, false}, {false, true}, {QVariant(), true}, {true, false}};
    // Holds what should have been logged, one value for each call, repeats included. The four
    // cases give false, true, true, false and the label's tap adds true, so the second and third
    // calls log an event though the stored value stays the same.
    std::vector<bool> logged;
    for (const auto& c : cases) {
        state->setShowSitesOnConnect(c.ticked);
        settle();
        EXPECT_EQ(state->showOnConnect(), c.show) << c.ticked.toString().toStdString();
        EXPECT_EQ(stored(kShowSitesOnConnectKey), c.show);
        logged.push_back(c.show);
    }
    // The label's tap inverts the choice.
    state->tapDoNotShowLabel();
    EXPECT_TRUE(state->showOnConnect());
    logged.push_back(true);
    EXPECT_EQ(loggedValues("show_sites_on_connect"), logged);
    // A later page reads the stored choice.
    state->setShowSitesOnConnect(true);
    openByRoute();
    EXPECT_FALSE(page()->showOnConnect());
}

// Neither site is promoted, so the featured list is empty while the map is not. The page then
// counts as having sites, and the empty state is kept for a map with nothing in it.
TEST_F(TopSitesPage, FeaturedIsSelectedFirstEvenWhenTheMapHasNoneOfIt)
{
    serve(Json::array({site("a", "tools"), site("b", "news|tools")}));
    load();
    openByRoute();
    TopSitesPageState* state = page();
    ASSERT_NE(state, nullptr);
    ASSERT_TRUE(waitForLoad(state));
    EXPECT_EQ(state->selectedCategory(), QStringLiteral("featured"));
    EXPECT_TRUE(state->sitesShown());
    EXPECT_TRUE(state->sites().isEmpty());
    const QVariantList categories = state->categories();
    // The two entries are tools and news: a name that two sites share is listed once, and featured
    // is not part of this list.
    ASSERT_EQ(categories.size(), 2);
    EXPECT_EQ(categories[0].toMap()[QStringLiteral("name")], QStringLiteral("tools"));
    EXPECT_EQ(categories[0].toMap()[QStringLiteral("label")], QStringLiteral("tools")) << "no translation: the name";
    EXPECT_FALSE(categories[0].toMap()[QStringLiteral("selected")].toBool());
    state->selectCategory(QStringLiteral("tools"));
    // Site b is found through the second name in "news|tools", so a site belongs to each category
    // its string names.
    ASSERT_EQ(state->sites().size(), 2);
    EXPECT_EQ(state->sites()[1].toMap()[QStringLiteral("title")], QStringLiteral("b"));
    EXPECT_TRUE(state->categories()[0].toMap()[QStringLiteral("selected")].toBool());
}

// The button needs a link that can be opened and a text that is not empty. An unset text means the
// fixture's own language model is used; an empty one hides the button even though the link opens.
TEST_F(TopSitesPage, TheMoreButtonNeedsAnOpenableLinkAndAText)
{
    const struct {
        std::optional<const char*> link;
        bool openable;
        std::optional<const char*> text;
        bool shown;
    } cases[] = {
        {"https://more.example/", true, std::nullopt, true},
        {"https://more.example/", true, "", false},
        {"not a link", false, std::nullopt, false},
        {"", true, std::nullopt, false},
        {std::nullopt, true, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // An unset link leaves the key out of the configuration altogether, which is a different
        // case from an empty string under that key.
        setConfig(c.link ? Json{{"top_sites", *c.link}} : Json::object());
        // A language model whose table holds the given text for the button.
        LocaleModel::Options options;
        options.platformLocaleName = QStringLiteral("en_GB");
        const QByteArray table = c.text ? QByteArray(R"({"top_sites_more": ")") + *c.text + "\"}" : QByteArray("{}");
        // Answers for en.json alone and reports other tables as not there. The table is captured
        // by value, since the loader may be called after this statement is over.
        options.loadBuiltIn = [table](QString path) -> QCoro::Task<std::optional<QByteArray>> {
            co_return path.endsWith(QLatin1String("en.json")) ? std::optional<QByteArray>(table) : std::nullopt;
        };
        LocaleModel texts(options);
        settle();
        // The list is filled by a function the state keeps, and the state also holds a pointer to
        // the language model. Both are declared before the state so that they outlive it.
        QStringList asked;
        TopSitesPageState::Dependencies deps;
        deps.locale = c.text ? &texts : m_locale.get();
        deps.load = [](bool) -> QCoro::Task<void> { co_return; };
        deps.canOpen = [&asked, openable = c.openable](QString link) -> QCoro::Task<bool> {
            asked << link;
            co_return openable;
        };
        TopSitesPageState state(pageContext(), false, deps);
        state.start();
        settle();
        EXPECT_EQ(state.moreShown(), c.shown) << c.link.value_or("<unset>");
        // The first star takes the pointer out of the optional and the second reads its first
        // character, which is zero for an empty string. The first three cases therefore expect 1
        // question and the last two expect 0.
        EXPECT_EQ(asked.size(), c.link && **c.link ? 1 : 0) << "an empty link is not asked about";
    }
}

TEST_F(TopSitesPage, ASiteOpensItsLinkWithItsTitleAndTheMoreButtonItsOwn)
{
    // The second record has a title and a category but no link, so it is listed and has nothing to
    // open.
    serve(Json::array({site("a", "tools"), Json{{"title", "no link"}, {"field_category", "tools"}}}));
    load();
    setConfig(Json{{"top_sites", "https://more.example/"}});
    std::vector<std::tuple<QString, QString, Json>> opened;
    TopSitesPageState::Dependencies deps;
    deps.open = [&opened](QString link, QString type, Json params) -> QCoro::Task<bool> {
        opened.emplace_back(link, type, params);
        co_return true;
    };
    TopSitesPageState state(pageContext(), false, deps);
    state.start();
    // The sites are not promoted, so the featured list the page starts with is empty and index 0
    // would name no site. Choosing tools first makes the indexes below refer to the two records.
    state.selectCategory(QStringLiteral("tools"));
    state.openSite(0);
    state.openSite(1);
    // An index past the end of the list is ignored. Of the four calls, the site without a link and
    // this one open nothing, which leaves the 2 links checked below.
    state.openSite(7);
    state.openMore();
    settle();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(std::get<0>(opened[0]), QStringLiteral("https://a.example/"));
    EXPECT_EQ(std::get<1>(opened[0]), QStringLiteral("launch_url_top_site"));
    EXPECT_EQ(std::get<2>(opened[0]), (Json{{"title", "a"}}));
    EXPECT_EQ(std::get<0>(opened[1]), QStringLiteral("https://more.example/"));
    EXPECT_EQ(std::get<1>(opened[1]), QStringLiteral("launch_url_top_site_more"));
}

// With no ad to pick there are two cases. If no other view shows an ad of the placement, the page
// gives up; if one does, the page asks again after 500 ms, since that ad may come free.
TEST_F(TopSitesPage, TheHeaderAdIsDroppedWithoutAnAdAndAskedAgainWhileAnotherViewShowsOne)
{
    int picks = 0;
    bool showing = false;
    TopSitesPageState::Dependencies deps;
    deps.load = [](bool) -> QCoro::Task<void> { co_return; };
    deps.pickAd = [&picks](QString placement) -> std::optional<PlacementAd> {
        EXPECT_EQ(placement, QStringLiteral("top_sites_header"));
        ++picks;
        return std::nullopt;
    };
    deps.adShowing = [&showing](QString) { return showing; };
    TopSitesPageState state(pageContext(), false, deps);
    state.start();
    EXPECT_FALSE(state.hasHeaderAd());
    // How often start() asks is left open; the test compares with the count at this point and
    // expects no further question in the next second.
    const int afterStart = picks;
    m_clock.advance(1s);
    EXPECT_EQ(picks, afterStart) << "no ad open: no second ask";
    showing = true;
    state.headerAdDone();
    // Read after headerAdDone(), so questions asked inside that call are already counted. The next
    // one must come at exactly 500 ms: none after 499, one after 1 more.
    const int asked = picks;
    m_clock.advance(499ms);
    EXPECT_EQ(picks, asked);
    m_clock.advance(1ms);
    EXPECT_EQ(picks, asked + 1) << "asked once more after 500 ms";
}

// The expected numbers agree with the width divided by 50, rounded down, less one, and at least 5:
// 349 gives 6 - 1 = 5, 350 gives 7 - 1 = 6 and 1000 gives 20 - 1 = 19.
TEST(TopSitesSizing, FeaturedCardsKeepAboutFiftyPixelsAndAtLeastFivePerRow)
{
    const struct {
        double width;
        int perRow;
    } cases[] = {{0, 5}, {200, 5}, {315, 5}, {349, 5}, {350, 6}, {1000, 19}};
    for (const auto& c : cases) {
        // The cards and the gaps of 8 between them must fill the width exactly. At 350 there are 6
        // cards and 5 gaps, so a card is (350 - 40) / 6, about 51.67 wide.
        const FeaturedCardLayout layout = featuredCardLayout(c.width);
        EXPECT_EQ(layout.perRow, c.perRow) << c.width;
        EXPECT_NEAR(layout.perRow * layout.width + 8.0 * (layout.perRow - 1), c.width, 1e-9) << c.width;
    }
    // The second width is used as long as it lies between 105 and a quarter of the first: at 1000
    // the quarter is 250, so 420 is cut to 250, 200 stays and 50 is raised to 105.
    EXPECT_DOUBLE_EQ(categoryBarMaxWidth(420, 420), 105);
    EXPECT_DOUBLE_EQ(categoryBarMaxWidth(1000, 420), 250);
    EXPECT_DOUBLE_EQ(categoryBarMaxWidth(1000, 200), 200);
    EXPECT_DOUBLE_EQ(categoryBarMaxWidth(1000, 50), 105);
    // While the configuration is not known the answer is "right", whatever value is given with it.
    // Once it is known, the comparison minds the case, so "Left" gives an empty alignment just as
    // the unknown word "middle" does.
    const struct {
        bool known;
        std::optional<QString> configured;
        const char* alignment;
    } aligns[] = {{false, "left", "right"}, {true, std::nullopt, "right"}, {true, "center", "center"},
                  {true, "start", "start"}, {true, "Left", ""},               {true, "middle", ""}};
    for (const auto& a : aligns)
        EXPECT_EQ(categoryTextAlignment(a.known, a.configured), QString::fromLatin1(a.alignment));
}

// ---------------------------------------------------------------- offscreen

class TopSitesPageView : public TopSitesPage {};

// A thousand sites, featured and in a category: scrolled a window at a time to the end and
// back, the list holds the cards or rows on and near the screen only (what it holds follows
// the window, not the number of sites), and every site is reached.
TEST_F(TopSitesPageView, ManySitesAreMadeAsTheyAreScrolledToAndLetGoOnceScrolledFarPast)
{
    constexpr int kSites = 1000;
    Json items = Json::array();
    for (int i = 0; i < kSites; ++i)
        items.push_back(site(("s" + std::to_string(i)).c_str(), "tools", "1"));
    serve(items);
    load();
    TopSitesPageState state(pageContext(), false, {});
    state.start();
    settle();
    PageView view("TopSitesPage", &state);
    view.layOut();
    // The page starts on the featured cards, so they are checked first. The second pass clicks the
    // tools category and repeats the same scroll over its rows, which use another name for the
    // title.
    for (const char* made : {"featuredSiteCard", "topSiteRow"}) {
        SCOPED_TRACE(made);
        if (QLatin1String(made) == QLatin1String("topSiteRow")) {
            view.click(view.item(QStringLiteral("top_sites_category_tools")));
            view.layOut();
        }
        const QString titleName = QLatin1String(made) == QLatin1String("topSiteRow") ? QStringLiteral("top_site_title")
                                                                                   : QStringLiteral("featured_site_title");
        // Reads the titles of the items that exist at this moment, so it has to be called again
        // after each layOut(). A site that is missing from the list has no item made for it.
        const auto titlesMade = [&] {
            QStringList titles;
            for (QQuickItem* item : view.itemsNamedFrom(QString::fromLatin1(made))) {
                titles << view.text(titleName, item);
            }
            return titles;
        };
        QQuickItem* list = view.item(QStringLiteral("top_sites_list"));
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(titlesMade().contains(QStringLiteral("s0")));
        qsizetype most = 0;
        bool reachedLast = false;
        // Moves by one window height at a time, so no site is jumped over. The limit of 2000 steps
        // ends the loop if the last site does not turn up, and reachedLast then reports it.
        for (int step = 0; step < 2000 && !reachedLast; ++step) {
            list->setProperty("contentY", list->property("contentY").toDouble() + list->height());
            view.layOut();
            const QStringList titles = titlesMade();
            most = std::max(most, titles.size());
            reachedLast = titles.contains(QStringLiteral("s%1").arg(kSites - 1));
        }
        EXPECT_TRUE(reachedLast) << "scrolled to the end, the last site is there";
        EXPECT_FALSE(titlesMade().contains(QStringLiteral("s0"))) << "the first sites were let go";
        EXPECT_LE(most, 300) << "what the list holds follows the window";
        // The top is taken from originY and not from 0, because a Flickable's content origin can
        // move while items are made and let go.
        list->setProperty("contentY", list->property("originY").toDouble() - 8);
        view.layOut();
        EXPECT_TRUE(titlesMade().contains(QStringLiteral("s0"))) << "back at the top, the first site again";
    }
}

// A site whose title is one word of a megabyte, featured and in a category: the title is laid
// out in parts, of which only those near the window are made.
TEST_F(TopSitesPageView, ATitleOfAMegabyteIsLaidOutInPartsNearTheWindow)
{
    Json items = Json::array();
    Json huge = site("a", "tools", "1");
    // The title is replaced after site() has built the record, so that the link and nid stay short
    // and the title alone is a megabyte.
    huge["title"] = std::string(1 << 20, 'W');
    items.push_back(huge);
    items.push_back(site("b", "tools", "1"));
    serve(items);
    load();
    TopSitesPageState state(pageContext(), false, {});
    state.start();
    settle();
    PageView view("TopSitesPage", &state);
    for (const char* part : {"featured_site_title_part", "top_site_title_part"}) {
        SCOPED_TRACE(part);
        if (QLatin1String(part) == QLatin1String("top_site_title_part"))
            view.click(view.item(QStringLiteral("top_sites_category_tools")));
        // The parts may need more than one layout pass, so the condition lays the page out again
        // each time it is tried.
        ASSERT_TRUE(processEventsUntil([&] {
            view.layOut();
            return !view.itemsNamedFrom(QString::fromLatin1(part)).isEmpty();
        }, 10s));
        const QList<QQuickItem*> made = view.itemsNamedFrom(QString::fromLatin1(part));
        // Eight parts of at most 4096 characters are 32768 characters, out of 1048576. Laying out
        // the whole title would take at least 256 such parts.
        EXPECT_LE(made.size(), 8);
        for (QQuickItem* item : made)
            EXPECT_LE(item->property("text").toString().size(), 4096);
    }
}

TEST_F(TopSitesPageView, FiveFeaturedCardsFillARowOfTheNarrowWindow)
{
    Json items = Json::array();
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g"})
        items.push_back(site(name, "tools", "1"));
    serve(items);
    load();
    TopSitesPageState state(pageContext(), false, {});
    state.start();
    settle();
    PageView view("TopSitesPage", &state);
    view.layOut();
    QQuickItem* list = view.item(QStringLiteral("top_sites_list"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible());
    const QList<QQuickItem*> cards = view.itemsNamedFrom(QStringLiteral("featuredSiteCard"));
    ASSERT_EQ(cards.size(), 7);
    // The list keeps 16 pixels of its width free of cards, so the row is worked out from the
    // remainder, and the same remainder is what the five cards must span below.
    EXPECT_EQ(state.cardsPerRow(list->width() - 16), 5);
    // Positions are compared in scene coordinates, because the cards of different rows need not
    // share a parent and their own y could then be equal.
    const auto top = [](QQuickItem* card) { return card->mapToScene(QPointF(0, 0)).y(); };
    for (int i = 1; i < 5; ++i)
        EXPECT_DOUBLE_EQ(top(cards[i]), top(cards[0])) << i;
    EXPECT_GT(top(cards[5]), top(cards[0])) << "the sixth card starts the next row";
    EXPECT_NEAR(cards[4]->mapToScene(QPointF(cards[4]->width(), 0)).x() - cards[0]->mapToScene(QPointF(0, 0)).x(),
                list->width() - 16, 1.0) << "five cards fill the row";
    EXPECT_FALSE(view.shown(QStringLiteral("top_sites_header_ad")));
    EXPECT_FALSE(view.shown(QStringLiteral("top_sites_stay_open_row")));
    EXPECT_FALSE(view.shown(QStringLiteral("top_sites_empty")));
    // The bar took its width once after its first frame.
    EXPECT_GT(state.categoryBarWidthOrNone(), 0);
    EXPECT_LE(state.categoryBarWidthOrNone(), 105);
    // A tap on the tools category lists its rows.
    QQuickItem* tools = view.item(QStringLiteral("top_sites_category_tools"));
    ASSERT_NE(tools, nullptr);
    view.click(tools);
    view.layOut();
    EXPECT_EQ(state.selectedCategory(), QStringLiteral("tools"));
    EXPECT_FALSE(view.shown(QStringLiteral("featuredSiteCard")));
    EXPECT_TRUE(view.shown(QStringLiteral("topSiteRow")));
    EXPECT_EQ(view.text(QStringLiteral("top_site_title")), QStringLiteral("a"));
}

// The time of 3 with a multiplier of 1 gives each ad 3 seconds. Just the load is replaced, so the
// page picks from the two ads added here.
TEST_F(TopSitesPageView, TwoHeaderAdsAlternateAtTheEndOfEachInlinePeriod)
{
    setConfig(Json{{"ads_banner_time_multiplier", "1"}});
    addAd(QStringLiteral("top_sites_header"), Json{{"title", "first"}, {"body", "<p>first</p>"}, {"field_display_time", "3"}});
    addAd(QStringLiteral("top_sites_header"), Json{{"title", "second"}, {"body", "<p>second</p>"}, {"field_display_time", "3"}});
    TopSitesPageState::Dependencies deps;
    deps.load = [](bool) -> QCoro::Task<void> { co_return; };
    TopSitesPageState state(pageContext(), false, deps);
    state.start();
    PageView view("TopSitesPage", &state);
    view.layOut();
    const auto shownTitle = [&state] {
        return state.headerAd() && state.headerAd()->record ? (*state.headerAd()->record)["title"].get<std::string>()
                                                          : std::string("<none>");
    };
    EXPECT_TRUE(view.shown(QStringLiteral("top_sites_header_ad")));
    // The ad shown before the clock moves is the first entry, and the three periods add one each,
    // which makes the four expected titles.
    std::vector<std::string> seen{shownTitle()};
    for (int period = 0; period < 3; ++period) {
        m_clock.advance(3s);
        view.layOut();
        seen.push_back(shownTitle());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "first", "second"}));
    EXPECT_TRUE(isAdShowing(QStringLiteral("top_sites_header")));
}

TEST_F(TopSitesPageView, TheEmptyStateAndTheCountdownRowShowOffscreen)
{
    serve(Json::array());
    load();
    setConfig(Json{{"top_sites", "https://more.example/"}});
    TopSitesPageState::Dependencies deps;
    deps.canOpen = [](QString) -> QCoro::Task<bool> { co_return true; };
    // The second argument says that the page was opened after a connection, which is what brings
    // up the countdown row. The more button also needs canOpen to answer true for the configured
    // link.
    TopSitesPageState state(pageContext(), true, deps);
    state.start();
    settle();
    PageView view("TopSitesPage", &state);
    view.layOut();
    EXPECT_TRUE(view.shown(QStringLiteral("top_sites_empty")));
    EXPECT_TRUE(view.shown(QStringLiteral("top_sites_refresh")));
    EXPECT_FALSE(view.shown(QStringLiteral("top_sites_sites")));
    EXPECT_TRUE(view.shown(QStringLiteral("top_sites_countdown")));
    EXPECT_TRUE(view.shown(QStringLiteral("top_sites_more")));
    view.click(view.item(QStringLiteral("top_sites_stay_open_label")));
    EXPECT_TRUE(state.stayOpen());
    view.layOut();
    EXPECT_FALSE(view.shown(QStringLiteral("top_sites_countdown")));
    view.click(view.item(QStringLiteral("top_sites_do_not_show")));
    EXPECT_FALSE(state.showOnConnect());
}

// Six logos get no answer and one does. The test first lets the hung loads run into their time
// limit, then closes a page while they hang, and sees in both cases that other loads get through.
TEST_F(TopSitesPageView, LogosThatHangShowNothingAfterTheirBoundAndAGoneViewFreesTheirLoads)
{
    Json items = Json::array();
    for (int i = 0; i < 6; ++i) {
        const std::string name = "hung" + std::to_string(i);
        Json entry = site(name.c_str(), "tools", "1");
        entry["field_logo"] = "/stalled/" + name + "-40x40.png";
        items.push_back(entry);
    }
    Json good = site("good", "tools", "1");
    good["field_logo"] = "/plain/good-40x40.png";
    items.push_back(good);
    serve(items);
    load();
    QTemporaryDir folder;
    // The folder is declared first, so it is removed after the cache that uses it has gone.
    platform::DiskImageCache cache(folder.path());
    setContentImageCache(&cache);
    // Counts the requests since the start of the test, not those of one page, so the second page
    // has to bring the number from 6 to 12.
    const auto stalledRequests = [this] {
        int count = 0;
        for (const auto& request : m_harness.service().requests(m_port))
            count += request.path.find("/proxy/web-content/stalled/") != std::string::npos ? 1 : 0;
        return count;
    };
    {
        TopSitesPageState state(pageContext(), false, {});
        state.start();
        settle();
        PageView view("TopSitesPage", &state);
        view.layOut();
        // The cards are found by title, so the test does not depend on the order in which the view
        // returns them.
        std::map<QString, QQuickItem*> cards;
        for (QQuickItem* card : view.itemsNamedFrom(QStringLiteral("featuredSiteCard")))
            cards[view.text(QStringLiteral("featured_site_title"), card)] = card;
        ASSERT_EQ(cards.size(), 7u);
        const auto logoOf = [&view, &cards](const char* title) {
            return view.item(QStringLiteral("featured_site_logo_image"), cards[QString::fromLatin1(title)]);
        };
        const auto status = [&logoOf](const char* title) {
            return logoOf(title)->property("status").value<CachedImage::Status>();
        };
        // The clock may move only when the six requests have reached the service. Moved earlier,
        // it would pass the limit before some of the loads had begun to wait.
        ASSERT_TRUE(processEventsUntil([&] { return stalledRequests() == 6; }, 10s));
        EXPECT_TRUE(view.item(QStringLiteral("featured_site_logo_spinner"), cards[QStringLiteral("hung0")])->isVisible());

        // Moves virtual time by the cache's own limit, so the test does not really wait that long.
        // The results still come through the event loop, hence the waits that follow.
        m_clock.advance(platform::DiskImageCache::kStallBound);
        ASSERT_TRUE(processEventsUntil([&] { return status("good") == CachedImage::Status::Ready; }, 10s));
        for (int i = 0; i < 6; ++i) {
            const std::string title = "hung" + std::to_string(i);
            EXPECT_TRUE(processEventsUntil([&] { return status(title.c_str()) == CachedImage::Status::Error; }, 10s))
                << title;
        }
        view.layOut();
        for (int i = 0; i < 6; ++i) {
            const std::string title = "hung" + std::to_string(i);
            EXPECT_FALSE(view.item(QStringLiteral("featured_site_logo_spinner"), cards[QString::fromStdString(title)])->isVisible())
                << title << ": nothing shows for a logo that failed";
        }
    }

    // A page shown and closed again while its logos hang leaves the host free at once.
    {
        TopSitesPageState state(pageContext(), false, {});
        state.start();
        settle();
        PageView view("TopSitesPage", &state);
        view.layOut();
        // The failed logos are asked for again by the new page. The clock stands still from here
        // on, so the hung loads can end just by the view and its state going away at the end of
        // the block.
        ASSERT_TRUE(processEventsUntil([&] { return stalledRequests() == 12; }, 10s));
    }
    auto next = std::make_shared<std::shared_ptr<const QImage>>();
    bool loaded = false;
    // The coroutine takes what it needs as parameters, which are kept in its frame. Captures would
    // live in the lambda, a temporary that is gone at the end of this statement while the load is
    // still running.
    spawn([](platform::DiskImageCache* from, QString address, std::shared_ptr<std::shared_ptr<const QImage>> into,
             bool* done) -> QCoro::Task<void> {
        *into = co_await from->load(std::move(address), {});
        *done = true;
    }(&cache, m_base + QString::fromStdString(standins::ContentProxyEndpoints::pathOf("plain", "after", 8, 8)), next,
                                                          &loaded));
    // The address is a new one and has to be fetched. With the clock standing still it can arrive
    // only if the closed page's loads no longer hold up the host.
    ASSERT_TRUE(processEventsUntil([&] { return loaded; }, 10s));
    EXPECT_NE(*next, nullptr);
    // Points the images back at the fixture's cache, because the local one is destroyed when the
    // test ends.
    setContentImageCache(&m_cache);
}

} // namespace
} // namespace velmor::app::testing
