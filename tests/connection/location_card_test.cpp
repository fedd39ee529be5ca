// The location card's state: what it shows for each selection, the new user's automatic
// first choice and its conditions, the sign-up selection dropped once the user is no
// longer new, the masked name, the admin's detail line and the tap's tab; and the card's
// view offscreen.
#include "app/connection/screens/location_card_state.h"
#include "app/connection/screens/region_labels.h"
#include "tests/connection/screens_fixture.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// Takes the region before the type and hands them to nodeItem the other way round. The default
// type suits most lists here; the sign-up test passes "free_signup" instead.
Json freeNode(const std::string& id, const std::string& region, const std::string& type = "free")
{
    return nodeItem(id, type, region);
}

class LocationCardTest : public ScreensTest {
protected:
    // The card gets plain pointers to the catalogue, user model and locale, and a callback that
    // captures the fixture, so all of these must outlive it. The settle lets work begun by the
    // construction run before a test looks at the card.
    std::unique_ptr<LocationCardState> makeCard()
    {
        LocationCardState::Dependencies dependencies;
        dependencies.catalog = catalog.get();
        dependencies.userModel = &h.model();
        dependencies.locale = locale.get();
        // Reads m_accesses at each call, not once, so the card sees whatever value the test has
        // set by then.
        dependencies.enabledAccessCount = [this] { return m_accesses; };
        auto card = std::make_unique<LocationCardState>(pageContext(), std::move(dependencies));
        settle();
        return card;
    }

    // The flag is written to the model after the sign-in, so it replaces whatever the sign-in left
    // there. The account is a plain one; tests that need an admin sign in themselves.
    void newUser(bool flag = true)
    {
        h.signIn(AccountReply{});
        h.model().setNewUser(flag);
        h.drain();
    }

    // Selects through the catalogue, as opposed to setting the selection directly. The default
    // node is a free one in jp whatever type and region are passed, so tests relying on it show
    // that the card's name and class follow the arguments. A failed ASSERT leaves this helper but
    // not the calling test.
    void select(const char* type, const char* region, Node node = Node::fromJson(nodeItem("9", "free", "jp")))
    {
        ASSERT_TRUE(h.run(catalog->selectNode(QString::fromUtf8(type), QString::fromUtf8(region), std::move(node))));
        h.drain();
    }

    // Empty means the access list has not arrived, which is different from 0, a list with no
    // enabled access. The default of 1 lets an automatic choice go ahead.
    std::optional<int> m_accesses = 1;
};

TEST_F(LocationCardTest, ShowsTheSelectionsNameClassAndFlag)
{
    // "region_select" and "node_vip" are left out on purpose of these texts: the card then shows
    // the bare key, which the expectations below rely on.
    useTexts(Json{{"not_selected", "Choose a location"}, {"node_svip", "SVIP"}, {"node_free", "Free"}, {"jp", "Japan (text)"}});
    loadNodes(Json::array({freeNode("1", "jp_tokyo"), freeNode("2", "us")}),
              Json{{"jp_tokyo", "Tokyo"}});
    auto card = makeCard();
    EXPECT_FALSE(card->hasRegion());
    EXPECT_EQ(card->text(), QStringLiteral("Choose a location"));
    EXPECT_FALSE(card->spinner());
    EXPECT_FALSE(card->hasType());
    // A choice running elsewhere shows the spinner and the choosing text.
    catalog->setSilentChoosing(true);
    EXPECT_TRUE(card->spinner());
    EXPECT_EQ(card->text(), QStringLiteral("region_select"));
    catalog->setSilentChoosing(false);

    // The label keys are one step off the class names: class "vip" reads node_svip, here "SVIP",
    // while "regular" reads node_vip. "free_signup" shares the badge and label of "free".
    struct Case {
        const char* type;
        const char* region;
        const char* name;
        const char* badge;
        const char* label;
    };
    const Case cases[] = {
        // The region's own name, then its group's (a translation here), else the name of
        // the group's country.
        {"free", "jp_tokyo", "Tokyo", "free", "Free"},
        {"vip", "jp_osaka", "Japan (text)", "vip", "SVIP"},
        {"free_signup", "de_berlin", "Germany", "free", "Free"},
        {"regular", "us", "United States", "regular", "node_vip"},
    };
    // One card serves all rows, so each selection also has to replace what the previous one
    // showed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region);
        select(c.type, c.region);
        EXPECT_TRUE(card->hasRegion());
        EXPECT_EQ(card->text(), QString::fromUtf8(c.name));
        EXPECT_EQ(card->view().groupCode, regionGroupOf(QString::fromUtf8(c.region)));
        EXPECT_EQ(card->view().flagPath, catalog->flagAssetPath(card->view().groupCode));
        EXPECT_TRUE(card->hasType());
        EXPECT_EQ(card->badgeKind(), QString::fromUtf8(c.badge));
        EXPECT_EQ(card->typeLabel(), QString::fromUtf8(c.label));
        EXPECT_TRUE(card->adminDetail().isEmpty());
    }
}

TEST_F(LocationCardTest, WithMaskingTheNameIsTheMaskNeverTheKey)
{
    useTexts(Json{{"node_region_masking_name", "Line {{index}}"}});
    maskRegions();
    catalog->maskedNodeNames() = Json{{"free", {{"jp", "1"}, {"jp_tokyo", "1 - 1"}}}};
    auto card = makeCard();
    select("free", "jp_tokyo");
    EXPECT_EQ(card->text(), QStringLiteral("Line 1 - 1"));
    select("free", "kr_seoul");
    EXPECT_EQ(card->text(), QStringLiteral("Line "));
}

TEST_F(LocationCardTest, AnAdminSeesTheNodesDetailsInRedWhenItIsDisabled)
{
    AccountReply admin;
    admin.roles = QStringLiteral("admin");
    h.signIn(admin);
    auto card = makeCard();
    Node node = Node::fromJson(nodeItem("9", "free", "jp"));
    node.provider = QStringLiteral("bluepeak");
    node.ispList = QStringList{"rhein", "nord"};
    // The node is passed by value, so the local one can be changed and selected again below.
    select("free", "jp", node);
    EXPECT_EQ(card->adminDetail(), QStringLiteral("node 9, bluepeak, rhein, nord"));
    EXPECT_FALSE(card->adminDetailRed());
    node.disabled = true;
    // A missing provider must take its separator with it: the detail goes from "node 9, bluepeak,
    // rhein, nord" to "node 9, rhein, nord".
    node.provider.reset();
    select("free", "jp", node);
    EXPECT_EQ(card->adminDetail(), QStringLiteral("node 9, rhein, nord"));
    EXPECT_TRUE(card->adminDetailRed());
}

TEST_F(LocationCardTest, ANewUsersFirstRegionIsChosenOnceTheListArrives)
{
    newUser();
    speedTest.scripts[QStringLiteral("1")] = {200ms};
    auto card = makeCard();
    // Nothing to choose from yet: no choice starts and no spinner stays.
    EXPECT_FALSE(card->autoPick());
    EXPECT_FALSE(card->spinner());
    EXPECT_TRUE(speedTest.tested.isEmpty());

    // The load runs the clock on to its end: the silent choice of the first region with it.
    loadNodes(Json::array({freeNode("1", "jp"), freeNode("2", "us")}));
    advance(10s);
    EXPECT_EQ(speedTest.tested, QStringList{"1"});
    EXPECT_EQ(catalog->selectedRegion(), QStringLiteral("jp"));
    EXPECT_EQ(catalog->selectedType(), QStringLiteral("free"));
    EXPECT_TRUE(card->hasRegion());
    // Compares an optional with false: it must hold a value, and that value must be false. An
    // empty optional, as before the list arrived, would fail here.
    EXPECT_EQ(card->autoPick(), false);
    // Silent: no dialog over the page.
    EXPECT_EQ(topDialog(), nullptr);
    // Chosen once: later builds start nothing more.
    card->rebuild();
    settle();
    EXPECT_EQ(speedTest.tested, QStringList{"1"});
}

TEST_F(LocationCardTest, TheAutomaticChoiceNeedsANewUserAnAccessNothingSelectedAndAUsableNode)
{
    struct Case {
        const char* name;
        bool newUser;
        std::optional<int> accesses;
        const char* ip;
        bool chooses;
    };
    // The first row meets every condition; each later row breaks exactly one of them, so a failure
    // points to that condition.
    const Case cases[] = {
        {"new user with an access", true, 1, "10.0.0.1", true},
        {"not a new user", false, 1, "10.0.0.1", false},
        {"no enabled access", true, 0, "10.0.0.1", false},
        {"the access list is not there yet", true, std::nullopt, "10.0.0.1", false},
        {"an empty first ip", true, 1, "", false},
        {"a first ip without a dot", true, 1, "localhost", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a fresh start and catalogue: the region chosen in the first row would
        // otherwise count as a selection and block the choice in the rest.
        h.start();
        makeCatalog();
        speedTest.tested.clear();
        newUser(c.newUser);
        m_accesses = c.accesses;
        Json item = freeNode("1", "jp");
        item["ip"] = c.ip;
        loadNodes(Json::array({item}));
        // The nodes are already loaded here, so the choice has to start from the card's creation,
        // not from the list's arrival as in the test above.
        auto card = makeCard();
        settle();
        EXPECT_EQ(!speedTest.tested.isEmpty(), c.chooses);
        EXPECT_EQ(card->autoPick().has_value(), c.chooses);
        // Lets a choice that has started run out while its card and catalogue still exist, before
        // the next row replaces them.
        advance(10s);
    }
}

TEST_F(LocationCardTest, ANewUserWithSignUpNodesGetsTheSignUpClassAndAnAdminItsDisabledNodesToo)
{
    AccountReply admin;
    admin.roles = QStringLiteral("admin");
    h.signIn(admin);
    // Set directly because newUser() would sign in again with a plain account and lose the admin
    // role.
    h.model().setNewUser(true);
    Json disabled = freeNode("5", "sg", "free_signup");
    disabled["disable"] = "true";
    // Node 1 is enabled and usable, so testing node 5 shows that the sign-up class goes before
    // "free".
    loadNodes(Json::array({freeNode("1", "jp"), disabled}));
    auto card = makeCard();
    settle();
    // The admin's working copy holds the disabled sign-up node; the catalogue is unchanged.
    EXPECT_EQ(speedTest.tested, QStringList{"5"});
    EXPECT_FALSE(catalog->nodes().find(QStringLiteral("free_signup")));
    advance(10s);
}

TEST_F(LocationCardTest, ASignUpSelectionIsDroppedAfterTheFrameOnceTheUserIsNoLongerNew)
{
    struct Case {
        const char* name;
        bool newUser;
        bool admin;
        bool cleared;
    };
    const Case cases[] = {
        {"signed in, not new", false, false, true},
        {"a new user keeps it", true, false, false},
        {"an admin keeps it", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The arguments are admin first, then new user, the reverse of the order in Case.
        restartSignedIn(c.admin, c.newUser);
        // With no enabled access the automatic choice cannot start, so a change in the selection
        // comes from the drop alone.
        m_accesses = 0;
        auto card = makeCard();
        // Set directly and without draining, unlike select(), so that the state between the build
        // and the deferred drop can be checked.
        catalog->setSelection(NodeSelection{QStringLiteral("free_signup"), QStringLiteral("jp"),
                                            Node::fromJson(nodeItem("9", "free_signup", "jp"))});
        catalog->notifyListeners();
        // Not during the build itself.
        EXPECT_TRUE(catalog->hasSelection());
        h.drain();
        EXPECT_EQ(!catalog->hasSelection(), c.cleared);
    }
}

TEST_F(LocationCardTest, ATapOpensTheNodesPageOnTheTabOfTheSelectionOrOfTheAccessType)
{
    AccountReply reply;
    reply.type = QStringLiteral("regular");
    h.signIn(reply);
    auto card = makeCard();
    card->tap();
    settle();
    ASSERT_TRUE(m_pages.last<NodesRouteArgs>("nodes"));
    EXPECT_EQ(m_pages.last<NodesRouteArgs>("nodes")->initialTab, 1);

    router().go(QStringLiteral("/"));
    settle();
    // The account is still "regular", which alone would give tab 1, so tab 2 for the vip selection
    // proves that the selection wins over the access type.
    auto again = makeCard();
    select("vip", "jp");
    again->tap();
    settle();
    EXPECT_EQ(m_pages.last<NodesRouteArgs>("nodes")->type, QStringLiteral("vip"));
    EXPECT_EQ(m_pages.last<NodesRouteArgs>("nodes")->initialTab, 2);
}

using LocationCardViewTest = LocationCardTest;

TEST_F(LocationCardViewTest, TheCardShowsItsStateAndATapOpensTheNodesPage)
{
    useTexts(Json{{"not_selected", "Choose a location"}, {"node_free", "Free"}});
    AccountReply admin;
    admin.roles = QStringLiteral("admin");
    h.signIn(admin);
    auto card = makeCard();
    // Declared after the card so that it is destroyed first: the view must not outlive the state
    // it is bound to.
    const ViewWindow window("LocationCard", "cardState", card.get(), /*fill=*/false);
    ASSERT_TRUE(window.shown());
    const auto item = [&window](const QString& name) { return window.item(name); };
    EXPECT_EQ(item(QStringLiteral("location_text"))->property("text").toString(), QStringLiteral("Choose a location"));
    EXPECT_TRUE(item(QStringLiteral("location_nodes_icon"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("location_trailing"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("location_admin_detail"))->isVisible());

    // A country's flag picture loads.
    select("free", "jp", Node::fromJson(nodeItem("8", "free", "jp")));
    settle();
    EXPECT_EQ(card->view().flagPath, QStringLiteral("assets/images/flag/jp.png"));
    // Status 1 is Image.Ready in QML. The picture may load later than the selection, hence the
    // wait of up to two seconds.
    ASSERT_TRUE(processEventsUntil(
        [&item] { return item(QStringLiteral("location_flag"))->property("status").toInt() == 1; }, 2s));
    EXPECT_EQ(catalog->missingFlags().count(QStringLiteral("jp")), 0U);

    Node node = Node::fromJson(nodeItem("9", "free", "qq"));
    node.disabled = true;
    select("free", "qq", node);
    settle();
    // With no text and no country for qq, the name falls back to the code itself.
    EXPECT_EQ(item(QStringLiteral("location_text"))->property("text").toString(), QStringLiteral("qq"));
    EXPECT_EQ(item(QStringLiteral("location_type_label"))->property("text").toString(), QStringLiteral("Free"));
    EXPECT_TRUE(item(QStringLiteral("location_trailing"))->isVisible());
    // No country has the code qq, nor a flag picture: it is remembered as missing, and the
    // alias flag shows.
    ASSERT_TRUE(processEventsUntil([this] { return catalog->missingFlags().count(QStringLiteral("qq")) > 0; }, 2s));
    EXPECT_EQ(card->view().flagPath, catalog->flagAssetPath(QStringLiteral("qq")));
    EXPECT_TRUE(card->view().flagPath.contains(QStringLiteral("alias")));
    QQuickItem* detail = item(QStringLiteral("location_admin_detail"));
    EXPECT_TRUE(detail->isVisible());
    EXPECT_EQ(detail->property("color").value<QColor>(), QColor::fromRgba(0xFFF44336u));

    QMetaObject::invokeMethod(item(QStringLiteral("location_card_button")), "clicked");
    settle();
    ASSERT_TRUE(m_pages.last<NodesRouteArgs>("nodes"));
    EXPECT_EQ(m_pages.last<NodesRouteArgs>("nodes")->type, QStringLiteral("free"));
}

} // namespace
} // namespace velmor::app::testing
