// The node catalogue against the stand-in service on loopback: the real request routine,
// signed requests over HTTPS, the node endpoints registered among the service's modules.
#include "app/connection/model/node_catalog.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/time/clock.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/foundation/transport/transport_translation.h"

#include "tests/support/fakes/fake_secure_store.h"
#include "tests/support/run_task.h"
#include "tests/support/service/standin_harness.h"
#include "tests/support/virtual_clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;

// Runs the catalogue through a real ApiClient against a service listening on a loopback port. The
// constructor clears the static host and seam state, starts the service, points ApiHosts at it and
// only then builds the catalogue. Each test runs loadNodes() to its end and calls settle() before
// reading results, since the region loads continue after the list has arrived. The service's
// recorded requests show what was really sent, and stopping the service shows how a failed reload
// behaves.
class NodeServiceTest : public ::testing::Test {
protected:
    NodeServiceTest()
    {
        // This state is shared by the whole process, so whatever an earlier test left behind is
        // cleared before the hosts are set.
        ApiHosts::resetForTesting();
        resetConfigSeams();
        resetNodeSeams();
        setTransportTranslator({});
        m_client->context().identity = [] {
            return ApiClient::Identity{QStringLiteral("brello"), QStringLiteral("1.2.3"), QStringLiteral("device-1"),
                                       QStringLiteral("official")};
        };
        // The base address depends on the port, so listening comes before any host is set.
        const int port = m_harness.listen();
        const QString base = m_harness.baseUrl(port);
        ApiHosts::setWorkingHosts({base});
        ApiHosts::setCurrent(base);
        ApiHosts::setHostAnswered(true);
        m_port = port;

        NodeCatalog::Dependencies dependencies;
        // No request routine is given, which makes the catalogue use this client's own.
        dependencies.apiClient = m_client;
        dependencies.secureStore = m_secure;
        // There is no account model here; the list request is accordingly expected to carry an
        // empty token.
        dependencies.userModel = [] { return nullptr; };
        dependencies.restoreAtCreation = false;
        m_catalog = std::make_unique<NodeCatalog>(std::move(dependencies));
    }

    ~NodeServiceTest() override
    {
        // The catalogue goes first, and the events it leaves pending run while the hosts and seams
        // still hold the test's values.
        m_catalog.reset();
        processPendingEvents();
        resetConfigSeams();
        ApiHosts::resetForTesting();
    }

    // Waits for the region loads a node-list load starts without waiting.
    void settle()
    {
        // Polls up to 500 times with 10 ms between checks, about 5 seconds in total, and returns
        // at once when neither load is in flight. Running out of rounds is not reported here; the
        // expectations after it have to show it.
        for (int i = 0; i < 500 && (m_client->isInFlight(QStringLiteral("node_regions"))
                                    || m_client->isInFlight(QStringLiteral("node_regions_misc")));
             ++i)
            runTask(delay(10ms), 5s);
    }

    test::StandinHarness m_harness;
    int m_port = 0;
    std::shared_ptr<ApiClient> m_client = std::make_shared<ApiClient>();
    fakes::FakeSecureStorePlugin m_securePlugin;
    // The initialiser opens m_securePlugin, which must therefore stay declared above this member.
    std::shared_ptr<SecureStore> m_secure = std::make_shared<SecureStore>(
        m_securePlugin.open(engine::plugins::SecureStoreOptions{}), AppCipher(QString::fromLatin1(QByteArray(32, 'k').toBase64())));
    std::unique_ptr<NodeCatalog> m_catalog;
};

TEST_F(NodeServiceTest, LoadsTheListRegionNamesAndRegionDataOverHttps)
{
    // The request's limit of 10 s lies below the 20 s for the whole task, so a stalled request
    // ends by its own timeout first.
    runTask(m_catalog->loadNodes({.timeout = 10s}), 20s);
    settle();
    EXPECT_GE(m_catalog->rawNodes().size(), 200u);
    EXPECT_GE(m_catalog->regionCodes().size(), 12u);
    EXPECT_FALSE(m_catalog->disabledNodes().empty());
    for (const char* type : {"free", "regular", "vip"})
        EXPECT_TRUE(m_catalog->nodes().contains(QString::fromUtf8(type))) << type;
    EXPECT_NE(m_catalog->regionName(QStringLiteral("jp"), QStringLiteral("en")), QStringLiteral("jp"));
    EXPECT_GT(m_catalog->regionWeights().size(), 0u);

    // Without this flag the loop would pass even if no list request had been recorded.
    bool sawList = false;
    for (const auto& request : m_harness.service().requests(m_port)) {
        EXPECT_EQ(request.signature, standins::SignatureVerdict::Valid) << request.path;
        if (request.path == "/api/v3/node/get") {
            sawList = true;
            const Json body = Json::parse(request.body);
            EXPECT_EQ(body["node_type"], "dnode");
            EXPECT_EQ(body["token"], "");
        }
    }
    EXPECT_TRUE(sawList);
}

TEST_F(NodeServiceTest, AfterTheServiceGoesAwayTheLoadedListStays)
{
    runTask(m_catalog->loadNodes(), 20s);
    settle();
    const Json loaded = m_catalog->rawNodes();
    // Two empty lists would also compare equal, so the first load must have brought nodes.
    ASSERT_FALSE(loaded.empty());
    m_harness.service().stop(m_port);
    // The reload has no service to answer it, yet the task must still finish and leave the old
    // list in place.
    runTask(m_catalog->loadNodes({.timeout = 2s}), 20s);
    settle();
    EXPECT_EQ(m_catalog->rawNodes(), loaded);
    // The in-flight marker has to be released after a failure too, not only after a successful
    // load.
    EXPECT_FALSE(m_client->isInFlight(QString::fromUtf8(NodeCatalog::kNodeListMarker)));
}

} // namespace
} // namespace velmor::app
