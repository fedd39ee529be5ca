// The region node list: the order by weight and key, the groups by country, the masks and
// where they are kept, the rows of a user and of an administrator (node rows with their
// test results), the tap that runs the region choice and logs "node_select", and the flag
// that falls back to the alias flag.
#include "app/connection/screens/region_labels.h"
#include "app/connection/screens/region_nodes_view_state.h"
#include "app/foundation/async/spawn.h"
#include "app/shell/views/message_dialog.h"
#include "tests/connection/screens_fixture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;
using Kind = RegionListRow::Kind;

// Each row as "<depth>:<kind>:<title>", tiles with their children.
std::vector<std::string> shapeOf(const std::vector<RegionListRow>& rows)
{
    std::vector<std::string> shape;
    for (const RegionListRow& row : rows) {
        const char* kind = row.kind == Kind::GroupTile ? "tile" : row.kind == Kind::Region ? "region"
                           : row.kind == Kind::Node   ? "node"
                                                      : "divider";
        shape.push_back(std::to_string(row.depth) + ":" + kind + ":" + row.title.toStdString());
        for (const std::string& child : shapeOf(row.children))
            shape.push_back(child);
    }
    return shape;
}

TEST(RegionOrder, ByWeightThenLowerCasedKeyWithoutWeightLast)
{
    OrderedGroups<qint64> weights;
    weights[QStringLiteral("jp_tokyo")] = 2;
    weights[QStringLiteral("jp_osaka")] = 1;
    weights[QStringLiteral("us")] = 3;
    weights[QStringLiteral("B_x")] = 5;
    weights[QStringLiteral("a_x")] = 5;
    const QStringList sorted =
        sortRegionKeys({"de_berlin", "us", "B_x", "jp_tokyo", "a_x", "jp_osaka"}, weights);
    EXPECT_EQ(sorted, (QStringList{"jp_osaka", "jp_tokyo", "us", "a_x", "B_x", "de_berlin"}));

    const RegionGroups groups = groupRegionKeys(sorted);
    EXPECT_EQ(groups.keys(), (QStringList{"jp", "us", "a", "b", "de"}));
    EXPECT_EQ(*groups.find(QStringLiteral("jp")), (QStringList{"jp_osaka", "jp_tokyo"}));
    EXPECT_EQ(*groups.find(QStringLiteral("b")), QStringList{"B_x"});
}

TEST(RegionOrder, MasksNumberGroupsAndTheirRegions)
{
    const RegionGroups groups = groupRegionKeys({"jp_osaka", "jp_tokyo", "us"});
    EXPECT_EQ(regionMasksOf(groups), Json::parse(R"({"jp": "1", "jp_osaka": "1 - 1", "jp_tokyo": "1 - 2", "us": "2"})"));
}

class RegionNodesViewTest : public ScreensTest {
protected:
    // Regions jp_tokyo, jp_osaka and us weighted 2, 1 and 3, de_berlin without a weight,
    // kr only with a disabled node; all of type "free".
    void loadFreeRegions()
    {
        Json disabled = nodeItem("5", "free", "kr");
        disabled["disable"] = "true";
        Json tested = nodeItem("2", "free", "jp_osaka");
        tested["provider"] = "bluepeak";
        tested["isp"] = "rhein, nord";
        loadNodes(Json::array({nodeItem("1", "free", "jp_tokyo"), tested, nodeItem("3", "free", "us"),
                               nodeItem("4", "free", "de_berlin"), disabled}),
                  Json{{"jp", "Japan"}, {"jp_tokyo", "Tokyo"}},
                  Json{{"jp_tokyo", {{"weight", "2"}}}, {"jp_osaka", {{"weight", "1"}}}, {"us", {{"weight", "3"}}}});
    }

    std::unique_ptr<RegionNodesViewState> makeView(const char* type = "free")
    {
        auto view = std::make_unique<RegionNodesViewState>(
            pageContext(), QString::fromUtf8(type),
            RegionNodesViewState::Dependencies{catalog.get(), &h.model(), locale.get()});
        settle();
        return view;
    }

    void signInAs(const char* access, bool admin = false)
    {
        AccountReply reply;
        reply.type = QString::fromUtf8(access);
        if (admin)
            reply.roles = QStringLiteral("admin");
        h.signIn(reply);
    }
};

TEST_F(RegionNodesViewTest, AUserSeesGroupsInWeightOrderAndNoDisabledNodes)
{
    useTexts(Json{{"us", "United States"}});
    loadFreeRegions();
    auto view = makeView();
    // A region without a name of its own takes its group's.
    EXPECT_EQ(shapeOf(view->tree()), (std::vector<std::string>{"0:tile:Japan", "1:region:Japan", "1:region:Tokyo",
                                                                "0:region:United States", "0:region:Germany"}));
    // A group whose regions hold no enabled node shows nothing; tiles start closed.
    EXPECT_EQ(view->visibleRows().size(), 3U);
    // Opening the tile shows its regions.
    view->tapRow(0);
    EXPECT_EQ(view->visibleRows().size(), 5U);
    EXPECT_EQ(view->rows()[2].toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Tokyo"));
    view->tapRow(0);
    EXPECT_EQ(view->visibleRows().size(), 3U);
}

// The view is told of a change only when what it shows changed: the same node list loaded
// again leaves its rows alone; a tile opened, a selection of its type or other regions are told.
TEST_F(RegionNodesViewTest, ItTellsTheViewOnlyOfChangesItShows)
{
    loadFreeRegions();
    auto view = makeView();
    QSignalSpy changed(view.get(), &RegionNodesViewState::changed);
    const QVariantList shown = view->rows();

    loadFreeRegions();
    settle();
    EXPECT_EQ(changed.count(), 0) << "the same nodes again";
    EXPECT_EQ(view->rows(), shown);

    view->tapRow(0);
    EXPECT_EQ(changed.count(), 1) << "a tile opened";
    int before = changed.count();
    const Node tokyo = catalog->nodes().find(QStringLiteral("free"))->find(QStringLiteral("jp_tokyo"))->front();
    ASSERT_TRUE(h.run(catalog->selectNode(QStringLiteral("free"), QStringLiteral("jp_tokyo"), tokyo)));
    settle();
    EXPECT_GT(changed.count(), before) << "a region of this type selected";
    before = changed.count();

    Json more = Json::array({nodeItem("1", "free", "jp_tokyo"), nodeItem("3", "free", "us"), nodeItem("6", "free", "fr")});
    loadNodes(more, Json{{"jp", "Japan"}, {"jp_tokyo", "Tokyo"}}, Json::object());
    settle();
    EXPECT_GT(changed.count(), before) << "other regions";
    EXPECT_NE(view->rows(), shown);
}

TEST_F(RegionNodesViewTest, AGroupWithoutANameOrTextShowsItsCountrysName)
{
    useTexts(Json::object());
    loadFreeRegions();
    auto view = makeView();
    // Neither the node list nor the translations name "us" or "de": the country table does.
    EXPECT_EQ(shapeOf(view->tree()), (std::vector<std::string>{"0:tile:Japan", "1:region:Japan", "1:region:Tokyo",
                                                                "0:region:United States", "0:region:Germany"}));
}

TEST_F(RegionNodesViewTest, TheSelectedRegionIsHighlightedAndItsTileOpen)
{
    loadFreeRegions();
    const Node tokyo = catalog->nodes().find(QStringLiteral("free"))->find(QStringLiteral("jp_tokyo"))->front();
    ASSERT_TRUE(h.run(catalog->selectNode(QStringLiteral("free"), QStringLiteral("jp_tokyo"), tokyo)));
    auto view = makeView();
    const std::vector<const RegionListRow*> rows = view->visibleRows();
    ASSERT_EQ(rows.size(), 5U);
    EXPECT_TRUE(rows[0]->initiallyExpanded);
    EXPECT_FALSE(rows[1]->selected);
    EXPECT_TRUE(rows[2]->selected);
    // Another type's view highlights nothing.
    auto vip = makeView("vip");
    EXPECT_TRUE(vip->tree().empty());
}

TEST_F(RegionNodesViewTest, AnAdminAlsoSeesEveryNodeWithItsResults)
{
    signInAs("vip", true);
    loadFreeRegions();
    // The admin picks the node of jp_osaka: its test results land on the node's records.
    speedTest.scripts[QStringLiteral("2")] = {120ms, true, 30};
    const NodeList osakaNodes = *catalog->nodes().find(QStringLiteral("free"))->find(QStringLiteral("jp_osaka"));
    spawn(catalog->chooseRegion(QStringLiteral("free"), QStringLiteral("jp_osaka"), osakaNodes, pageContext()));
    advance(3s);
    ASSERT_EQ(catalog->selectedRegion(), QStringLiteral("jp_osaka"));
    auto view = makeView();
    const std::vector<RegionListRow>& tree = view->tree();
    ASSERT_EQ(tree.size(), 8U);
    EXPECT_EQ(tree[3].kind, Kind::Divider);
    EXPECT_EQ(shapeOf({tree.begin() + 4, tree.end()}),
              (std::vector<std::string>{"0:tile:Japan", "1:tile:Japan", "2:node:node 2 (bluepeak)", "1:tile:Tokyo",
                                        "2:node:node 1", "0:tile:United States", "1:node:node 3", "0:tile:Germany",
                                        "1:node:node 4", "0:tile:South Korea", "1:node:node 5"}));
    // The selected node's row, its title and its lines.
    const RegionListRow& osaka = tree[4].children[0].children[0];
    EXPECT_TRUE(osaka.selected);
    EXPECT_FALSE(osaka.titleColor);
    EXPECT_EQ(osaka.subtitle, (std::vector<std::pair<QString, bool>>{
                                  {QStringLiteral("isp: rhein, nord"), false},
                                  {QStringLiteral("total: 120ms  delay: 30ms"), false}}));
    // A tile of several regions opens for the selection's group, a nested one for its region.
    EXPECT_TRUE(tree[4].initiallyExpanded);
    EXPECT_TRUE(tree[4].children[0].initiallyExpanded);
    EXPECT_FALSE(tree[4].children[1].initiallyExpanded);
    // A disabled node: "Disabled" in red, its title red.
    const RegionListRow& kr = tree[7].children[0];
    EXPECT_EQ(kr.subtitle.front(), (std::pair<QString, bool>{QStringLiteral("Disabled"), true}));
    EXPECT_EQ(kr.titleColor, QColor::fromRgba(0xFFF44336u));

    // A node row's tap tests and chooses that one node, disabled as it is.
    speedTest.tested.clear();
    speedTest.scripts[QStringLiteral("5")] = {100ms};
    const auto visibleIndexOf = [&view](const QString& key) {
        const std::vector<const RegionListRow*> rows = view->visibleRows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i]->key == key)
                return static_cast<int>(i);
        return -1;
    };
    const int krTile = visibleIndexOf(QStringLiteral("admin:kr"));
    ASSERT_GE(krTile, 0);
    view->tapRow(krTile);
    view->tapRow(krTile + 1);
    advance(1500ms);
    EXPECT_EQ(speedTest.tested, QStringList{"5"});
    EXPECT_EQ(catalog->selectedRegion(), QStringLiteral("kr"));
    EXPECT_EQ(catalog->selection()->selected->id, QStringLiteral("5"));
}

TEST_F(RegionNodesViewTest, ANodeRowIsTitledByNameElseIdElseIp)
{
    signInAs("vip", true);
    Json noName = nodeItem("7", "free", "sg");
    noName.erase("name");
    Json bare = nodeItem("8", "free", "sg");
    bare.erase("name");
    bare.erase("id");
    loadNodes(Json::array({noName, bare}));
    auto view = makeView();
    const std::vector<RegionListRow>& tree = view->tree();
    ASSERT_EQ(tree.size(), 3U);
    EXPECT_EQ(shapeOf({tree[2]}), (std::vector<std::string>{"0:tile:Singapore", "1:node:7", "1:node:10.0.0.8"}));
}

TEST_F(RegionNodesViewTest, WithMaskingTitlesAreMasksAndTheMasksAreKeptForTheApp)
{
    useTexts(Json{{"node_region_masking_name", "Line {{index}}"}});
    maskRegions();
    loadNodes(Json::array({nodeItem("1", "free", "jp_tokyo"), nodeItem("2", "free", "jp_osaka"), nodeItem("3", "free", "us")}),
              Json::object(), Json{{"jp_tokyo", {{"weight", "2"}}}, {"jp_osaka", {{"weight", "1"}}}, {"us", {{"weight", "3"}}}});
    auto view = makeView();
    EXPECT_EQ(shapeOf(view->tree()),
              (std::vector<std::string>{"0:tile:Line 1", "1:region:Line 1 - 1", "1:region:Line 1 - 2", "0:region:Line 2"}));
    h.drain();
    const Json expected = Json::parse(R"({"jp": "1", "jp_osaka": "1 - 1", "jp_tokyo": "1 - 2", "us": "2"})");
    EXPECT_EQ(catalog->maskedNodeNames()["free"], expected);
    const std::optional<Json> stored = h.run(h.m_secure->readJson(QString::fromUtf8(NodeCatalog::kMaskedNamesKey)));
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["free"], expected);
    // The card reads the same masks.
    EXPECT_EQ(maskIndexOf(*catalog, QStringLiteral("free"), QStringLiteral("jp_tokyo")), QStringLiteral("1 - 2"));
}

TEST_F(RegionNodesViewTest, ATapRunsTheChoiceAndLogsTheSelectionEvenWhenRefused)
{
    signInAs("free");
    loadNodes(Json::array({nodeItem("1", "regular", "us"), nodeItem("2", "free", "jp")}));
    auto regular = makeView("regular");
    regular->tapRow(0);
    settle();
    // The refusal of the class, and the event anyway.
    const auto dialog = topDialog();
    ASSERT_TRUE(dialog);
    auto* state = qobject_cast<MessageDialogState*>(dialog->pageState());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->title(), QStringLiteral("vip_location_not_allowed_title"));
    ASSERT_EQ(m_analytics->count("node_select"), 1U);
    EXPECT_EQ(m_analytics->events.back().text("type"), "regular");
    EXPECT_EQ(m_analytics->events.back().text("region"), "us");
    state->pressClose();
    settle();

    speedTest.scripts[QStringLiteral("2")] = {200ms};
    auto free = makeView("free");
    free->tapRow(0);
    settle();
    EXPECT_TRUE(catalog->choosing());
    EXPECT_EQ(speedTest.tested, QStringList{"2"});
    advance(1200ms);
    EXPECT_EQ(catalog->selectedRegion(), QStringLiteral("jp"));
}

TEST_F(RegionNodesViewTest, ATaiwanFlagReadsAsCnAndFallsBackToTheAliasFlag)
{
    loadNodes(Json::array({nodeItem("1", "free", "tw_taipei")}));
    auto view = makeView();
    ASSERT_EQ(view->visibleRows().size(), 1U);
    EXPECT_TRUE(view->visibleRows()[0]->flagPath.endsWith(QStringLiteral("flag/cn.png")));
    ASSERT_FALSE(catalog->aliasFlagPath().isEmpty());
    view->flagFailed(0);
    EXPECT_TRUE(catalog->missingFlags().count(QStringLiteral("cn")));
    EXPECT_EQ(view->visibleRows()[0]->flagPath, catalog->flagAssetPath(QStringLiteral("tw_taipei")));
    EXPECT_TRUE(view->visibleRows()[0]->flagPath.contains(QStringLiteral("alias")));
}

} // namespace
} // namespace velmor::app::testing
