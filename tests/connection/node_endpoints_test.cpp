// The stand-in service's node endpoints and their fixture, read by the node catalogue in
// process (the endpoints answer the catalogue's request routine as the service would).
#include "standins/service/node_endpoints.h"

#include "tests/connection/node_harness.h"
#include "tests/support/service/endpoint_in_process.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <map>

namespace velmor::app::testing {
namespace {

using standins::NodeEndpoints;

// Checks the node catalogue and NodeEndpoints against each other in one process, without a
// network. nodesFixture() supplies both the endpoints' data and the expected values, so a test can
// compare what the catalogue holds with what was served. The test class rebuilds the catalogue
// with a request routine that passes path and body to its own endpoints object. Tests that need
// data call load() from NodeTest first, because the catalogue's getters reflect the last load.
Json nodesFixture()
{
    return test::readFixtureFile(velmor::test::paths::nodesFixture());
}

QCoro::Task<ReplyEnvelope> answerFrom(NodeEndpoints* endpoints, QString path, RequestOptions options)
{
    // A request without a body becomes an empty object, so the language can still be added as a
    // field.
    Json fields = options.body.value_or(Json::object());
    // The common fields carry the language.
    fields["lang"] = toUtf8String(options.lang.value_or(QStringLiteral("en")));
    return test::answerInProcess(endpoints, std::move(path), std::move(fields));
}

class NodeEndpointsTest : public NodeTest {
protected:
    NodeEndpointsTest()
    {
        // The view tree and the signed-in account are in place before the catalogue is built,
        // since it reads the account model through them.
        withView();
        h.signIn();
        // The catalogue asks the endpoints instead of the scripted service.
        NodeCatalog::Dependencies dependencies;
        dependencies.apiClient = h.m_api;
        dependencies.request = [this](QString path, RequestOptions options) {
            return answerFrom(&endpoints, std::move(path), std::move(options));
        };
        dependencies.connection = h.m_connection;
        dependencies.secureStore = h.m_secure;
        dependencies.userModel = [this] { return &h.model(); };
        // Nothing is restored from the secure store, so what a test sees comes from its own
        // load().
        dependencies.restoreAtCreation = false;
        // Built here rather than through makeCatalog(), which would connect the scripted service;
        // the changed signal is therefore not counted in notifications.
        catalog = std::make_unique<NodeCatalog>(std::move(dependencies));
        installNodeHooks(*catalog);
        h.drain();
    }

    NodeEndpoints endpoints{nodesFixture()};
};

TEST_F(NodeEndpointsTest, FixtureCoversTypesRegionsAndUnusableNodes)
{
    // Reads the JSON directly and loads nothing, so a failure here points at the fixture, not at
    // the catalogue's grouping.
    const Json fixture = nodesFixture();
    std::set<QString> types;
    std::set<QString> regions;
    int disabled = 0;
    int offline = 0;
    for (const Json& item : fixture["nodes"]) {
        const Node node = Node::fromJson(item);
        // A missing type or region enters the set as an empty string instead of being skipped.
        types.insert(node.type.value_or(QString()));
        regions.insert(node.region.value_or(QString()));
        disabled += node.disabled ? 1 : 0;
        offline += node.status == QStringLiteral("offline") ? 1 : 0;
    }
    EXPECT_GE(fixture["nodes"].size(), 200u);
    for (const char* type : {"free", "regular", "vip"})
        EXPECT_TRUE(types.count(QString::fromUtf8(type))) << type;
    EXPECT_GE(regions.size(), 12u);
    // Strictly more disabled than offline nodes means at least one node is disabled without being
    // offline: if every disabled node were offline, the first count could not exceed the second.
    EXPECT_GT(disabled, offline);
    EXPECT_GT(offline, 0);
}

TEST_F(NodeEndpointsTest, CatalogueGroupsEveryServedNodeOnceInServedOrder)
{
    load();
    const Json& items = catalog->rawNodes();
    // Stops the test on a mismatch, because the positions below are only meaningful for the served
    // list.
    ASSERT_EQ(items, nodesFixture()["nodes"]);

    // Walk both groupings and check each node against the served list.
    std::map<std::string, std::size_t> positionOfId;
    for (std::size_t i = 0; i < items.size(); ++i)
        positionOfId[items[i]["id"].get<std::string>()] = i;
    std::size_t seen = 0;
    for (const NodeGroups* groups : {&catalog->nodes(), &catalog->disabledNodes()}) {
        // The grouping is recognised by its address, which relies on disabledNodes() returning a
        // reference to the same object on each call.
        const bool disabledGroup = groups == &catalog->disabledNodes();
        for (const auto& [type, regions] : *groups) {
            for (const auto& [region, nodes] : regions) {
                // Order is checked within one region of one type, so the position starts again at
                // 0 for each list. Served positions 0, 4, 9 pass; 0, 9, 4 fail at the 4.
                std::size_t previous = 0;
                for (const Node& node : nodes) {
                    EXPECT_EQ(node.type, type);
                    EXPECT_EQ(node.region, region);
                    EXPECT_EQ(node.disabled, disabledGroup);
                    // at() throws for an id that was not served, which also fails the test.
                    const std::size_t position = positionOfId.at(node.id->toStdString());
                    EXPECT_GE(position, previous) << "out of list order in " << region.toStdString();
                    previous = position;
                    ++seen;
                }
            }
        }
    }
    // A node left out of both groupings makes this count too low, and one placed in two groups
    // makes it too high.
    EXPECT_EQ(seen, items.size());
    EXPECT_GE(catalog->regionCodes().size(), 12u);
}

TEST_F(NodeEndpointsTest, LegacyListServesTheSameNodes)
{
    load();
    // A copy, not a reference, because the second load replaces the catalogue's list.
    const Json current = catalog->rawNodes();
    const QStringList types = catalog->nodeTypes();
    // Version and host are static settings read at request time, so both change before the second
    // load.
    ApiHosts::setApiVersion(QStringLiteral("1"));
    ApiHosts::setCurrent(QStringLiteral("https://legacy.test"));
    load();
    // The fixture lists its nodes type by type, so the joined legacy lists keep its order.
    EXPECT_EQ(catalog->rawNodes(), current);
    EXPECT_EQ(catalog->nodeTypes(), types);
}

TEST_F(NodeEndpointsTest, RegionNamesInEachLanguageAndWeightsForEveryRegion)
{
    load();
    // The first load keeps the names of the current language only; the next one finds them
    // kept and fills in the other language.
    EXPECT_EQ(catalog->regionName(QStringLiteral("jp"), QStringLiteral("zh_hans")), QStringLiteral("jp"));
    // Loads the regions again without reloading the node list.
    h.run(catalog->loadRegions());
    h.drain();
    for (const QString& region : catalog->regionCodes()) {
        // regionName() falls back to the code itself when it has no name, so a result that differs
        // from the code proves that a name was loaded.
        EXPECT_NE(catalog->regionName(region, QStringLiteral("en")), region);
        EXPECT_NE(catalog->regionName(region, QStringLiteral("zh_hans")), region);
        EXPECT_NE(catalog->regionName(region, QStringLiteral("en")), catalog->regionName(region, QStringLiteral("zh_hans")));
        const qint64* weight = catalog->regionWeights().find(region);
        // find() gives a null pointer for a region without a weight; the assertion ends the test
        // before the pointer is read.
        ASSERT_TRUE(weight) << region.toStdString();
        EXPECT_GT(*weight, 0);
    }
}

TEST_F(NodeEndpointsTest, ListRequestForAnotherNodeTypeIsRefused)
{
    // Asks the endpoints directly, without the catalogue, so that the node type can be chosen
    // freely.
    const Json reply = endpoints.answer("/api/v3/node/get", "", Json{{"node_type", "snode"}});
    EXPECT_EQ(reply["status"], "fail");
    EXPECT_EQ(reply["reason"], "invalid node type");
    EXPECT_TRUE(NodeEndpoints::handlesPath("/api/v3/node/region/miscellaneous", ""));
    // The dispatch path is shared, so the second argument decides: "nodev2" belongs to these
    // endpoints, "status" does not.
    EXPECT_TRUE(NodeEndpoints::handlesPath("/light/dispatch/v2", "nodev2"));
    EXPECT_FALSE(NodeEndpoints::handlesPath("/light/dispatch/v2", "status"));
}

} // namespace
} // namespace velmor::app::testing
