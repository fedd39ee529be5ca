// The bookmarks section's view offscreen (tiles, the add tile, edit mode's badges, which
// taps react), and the brand headers of the top-sites and home screens for each look and the
// remote switches absent, off ("0", "off") and on ("ON", "1").
#include "tests/content/bookmarks/bookmarks_fixture.h"
#include "app/store/screens/store_screens_install.h"
#include "tests/support/page_view.h"

#include "app/account/model/user_model.h"
#include "app/account/screens/remaining_time_view_state.h"
#include "app/connection/model/connection_controller.h"
#include "app/connection/screens/home_page_state.h"
#include "app/connection/screens/location_card_state.h"
#include "app/content/model/bookmarks/brand_headers.h"
#include "app/content/screens/bookmarks/top_sites_header.h"
#include "app/foundation/config/remote_config.h"
#include "app/shell/style/brand_style.h"
#include "velmor/engine/engine.h"

#include <QQuickItem>

#include <algorithm>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// The look of the test, chosen through the app id.
class ScopedLook {
public:
    explicit ScopedLook(bool brello)
    {
        setBrandAppIdReader([brello] { return QString::fromLatin1(brello ? "brello" : "zorvane"); });
        refreshBrandStyle();
    }
    ~ScopedLook()
    {
        setBrandAppIdReader({});
        refreshBrandStyle();
    }
    Q_DISABLE_COPY_MOVE(ScopedLook)
};

struct SwitchCase {
    const char* name;
    std::optional<const char*> searchBar;
    std::optional<const char*> bookmarkSection;
    bool searchOn;
    bool bookmarksOn;
};
const SwitchCase kSwitchCases[] = {
    {"both absent", std::nullopt, std::nullopt, true, true},
    {"\"0\" and \"off\"", "0", "off", false, false},
    {"\"ON\" and \"1\"", "ON", "1", true, true},
    {"\"true\" and \"no\"", "true", "no", true, false},
};

void setSwitches(const SwitchCase& c)
{
    Json config = Json::object();
    if (c.searchBar)
        config[kSearchBarSwitch] = *c.searchBar;
    if (c.bookmarkSection)
        config[kBookmarkSectionSwitch] = *c.bookmarkSection;
    RemoteConfig::setConfigMap(Json{{"config", config}});
}

class BookmarkViews : public BookmarksTest {
protected:
    BookmarkViews() { RemoteConfig::resetForTesting(); }
    ~BookmarkViews() override { RemoteConfig::resetForTesting(); }
};

TEST(BrandHeaderRule, EachLookShowsItsPartsBehindTheSwitches)
{
    using Kind = BrandStyle::Kind;
    for (const bool search : {true, false}) {
        for (const bool marks : {true, false}) {
            const BrandHeaderSwitches switches{search, marks};
            EXPECT_EQ(homeHeader(Kind::Zorvane, switches), (BrandHeader{true, true, false, false, 0.0}));
            EXPECT_EQ(homeHeader(Kind::Brello, switches), (BrandHeader{false, false, search, false, 10.0}));
            EXPECT_EQ(topSitesHeader(Kind::Zorvane, switches), (BrandHeader{false, false, search, marks, 0.0}));
            EXPECT_EQ(topSitesHeader(Kind::Brello, switches), (BrandHeader{false, false, false, marks, 0.0}));
        }
    }
}

TEST_F(BookmarkViews, TheRowShowsTilesAndTheAddTileAndEditModeLeavesOnlyTheBadgesLive)
{
    store({toQString(site("one", "one.example", "").dump()), toQString(site("two", "two.example", "").dump())});
    start();
    PageView view("BookmarksSection", m_section.get(), "sectionState");
    view.layOut();
    EXPECT_EQ(view.text(QStringLiteral("bookmarks_title")), QStringLiteral("bookmark_title"));
    EXPECT_EQ(view.text(QStringLiteral("bookmarks_edit_label")), QStringLiteral("edit"));
    QQuickItem* first = view.item(QStringLiteral("bookmark_slot_0"));
    QQuickItem* addSlot = view.item(QStringLiteral("bookmark_slot_2"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(addSlot, nullptr);
    EXPECT_EQ(view.text(QStringLiteral("iconTileLabel"), first), QStringLiteral("one"));
    EXPECT_TRUE(view.item(QStringLiteral("iconTileSpinner"), first)->isVisible()) << "its logo is on its way";
    ASSERT_NE(view.item(QStringLiteral("bookmark_add_tile"), addSlot), nullptr);
    EXPECT_EQ(view.text(QStringLiteral("iconTileLabel"), addSlot), QStringLiteral("bookmark_popup_add"));
    EXPECT_FALSE(view.item(QStringLiteral("bookmark_tile"), view.item(QStringLiteral("bookmark_slot_3")))->isVisible());
    EXPECT_FALSE(view.item(QStringLiteral("bookmark_delete_badge"), first)->isVisible());

    view.click(view.item(QStringLiteral("iconTileButton"), first));
    EXPECT_EQ(m_opened, QStringList{QStringLiteral("one.example")});

    view.click(view.item(QStringLiteral("bookmarks_edit_tap")));
    view.layOut();
    EXPECT_EQ(view.text(QStringLiteral("bookmarks_edit_label")), QStringLiteral("save"));
    QQuickItem* badge = view.item(QStringLiteral("bookmark_delete_badge"), first);
    ASSERT_TRUE(badge->isVisible());
    EXPECT_FALSE(view.item(QStringLiteral("bookmark_delete_badge"), addSlot)->isVisible());
    view.click(view.item(QStringLiteral("iconTileButton"), first));
    view.click(view.item(QStringLiteral("iconTileButton"), addSlot));
    EXPECT_EQ(m_opened.size(), 1) << "a tile does nothing in edit mode";
    EXPECT_FALSE(m_dialog) << "nor does the add tile";

    view.click(badge);
    view.layOut();
    EXPECT_EQ(titles(), QStringList{QStringLiteral("two")});
    EXPECT_EQ(view.text(QStringLiteral("iconTileLabel"), view.item(QStringLiteral("bookmark_slot_0"))),
              QStringLiteral("two"));
    EXPECT_EQ(stored()->size(), 1);

    // Save only leaves edit mode.
    view.click(view.item(QStringLiteral("bookmarks_edit_tap")));
    view.layOut();
    EXPECT_FALSE(m_section->editMode());
}

TEST_F(BookmarkViews, TheTopSitesHeaderShowsTheSearchBoxAndBookmarksByLookAndSwitch)
{
    for (const bool brello : {false, true}) {
        const ScopedLook look(brello);
        for (const SwitchCase& c : kSwitchCases) {
            setSwitches(c);
            TopSitesHeaderState header(dependencies());
            PageView view("TopSitesHeader", &header, "headerState");
            view.layOut();
            const std::string where = std::string(brello ? "Brello, " : "Zorvane, ") + c.name;
            EXPECT_EQ(view.shown(QStringLiteral("top_sites_search_row")), !brello && c.searchOn) << where;
            EXPECT_EQ(view.shown(QStringLiteral("bookmarksSection")), c.bookmarksOn) << where;
            EXPECT_EQ(header.bookmarksSection() != nullptr, c.bookmarksOn) << where << ": no section runs unseen";
            if (c.bookmarksOn) {
                EXPECT_NE(view.item(QStringLiteral("bookmark_add_tile")), nullptr) << where;
            }
        }
    }
}

TEST_F(BookmarkViews, AConfigurationReloadShowsAtTheNextBuildOfTheHeader)
{
    const ScopedLook look(false);
    TopSitesHeaderState header(dependencies());
    ASSERT_TRUE(header.bookmarksShown());
    setSwitches(kSwitchCases[1]);
    EXPECT_TRUE(header.bookmarksShown()) << "read when built";
    header.rebuild();
    EXPECT_FALSE(header.bookmarksShown());
    EXPECT_FALSE(header.searchBoxShown());
    EXPECT_EQ(header.bookmarksSection(), nullptr);
    setSwitches(kSwitchCases[0]);
    header.rebuild();
    EXPECT_NE(header.bookmarksSection(), nullptr);
}

// A home page with no runner behind its controller and a signed-in account.
class HomeHeaderViews : public BookmarkViews {
protected:
    std::unique_ptr<HomePageState> makeHome()
    {
        ConnectionController::Dependencies connection;
        connection.messenger = &m_engine.appMessenger();
        connection.preferences = m_preferences;
        connection.osVersionText = QStringLiteral("Debian GNU/Linux 12");
        connection.apiClient = [] { return std::shared_ptr<ApiClient>(); };
        connection.publicIpServices = ConnectionController::PublicIpServices{};
        m_controller = std::make_shared<ConnectionController>(std::move(connection));
        UserModel::Dependencies account;
        account.preferences = m_preferences;
        account.loadStoredSession = false;
        m_user = std::make_unique<UserModel>(std::move(account));

        HomePageState::Dependencies dependencies;
        dependencies.userModel = m_user.get();
        dependencies.connection = m_controller;
        dependencies.preferences = m_preferences;
        dependencies.hostAnswered = [] { return false; };
        dependencies.watchApplicationState = false;
        GuestModeFlow::Dependencies guest;
        guest.userModel = m_user.get();
        dependencies.guest = guest;
        dependencies.makeRemainingTime = [this](NavigationContext) {
            RemainingTimeViewState::Dependencies card;
            card.userModel = m_user.get();
            card.hostAnswered = [] { return false; };
            return std::make_unique<RemainingTimeViewState>(std::move(card));
        };
        dependencies.makeLocationCard = [this](NavigationContext context) {
            LocationCardState::Dependencies card;
            card.userModel = m_user.get();
            return std::make_unique<LocationCardState>(std::move(context), std::move(card));
        };
        // The store's cards, handed in as the app's start-up hands them in.
        installHomeCards();
        return std::make_unique<HomePageState>(NavigationContext(), std::move(dependencies));
    }
    ~HomeHeaderViews() override
    {
        settle();
        m_controller.reset();
        m_user.reset();
    }

    engine::Engine m_engine;
    std::shared_ptr<ConnectionController> m_controller;
    std::unique_ptr<UserModel> m_user;
};

TEST_F(HomeHeaderViews, TheHomeHeaderShowsTheNoticeBarAndCardsOrTheSearchBoxByLookAndSwitch)
{
    for (const bool brello : {false, true}) {
        const ScopedLook look(brello);
        for (const SwitchCase& c : kSwitchCases) {
            setSwitches(c);
            auto home = makeHome();
            PageView view("HomePage", home.get());
            view.layOut();
            const std::string where = std::string(brello ? "Brello, " : "Zorvane, ") + c.name;
            EXPECT_EQ(view.shown(QStringLiteral("homeCards")), !brello) << where;
            EXPECT_EQ(view.shown(QStringLiteral("home_brello_header")), brello) << where;
            EXPECT_EQ(view.shown(QStringLiteral("home_search_box")), brello && c.searchOn) << where;
            if (brello) {
                QQuickItem* header = view.item(QStringLiteral("home_brello_header"));
                QQuickItem* box = view.item(QStringLiteral("home_search_box"));
                EXPECT_DOUBLE_EQ(header->height(), (c.searchOn ? box->height() : 0.0) + 10.0)
                    << where << ": 10 below the column, also when it is empty";
            }
            home->dispose();
            settle();
        }
    }
}

TEST_F(HomeHeaderViews, TheShareCardTakesTheThirdPlaceOfTheCardsRow)
{
    const ScopedLook look(false);
    setSwitches(kSwitchCases[0]);
    auto home = makeHome();
    PageView view("HomePage", home.get());
    view.layOut();
    QQuickItem* row = view.item(QStringLiteral("homeCards"));
    ASSERT_NE(row, nullptr);
    QList<QQuickItem*> cards = row->childItems();
    std::sort(cards.begin(), cards.end(), [](QQuickItem* a, QQuickItem* b) { return a->x() < b->x(); });
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[1]->objectName(), QStringLiteral("checkInCard"));
    EXPECT_EQ(cards[2]->objectName(), QStringLiteral("shareHomeCard"));
    EXPECT_TRUE(view.shown(QStringLiteral("shareHomeCard")));
    EXPECT_NEAR(cards[2]->width(), cards[1]->width(), 1.0) << "three cards of equal width";
    home->dispose();
    settle();
}

} // namespace
} // namespace velmor::app::testing
