// The nodes page: its tabs and their labels by class, the initial tab from the route, the
// start (configuration, node list, tour), the node list again when the country changed,
// the country button's hiding rule and its dialog, the comparison dialog's limit; and the
// page offscreen, tabs and rows found by their objectNames.
#include "app/connection/screens/nodes_page_state.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/storage/preferences.h"
#include "app/shell/router/open_route.h"
#include "app/shell/views/confirm_dialog.h"
#include "app/shell/views/message_dialog.h"
#include "tests/connection/screens_fixture.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// A QCoro task starts running when it is called, so the entry is in the log at the moment the page
// asks for the reload. The log must outlive the call.
QCoro::Task<void> recordedReload(QStringList* log)
{
    log->append(QStringLiteral("config"));
    co_return;
}

// The page name is taken by value so that the coroutine frame owns it and does not refer to a
// caller's string.
QCoro::Task<void> recordedTour(QStringList* log, QString page)
{
    log->append(QStringLiteral("tour:") + page);
    co_return;
}

// Builds the page with its outside effects replaced: the configuration reload and the tour only
// write to one shared log, which gives their order, and the country is whatever m_country holds.
class NodesPageTest : public ScreensTest {
protected:
    NodesPageTest()
    {
        connectionScreenSeams().showTour = [this](QString page) { return recordedTour(&m_log, std::move(page)); };
    }

    // With drain the page's start has run when this returns; without it the start is still under
    // way and can be looked at. The page borrows the catalog, the locale and the user model, so it
    // must go before the fixture does, as a local of the test does.
    std::unique_ptr<NodesPageState> makePage(int initialTab = 0, bool drain = true)
    {
        NodesPageState::Dependencies dependencies;
        dependencies.catalog = catalog.get();
        dependencies.userModel = &h.model();
        dependencies.locale = locale.get();
        dependencies.preferences = h.m_preferences;
        dependencies.apiClient = h.m_api;
        dependencies.reloadConfig = [this] { return recordedReload(&m_log); };
        // Read anew at each call, so a test can change m_country under a page that already exists.
        dependencies.countryCode = [this] { return m_country; };
        NodesRouteArgs args;
        args.initialTab = initialTab;
        auto page = std::make_unique<NodesPageState>(pageContext(), args, std::move(dependencies));
        if (drain)
            h.drain();
        return page;
    }

    // Flattens each tab to "type=label", for example "free=Free", so that one comparison covers
    // order, types and labels.
    [[nodiscard]] std::vector<std::string> tabsOf(const NodesPageState& page) const
    {
        std::vector<std::string> tabs;
        for (const NodesTab& tab : page.tabList())
            tabs.push_back(tab.type.toStdString() + "=" + tab.label.toStdString());
        return tabs;
    }

    // Null both when no dialog is open and when the top one is of another kind.
    [[nodiscard]] MessageDialogState* messageDialog() const
    {
        const auto dialog = topDialog();
        return dialog ? qobject_cast<MessageDialogState*>(dialog->pageState()) : nullptr;
    }

    // Puts the values under the "config" key, so callers name only the settings themselves.
    void config(Json values)
    {
        RemoteConfig::setConfigMap(Json{{"config", std::move(values)}});
    }

    QStringList m_log;
    QString m_country = QStringLiteral("de");
};

TEST_F(NodesPageTest, TabsAndTheirLabelsFollowTheUsersClass)
{
    struct Case {
        const char* name;
        bool newUser;
        bool admin;
        bool signupNodes;
        bool signupText;
        std::vector<std::string> tabs;
    };
    // The first tab is free_signup only for a new user when such nodes exist, and free otherwise.
    // An admin gets a fourth tab for whichever of the two the first tab is not, with the admin
    // label.
    const Case cases[] = {
        {"a user", false, false, true, true, {"free=Free", "regular=VIP", "vip=SVIP"}},
        {"a new user with sign-up nodes", true, false, true, true, {"free_signup=New user", "regular=VIP", "vip=SVIP"}},
        {"without its own text", true, false, true, false, {"free_signup=Free", "regular=VIP", "vip=SVIP"}},
        {"a new user without sign-up nodes", true, false, false, true, {"free=Free", "regular=VIP", "vip=SVIP"}},
        {"a new admin", true, true, true, true,
         {"free_signup=New user", "regular=VIP", "vip=SVIP", "free=Free (admin)"}},
        {"an admin", false, true, true, true, {"free=Free", "regular=VIP", "vip=SVIP", "free_signup=New user (admin)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json texts{{"node_free", "Free"}, {"node_vip", "VIP"}, {"node_svip", "SVIP"}, {"node_admin_free", "Free (admin)"},
                   {"node_admin_free_signup", "New user (admin)"}};
        // Left out in one row to show the fallback: the tab keeps its free_signup type but takes
        // the label of node_free.
        if (c.signupText)
            texts["node_free_signup"] = "New user";
        useTexts(texts);
        restartSignedIn(c.admin, c.newUser);
        Json items = Json::array({nodeItem("1", "free", "jp")});
        if (c.signupNodes)
            items.push_back(nodeItem("2", "free_signup", "jp"));
        loadNodes(items);
        auto page = makePage();
        EXPECT_EQ(tabsOf(*page), c.tabs);
        // Fatal, because the next line reads the first tab and the first view by index.
        ASSERT_EQ(page->tabs().size(), static_cast<qsizetype>(c.tabs.size()));
        // Tabs and views are matched by index, so the view must be for the same type as the tab in
        // its place; the labels alone would not show a mismatch.
        EXPECT_EQ(qobject_cast<RegionNodesViewState*>(page->tabView(0))->type(), page->tabList()[0].type);
        advance(5s);
    }
}

TEST_F(NodesPageTest, StartReloadsTheConfigurationThenTheNodesThenShowsTheTour)
{
    // Requests made before the page exists are counted first, so the check below sees only those
    // of the page's own start.
    const std::size_t before = service.requestsTo(kNodeListPath).size();
    auto page = makePage();
    // The log fixes the order of the two recorded steps, while the node request is counted at the
    // service.
    EXPECT_EQ(m_log, (QStringList{"config", "tour:nodes"}));
    EXPECT_EQ(service.requestsTo(kNodeListPath).size(), before + 1);
}

// An offline status is enough to make the node read as disabled, without a disable key.
Json offlineNode(const std::string& id, const std::string& type, const std::string& region)
{
    Json item = nodeItem(id, type, region);
    item["status"] = "offline";
    return item;
}

// The bar shows while a list loads that the page has nothing of yet; a list already held
// is shown as it stands, without the bar, and the fresh one comes into it.
TEST_F(NodesPageTest, TheProgressBarShowsOnlyWhileNoListIsHeld)
{
    const auto inFlight = [this] { return h.m_api->isInFlight(QString::fromUtf8(NodeCatalog::kNodeListMarker)); };
    // Held is what the catalog has before the page is built, and bar is whether the page should
    // then report loading.
    struct Case {
        const char* name;
        bool admin;
        Json held;
        bool bar;
    };
    const Case cases[] = {
        {"nothing held", false, Json::array(), true},
        {"a list held", false, Json::array({nodeItem("1", "free", "jp")}), false},
        // Disabled nodes are listed for admins only.
        {"only disabled nodes held, for a user", false, Json::array({offlineNode("3", "free", "kr")}), true},
        {"only disabled nodes held, for an admin", true, Json::array({offlineNode("3", "free", "kr")}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restartSignedIn(c.admin);
        loadNodes(c.held);
        // Set after the held list is loaded, so that it answers the page's own request. The delay
        // of 2s keeps that request open long enough to be looked at.
        service.reply(kNodeListPath, nodeListReply(Json::array({nodeItem("1", "free", "jp"), nodeItem("2", "free", "us")})), 2s);
        // Looked at before the virtual clock runs on, while the reply is on its way.
        auto page = makePage(0, false);
        // Without a request on its way, a false loading() would prove nothing in the rows that
        // expect no bar.
        ASSERT_TRUE(inFlight());
        EXPECT_EQ(page->loading(), c.bar);
        // Three seconds pass the two of the delayed reply.
        advance(3s);
        EXPECT_FALSE(inFlight());
        EXPECT_FALSE(page->loading());
        EXPECT_TRUE(hasNodesOfType(catalog->nodes(), QStringLiteral("free")));
        // The fresh reply has two free nodes in two regions, while the held lists have one at
        // most, so 2 can come only from the reply having arrived.
        EXPECT_EQ(catalog->nodes().find(QStringLiteral("free"))->size(), 2U);
    }
}

TEST_F(NodesPageTest, TheInitialTabComesFromTheRouteAndShowsNoDialog)
{
    // The expected index is the place of the type among the tabs: vip is third, regular second. A
    // route without a type opens the first tab.
    for (const auto& [extra, tab] : std::vector<std::pair<RouteValue, int>>{
             {RouteValue(RouteMap{{QStringLiteral("type"), RouteValue("vip")}}), 2},
             {RouteValue(RouteMap{{QStringLiteral("type"), RouteValue("regular")}}), 1},
             {RouteValue(RouteMap{{QStringLiteral("type"), RouteValue("free_signup")}}), 0},
             {RouteValue(), 0}}) {
        OpenRouteOptions options;
        options.extra = extra;
        openRoute(QStringLiteral("nodes"), pageContext(), std::move(options));
        settle();
        ASSERT_TRUE(m_pages.last<NodesRouteArgs>("nodes"));
        EXPECT_EQ(m_pages.last<NodesRouteArgs>("nodes")->initialTab, tab);
        // The page gets the arguments that the route recorded, so the reading of the type and the
        // page's use of the index are checked as one path.
        auto page = makePage(m_pages.last<NodesRouteArgs>("nodes")->initialTab);
        EXPECT_EQ(page->currentTab(), tab);
        // Arriving on the third tab through a route does not open the comparison, although tapping
        // that tab does.
        EXPECT_EQ(messageDialog(), nullptr);
        // Goes back to the root so that the next round opens the page afresh.
        router().go(QStringLiteral("/"));
        settle();
    }
}

TEST_F(NodesPageTest, TheNodeListIsLoadedAgainOnlyWhenTheCountryChanged)
{
    auto page = makePage();
    const std::size_t before = service.requestsTo(kNodeListPath).size();
    // A locale notification alone asks for nothing: the country is still the one the page started
    // with.
    locale->notifyListeners();
    h.drain();
    EXPECT_EQ(service.requestsTo(kNodeListPath).size(), before);
    // Changing the value does nothing by itself; the page compares countries when the locale
    // notifies it.
    m_country = QStringLiteral("us");
    locale->notifyListeners();
    h.drain();
    EXPECT_EQ(service.requestsTo(kNodeListPath).size(), before + 1);
    // A second notification with the same country shows that the page remembered "us". Had it kept
    // comparing with "de", it would ask again here.
    locale->notifyListeners();
    h.drain();
    EXPECT_EQ(service.requestsTo(kNodeListPath).size(), before + 1);
}

TEST_F(NodesPageTest, TheCountryButtonHidesByTheConfiguredCountries)
{
    struct Case {
        const char* hidden;
        const char* country;
        bool admin;
        bool visible;
    };
    // Codes match in any case, so "CN|HK" hides the button for "cn" and "Hk". An admin sees it
    // even under "all", as the two "all|us" rows with "de" show. A null hidden text stands for a
    // missing key.
    const Case cases[] = {
        {"", "us", false, true},         {"all|us", "de", false, false}, {"CN|HK", "cn", false, false},
        {"CN|HK", "Hk", false, false},   {"CN|HK", "us", false, true},   {"all|us", "de", true, true},
        // A country not known yet: only "all" hides the button; empty pieces name nothing.
        {"", "", false, true},           {"CN||HK|", "", false, true},    {"ALL", "", false, false},
        {nullptr, "", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hidden ? c.hidden : "(absent)") + " " + c.country);
        // An absent key and an empty text are different inputs, and both leave the button visible.
        config(c.hidden ? Json{{"country_icon_hidden", c.hidden}} : Json::object());
        m_country = QString::fromUtf8(c.country);
        h.start();
        makeCatalog();
        if (c.admin) {
            AccountReply admin;
            admin.roles = QStringLiteral("admin");
            h.signIn(admin);
        }
        auto page = makePage();
        EXPECT_EQ(page->countryButtonVisible(), c.visible);
    }
}

TEST_F(NodesPageTest, TheComparisonShowsOnTheThirdTabUntilTheLimit)
{
    // Three showings over any number of visits, then never.
    for (int visit = 0; visit < 2; ++visit) {
        auto page = makePage();
        for (int tap = 0; tap < 3; ++tap) {
            // The first two tabs must not open the dialog, and going through them makes the next
            // tap on the third a real change of tab.
            page->onTabTap(0);
            page->onTabTap(1);
            settle();
            EXPECT_EQ(messageDialog(), nullptr);
            page->onTabTap(2);
            settle();
            // Taps are numbered across both visits: the first gives 0, 1 and 2, all below 3, and
            // the second gives 3, 4 and 5, so its fresh page must show nothing.
            const bool expected = visit * 3 + tap < 3;
            MessageDialogState* dialog = messageDialog();
            ASSERT_EQ(dialog != nullptr, expected) << visit << " " << tap;
            if (!dialog)
                continue;
            // No texts are given in this test, so the title reads as its key.
            EXPECT_EQ(dialog->title(), QStringLiteral("regular_vs_vip_title"));
            EXPECT_TRUE(dialog->showNotShowAgain());
            // The dialog has to be closed, or the next look at the top dialog would find this one
            // again.
            dialog->pressMain();
            h.drain();
        }
    }
    // Six taps leave the count at 3: it rises with showings, not with taps. It is kept in the
    // preferences, which is how the second page knows of the first one's showings.
    EXPECT_EQ(h.m_preferences->getInt(QString::fromLatin1(kNodeDiffPopupCountKey)), 3);
}

TEST_F(NodesPageTest, TickingNotShowAgainStopsTheComparisonAtOnce)
{
    auto page = makePage();
    page->onTabTap(2);
    settle();
    ASSERT_TRUE(messageDialog());
    // The tick must be set before the button is pressed, as the press ends the dialog and hands
    // the choice to the page.
    messageDialog()->setNotShowAgain(true);
    messageDialog()->pressMain();
    h.drain();
    EXPECT_TRUE(page->notShowAgain());
    // After one showing the count stands at the limit, not at 1, so the choice is stored in the
    // same number that the limit uses.
    EXPECT_EQ(h.m_preferences->getInt(QString::fromLatin1(kNodeDiffPopupCountKey)), 3);
    page->onTabTap(2);
    settle();
    EXPECT_EQ(messageDialog(), nullptr);
}

TEST_F(NodesPageTest, TheCountryDialogNamesTheCountryInBoldAndItsConfirmOpensTheCountryPage)
{
    EXPECT_EQ(knownCountryName(QStringLiteral("de"), QStringLiteral("en")), QStringLiteral("Germany"));
    // The code matches in any case, and the name follows the app language.
    EXPECT_EQ(knownCountryName(QStringLiteral("DE"), QStringLiteral("zh_hans")), QStringLiteral("德国"));
    EXPECT_EQ(knownCountryName(QStringLiteral("zz"), QStringLiteral("en")), std::nullopt);
    EXPECT_EQ(knownCountryName(QString(), QStringLiteral("en")), std::nullopt);
    // Both the template and the name are escaped, while the bold span is real markup: the plain
    // "&" becomes "&amp;" and "A<B" becomes "A&lt;B". Each placeholder is replaced, not just the
    // first.
    EXPECT_EQ(countryLocationText(QStringLiteral("In {{country}} & {{country}}."), QStringLiteral("A<B")),
              QStringLiteral("In <span style=\"font-weight:700\">A&lt;B</span> &amp; "
                             "<span style=\"font-weight:700\">A&lt;B</span>."));
    EXPECT_EQ(countryLocationText(QStringLiteral("No name here."), QStringLiteral("Germany")), QStringLiteral("No name here."));

    useTexts(Json{{"country_location_msg", "Listed for {{country}}."}, {"country_location_empty_msg", "Not known."},
                  {"not_applicable", "N/A"}});
    struct Case {
        const char* country;
        const char* text;
    };
    // A known code gives its name. An empty one takes a separate message with no name in it, and a
    // code without a known name puts the not_applicable text in the name's place.
    const Case cases[] = {{"de", "Listed for <span style=\"font-weight:700\">Germany</span>."},
                          {"", "Not known."},
                          {"zz", "Listed for <span style=\"font-weight:700\">N/A</span>."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.country);
        m_country = QString::fromUtf8(c.country);
        auto page = makePage();
        page->tapCountry();
        settle();
        const auto dialog = topDialog();
        ASSERT_TRUE(dialog);
        auto* confirm = qobject_cast<ConfirmDialogState*>(dialog->pageState());
        ASSERT_TRUE(confirm);
        EXPECT_EQ(confirm->title(), QStringLiteral("country_title"));
        EXPECT_EQ(confirm->confirmLabel(), QStringLiteral("country_settings"));
        // The message is the text property of the dialog's first content entry. If an entry or key
        // were missing, the lookups would give an empty string and the comparison would fail.
        const QVariantMap content = confirm->content().value(0).toMap();
        EXPECT_EQ(content.value(QStringLiteral("properties")).toMap().value(QStringLiteral("text")).toString(),
                  QString::fromUtf8(c.text));
        // Closing the dialog with true is its confirmed result, and the page opens the country
        // route in answer to it.
        root().pop(RouteValue(true));
        settle();
        const auto opened = router().currentPage();
        ASSERT_TRUE(opened);
        EXPECT_EQ(pageName(*opened), QStringLiteral("country"));
        router().go(QStringLiteral("/"));
        settle();
    }
}

using NodesPageViewTest = NodesPageTest;

// The alias gives the same fixture a second suite name, so the offscreen tests can be selected on
// their own.
TEST_F(NodesPageViewTest, TabsAndRowsAnswerTaps)
{
    useTexts(Json{{"node_free", "Free"}, {"node_vip", "VIP"}, {"node_svip", "SVIP"}});
    loadNodes(Json::array({nodeItem("1", "free", "jp"), nodeItem("2", "vip", "us")}));
    auto page = makePage();
    // Declared after the page, so it is destroyed first and the view never outlives the state it
    // shows.
    const ViewWindow window("NodesPage", "pageState", page.get());
    ASSERT_TRUE(window.shown());
    const auto item = [&window](const QString& name) { return window.item(name); };
    // Emits the item's clicked signal by name instead of sending a mouse event. The ASSERT leaves
    // only this lambda, not the test.
    const auto click = [&](const QString& name) {
        QQuickItem* target = item(name);
        ASSERT_TRUE(target) << name.toStdString();
        QMetaObject::invokeMethod(target, "clicked");
        settle();
    };
    ASSERT_TRUE(item(QStringLiteral("nodes_tab_2")));
    EXPECT_EQ(item(QStringLiteral("nodes_tab_0"))->property("text").toString(), QStringLiteral("Free"));
    EXPECT_TRUE(item(QStringLiteral("nodes_country_button"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("nodes_notice_bar"))->isVisible());

    // The third tab: its list shows and the comparison opens over the page.
    click(QStringLiteral("nodes_tab_2"));
    EXPECT_EQ(page->currentTab(), 2);
    ASSERT_TRUE(messageDialog());
    // The dialog lies over the page and is closed before the tabs are used again.
    messageDialog()->pressMain();
    h.drain();

    // A region row of the first tab runs the choice.
    click(QStringLiteral("nodes_tab_0"));
    EXPECT_EQ(page->currentTab(), 0);
    QQuickItem* row = item(QStringLiteral("region_row_jp"));
    ASSERT_TRUE(row);
    // The click takes a position in the window, so the row's centre is mapped out of its own
    // coordinates. This is a real mouse event and also tests that the row can be hit.
    const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
    QTest::mouseClick(window.window(), Qt::LeftButton, {}, centre.toPoint());
    settle();
    // The choice is still under way at this point; the test checks that the tap started it, not
    // how it ends.
    EXPECT_TRUE(catalog->choosing());
}

} // namespace
} // namespace velmor::app::testing
