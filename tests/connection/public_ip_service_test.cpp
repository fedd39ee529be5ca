// The public-IP chain and the ISP lookup against the stand-in service on loopback: the
// echo, country and information services each on a port of its own, the ISP lookup on the
// API host, a scripted STUN peer, and the country reaching the node-list request.
#include "app/connection/model/connection_controller.h"
#include "app/connection/model/country_selection.h"
#include "app/connection/model/node_catalog.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/telemetry/global_status.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/foundation/transport/transport_translation.h"
#include "standins/service/ip_lookup_endpoints.h"

#include "tests/support/fakes/fake_secure_store.h"
#include "tests/support/run_task.h"
#include "tests/support/service/standin_harness.h"
#include "tests/support/udp/udp_responder.h"
#include "tests/support/virtual_time_test.h"
#include "velmor/engine/engine.h"

#include <QHostAddress>

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;

// A Binding success answer to `request` that maps `ip`:5000.
QByteArray answerMapping(const QByteArray& request, const QString& ip)
{
    const quint32 xored = QHostAddress(ip).toIPv4Address() ^ kStunMagicCookie;
    // The header holds the success type, a length of 12 for the one attribute that follows (4
    // bytes of head and 8 of value), and the cookie. Bytes 8 to 19 of the request are its
    // transaction id, which a client needs back to match the answer to its question.
    QByteArray answer = QByteArray::fromHex("0101000c2112a442") + request.mid(8, 12);
    answer += QByteArray::fromHex("00200008" "0001" "329a");  // port 5000 ^ 0x2112
    // Highest byte first, as network order demands.
    for (int shift = 24; shift >= 0; shift -= 8)
        answer.append(static_cast<char>((xored >> shift) & 0xFF));
    return answer;
}

// Signed requests carry the virtual clock's time, which the tests move a day ahead.
standins::StandinService::Options tolerantService()
{
    standins::StandinService::Options options;
    // Wide enough for the 25 hours that the first test below moves the clock.
    options.timestampWindow = std::chrono::hours(72);
    return options;
}

// Runs a real controller, API client and country selection against loopback services. The seams,
// the API hosts and the country selection are shared by the whole process, so the constructor
// resets them and the destructor clears them again.
class PublicIpServiceTest : public VirtualTimeTest {
protected:
    PublicIpServiceTest()
    {
        // Starting from the real time means that signed requests are off from it only by what a
        // test advances.
        m_clock.advanceTo(QDateTime::currentDateTimeUtc());
        ApiHosts::resetForTesting();
        resetConfigSeams();
        resetNodeSeams();
        setTransportTranslator({});
        m_client->context().identity = [] {
            return ApiClient::Identity{QStringLiteral("brello"), QStringLiteral("1.2.3"), QStringLiteral("device-1"),
                                       QStringLiteral("official")};
        };
        m_apiPort = m_harness.listen();
        m_echoPort = m_harness.listen();
        m_countryPort = m_harness.listen();
        m_infoPort = m_harness.listen();
        const QString api = m_harness.baseUrl(m_apiPort);
        // The API host is set as already found and answering, so the tests can call it directly.
        ApiHosts::setWorkingHosts({api});
        ApiHosts::setCurrent(api);
        ApiHosts::setHostAnswered(true);

        CountrySelection::Dependencies countries;
        // The getters read the members when they are called, so they stay valid only as long as
        // this fixture does.
        countries.preferences = [this] { return m_preferences; };
        countries.apiClient = [this] { return m_client; };
        countries.globalStatus = [this] { return &m_status; };
        m_countries = std::make_shared<CountrySelection>(std::move(countries));
        setCountrySelection(m_countries);
    }

    ~PublicIpServiceTest() override
    {
        // Pending events run while everything they may touch still exists. The catalog goes next,
        // as it holds the controller, and then the controller, which has a plain pointer to the
        // country selection.
        processPendingEvents();
        m_catalog.reset();
        m_controller.reset();
        setCountrySelection(nullptr);
        resetNodeSeams();
        resetConfigSeams();
        ApiHosts::resetForTesting();
    }

    // The controller, asking the STUN peer when `stun` holds.
    void start(bool stun)
    {
        ConnectionController::Dependencies dependencies;
        dependencies.messenger = &m_engine.appMessenger();
        dependencies.preferences = m_preferences;
        dependencies.globalStatus = &m_status;
        dependencies.hasPacketTunnel = false;
        dependencies.apiClient = [this] { return m_client; };
        dependencies.remoteLog = [] { return std::shared_ptr<RemoteLogService>(); };
        ConnectionController::PublicIpServices services;
        services.echoHost = m_harness.baseUrl(m_echoPort);
        services.countryHost = m_harness.baseUrl(m_countryPort);
        services.infoHost = m_harness.baseUrl(m_infoPort);
        // The loopback peer is listed only on request; otherwise the list stays as the struct sets
        // it.
        if (stun)
            services.builtInStunServers = {{QStringLiteral("127.0.0.1"), m_stun.port()}};
        dependencies.publicIpServices = services;
        // A borrowed pointer: m_countries must outlive the controller.
        dependencies.countries = m_countries.get();
        m_controller = std::make_shared<ConnectionController>(std::move(dependencies));
    }

    void stunAnswers(const QString& ip)
    {
        // The answer is built for each request, because it must carry that request's own
        // transaction id. The address is captured by value and stays valid after this call.
        m_stun.setScript([ip](const QByteArray& request) { return QList<QByteArray>{answerMapping(request, ip)}; });
    }

    // Requests of a port whose path starts with `prefix`.
    int count(int port, const std::string& prefix) const
    {
        // With a start position of 0, rfind tries only the beginning of the path. The prefix "/"
        // therefore counts each request of the port.
        int n = 0;
        for (const auto& request : m_harness.service().requests(port))
            n += request.path.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    // The limit of 20s lies above the 5s and 10s timeouts that the tests pass in, so a call's own
    // timeout comes first.
    template<typename T>
    T run(QCoro::Task<T> task)
    {
        return runTask(std::move(task), 20s);
    }

    // Declared before the client and the controller, so it is destroyed after them.
    test::StandinHarness m_harness{tolerantService()};
    int m_apiPort = 0;
    int m_echoPort = 0;
    int m_countryPort = 0;
    int m_infoPort = 0;
    std::shared_ptr<ApiClient> m_client = std::make_shared<ApiClient>();
    engine::Engine m_engine;
    std::shared_ptr<Preferences> m_preferences = std::make_shared<Preferences>(nullptr, Preferences::Hooks{});
    GlobalStatus m_status;
    std::shared_ptr<CountrySelection> m_countries;
    test::UdpResponder m_stun;
    std::shared_ptr<ConnectionController> m_controller;
    std::unique_ptr<NodeCatalog> m_catalog;
};

TEST_F(PublicIpServiceTest, StunAndTheCountryServiceFillIpCountryAndIspAndTheNodeListAsksForIt)
{
    stunAnswers(QStringLiteral("198.51.100.23"));
    start(/*stun=*/true);
    installPublicIpHooks(m_controller);
    // The lookup does not wait for the ISP, which is fetched on its own, so awaitIsp has to finish
    // before the ISP is checked.
    run(m_controller->lookUpPublicIp(5s));
    run(m_controller->awaitIsp());

    EXPECT_EQ(m_controller->publicIp(), QStringLiteral("198.51.100.23"));
    EXPECT_EQ(m_controller->isp(), QStringLiteral("Rhein Net"));
    EXPECT_EQ(m_controller->ispKeyword(), QStringLiteral("rhein"));
    EXPECT_EQ(m_countries->detectedCountry(), QStringLiteral("DE"));
    EXPECT_EQ(m_countries->effectiveCountry(), QStringLiteral("DE"));
    // The stored code has the suffix "_auto" when the country was detected, while the getters
    // above give the bare code.
    EXPECT_EQ(m_preferences->getString(QStringLiteral("countryCode")), QStringLiteral("DE_auto"));
    // STUN gave the address and the country service the country, so neither fallback is asked.
    EXPECT_EQ(count(m_echoPort, "/"), 0);
    EXPECT_EQ(count(m_infoPort, "/"), 0);
    EXPECT_EQ(count(m_countryPort, "/v1/ip/country/198.51.100.23"), 1);
    ASSERT_EQ(count(m_apiPort, "/api/v3/isp/lookup"), 1);
    for (const auto& request : m_harness.service().requests(m_apiPort))
        EXPECT_EQ(request.signature, standins::SignatureVerdict::Valid);
    // The cache is one JSON object keyed by address, with the ISP and the country side by side. A
    // missing entry throws here and fails the test.
    const Json cache = Json::parse(m_preferences->getString(QStringLiteral("ip_meta_cache")).value().toStdString());
    EXPECT_EQ(cache.at("198.51.100.23").at("isp"), "Rhein Net");
    EXPECT_EQ(cache.at("198.51.100.23").at("country"), "DE");

    // The node list is asked for the detected country.
    NodeCatalog::Dependencies nodes;
    nodes.apiClient = m_client;
    nodes.connection = m_controller;
    nodes.userModel = [] { return nullptr; };
    nodes.restoreAtCreation = false;
    m_catalog = std::make_unique<NodeCatalog>(std::move(nodes));
    run(m_catalog->loadNodes({.timeout = 10s}));
    // The loop alone would pass if no node request had been made, so the flag makes sure that one
    // was seen.
    bool asked = false;
    for (const auto& request : m_harness.service().requests(m_apiPort)) {
        if (request.path == "/api/v3/node/get") {
            asked = true;
            EXPECT_EQ(Json::parse(request.body).value("country_code", ""), "DE");
        }
    }
    EXPECT_TRUE(asked);

    // Within a day the same IP asks neither the country service nor the ISP lookup.
    m_harness.service().clearRequests();
    // The record was just cleared, so the zero counts below belong to this second lookup alone,
    // and the ISP it gives must come from the cache.
    run(m_controller->lookUpPublicIp(5s));
    run(m_controller->awaitIsp());
    EXPECT_EQ(count(m_countryPort, "/"), 0);
    EXPECT_EQ(count(m_apiPort, "/api/v3/isp/lookup"), 0);
    EXPECT_EQ(m_controller->isp(), QStringLiteral("Rhein Net"));

    // A day later both are asked again.
    m_clock.advance(25h);
    run(m_controller->lookUpPublicIp(5s));
    run(m_controller->awaitIsp());
    // One request each: the cached lookup before added none, and the 25 hours are past the day for
    // which an entry is used.
    EXPECT_EQ(count(m_countryPort, "/v1/ip/country/"), 1);
    EXPECT_EQ(count(m_apiPort, "/api/v3/isp/lookup"), 1);
}

TEST_F(PublicIpServiceTest, WithoutStunAndWithAFailingEchoTheInformationServiceGivesBoth)
{
    standins::Scenario garbage;
    garbage.fault = standins::Scenario::Fault::Garbage;
    m_harness.service().setScenario(m_echoPort, garbage);
    start(/*stun=*/false);
    // The pair comes back with the country first and the address second.
    const auto [country, ip] = run(m_controller->publicIpChain(5s));
    EXPECT_EQ(ip, QStringLiteral("198.51.100.23"));
    EXPECT_EQ(country, QStringLiteral("DE"));
    // The unreadable echo is asked once and not again. The information service then gives address
    // and country together, which leaves nothing to ask of the country service.
    EXPECT_EQ(count(m_echoPort, "/"), 1);
    EXPECT_EQ(count(m_countryPort, "/"), 0);
    EXPECT_EQ(count(m_infoPort, "/json"), 1);
    const Json& metadata = m_status.values().at("ip_metadata");
    EXPECT_EQ(metadata.value("city", ""), "Cologne");
    EXPECT_EQ(metadata.value("org", ""), "AS64500 Rhein Net");
    // The published metadata keeps the city and the organisation but leaves out the country, which
    // goes into the cache for the address instead.
    EXPECT_FALSE(metadata.contains("country"));
    // The information service's country is kept for the IP.
    EXPECT_EQ(m_controller->cachedCountryForIp(QStringLiteral("198.51.100.23")), QStringLiteral("DE"));
}

TEST_F(PublicIpServiceTest, AFailingCountryServiceGivesTheInformationServicesCountryWithTheStunIp)
{
    stunAnswers(QStringLiteral("203.0.113.9"));
    standins::Scenario failing;
    // The HTTP status is 200 and only the body reports an error, so the failure has to be
    // recognised from the body.
    failing.fixedReply = standins::FixedReply{200, R"({"error": {"code": 429, "reason": "quota"}})"};
    m_harness.service().setScenario(m_countryPort, failing);
    // The same address that STUN gives, so the sources agree on it and only the country is in
    // question.
    m_harness.service().endpointModule<standins::IpLookupEndpoints>()->setEchoIp("203.0.113.9");
    start(/*stun=*/true);
    const auto [country, ip] = run(m_controller->publicIpChain(5s));
    EXPECT_EQ(ip, QStringLiteral("203.0.113.9"));
    EXPECT_EQ(country, QStringLiteral("JP"));
    // STUN has already given the address, so the chain passes over the echo and goes from the
    // failed country service to the information service.
    EXPECT_EQ(count(m_echoPort, "/"), 0);
    EXPECT_EQ(count(m_countryPort, "/v1/ip/country/203.0.113.9"), 1);
}

TEST_F(PublicIpServiceTest, TheIspLookupOfAnUnknownIpFailsWithTheServicesReason)
{
    start(/*stun=*/false);
    const Json data = run(m_controller->requestIspLookup(QStringLiteral("203.0.113.9")));
    EXPECT_EQ(data.value("isp", ""), "Sakura Line");
    try {
        run(m_controller->requestIspLookup(QStringLiteral("192.0.2.200")));
        // Reached only if the lookup returns, since the task's exception comes out of run().
        ADD_FAILURE() << "an unknown IP gave an ISP";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.reason(), QStringLiteral("unknown ip"));
    }
    // A failed fetch records nothing, so the next lookup asks again.
    run(m_controller->fetchIsp(QStringLiteral("192.0.2.200")));
    // Unlike requestIspLookup, fetchIsp does not throw on the refusal; it leaves the ISP empty and
    // makes no cache entry.
    EXPECT_TRUE(m_controller->isp().isEmpty());
    EXPECT_EQ(m_controller->ipMeta().count(QStringLiteral("192.0.2.200")), 0u);
    // The known address, the refused one, and the fetch of the refused one again: the third
    // request shows that the refusal was not remembered.
    EXPECT_EQ(count(m_apiPort, "/api/v3/isp/lookup"), 3);
}

} // namespace
} // namespace velmor::app
