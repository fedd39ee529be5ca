// Probing, racing and failover against stand-in hosts on loopback: hosts that answer, that
// answer late, that never answer, that reset, that refuse, that answer without "mark", that
// fail TLS, and message-transport hosts.
#include "app/foundation/services/service_locator.h"
#include "app/foundation/settings/deployment_settings.h"
#include "app/foundation/storage/app_encryption.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_host_seams.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/foundation/transport/transport_translation.h"
#include "standins/service/host_report_endpoints.h"
#include "tests/support/fakes/fake_analytics.h"
#include "tests/support/fakes/fake_secure_store.h"
#include "tests/support/run_task.h"
#include "tests/support/service/standin_harness.h"

#include <gtest/gtest.h>

#include <set>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;
using standins::Scenario;

std::vector<std::string> texts(const QStringList& list)
{
    std::vector<std::string> result;
    for (const QString& entry : list)
        result.push_back(entry.toStdString());
    return result;
}

Json jsonList(const QStringList& list)
{
    Json array = Json::array();
    for (const QString& entry : list)
        array.push_back(entry.toStdString());
    return array;
}

class HostFailoverTest : public ::testing::Test {
protected:
    HostFailoverTest()
    {
        ApiHosts::resetForTesting();
        resetHostSeams();
        setTransportTranslator({});
        serviceLocator().resetForTesting();
        serviceLocator().registerInstance<AnalyticsService>(std::make_shared<AnalyticsService>(m_analytics));
        serviceLocator().registerInstance<SecureStore>(m_secure);
        m_client->context().identity = [] {
            return ApiClient::Identity{QStringLiteral("brello"), QStringLiteral("1.2.3"), QStringLiteral("device-1"),
                                       QStringLiteral("seo")};
        };
        hostSeams().apiClient = [client = m_client] { return client; };
        hostSeams().setDetectedCountry = [this](const QString& code) { m_countries.push_back(code.toStdString()); };
        hostSeams().deviceModel = [] { return QStringLiteral("TestBook"); };
        hostSeams().osVersion = [] { return QStringLiteral("13.1"); };
        // Pages are encrypted with the deployment's app key, as the service has it.
        setAppKey(m_harness.service().settings().appKey());
        // Hosts that never answer give up after this long instead of 30 and 60 seconds.
        ApiHosts::setTimeoutsForTesting(1500ms, 2500ms);
        useBuiltIns({refused()}, {}, {missingPage()});
    }
    ~HostFailoverTest() override
    {
        processEventsUntil([] { return false; }, 50ms);
        serviceLocator().resetForTesting();
        resetHostSeams();
        ApiHosts::resetForTesting();
    }

    // Built-in hosts, the "seo" channel's hosts (none: the app is on another channel) and
    // built-in pages.
    void useBuiltIns(const QStringList& hosts, const QStringList& channel, const QStringList& pages)
    {
        Json overlay = Json::object();
        overlay["hosts"]["built_in"] = jsonList(hosts);
        overlay["hosts"]["channels"]["seo"] = jsonList(channel.isEmpty() ? QStringList{refused()} : channel);
        overlay["hosts"]["pages"] = jsonList(pages);
        m_settings = std::make_shared<DeploymentSettings>(DeploymentSettings::fromOverride(overlay.dump()));
        hostSeams().settings = [settings = m_settings]() -> const DeploymentSettings& { return *settings; };
        const bool onChannel = !channel.isEmpty();
        hostSeams().channel = [onChannel] { return onChannel ? QStringLiteral("seo") : QStringLiteral("other"); };
    }

    QString host(Scenario scenario = {})
    {
        const int port = m_harness.listen(std::move(scenario));
        const QString base = m_harness.baseUrl(port);
        m_ports[base] = port;
        return base;
    }
    QString slow(std::chrono::milliseconds latency)
    {
        Scenario scenario;
        scenario.latency = latency;
        return host(scenario);
    }
    QString hanging()
    {
        Scenario scenario;
        scenario.fault = Scenario::Fault::Hang;
        return host(scenario);
    }
    QString resetting()
    {
        Scenario scenario;
        scenario.fault = Scenario::Fault::Reset;
        return host(scenario);
    }
    QString withoutMark()
    {
        Scenario scenario;
        scenario.fixedReply = standins::FixedReply{200, R"({"ok": "ok", "country_code": "DE"})"};
        return host(scenario);
    }
    static QString refused() { return QStringLiteral("https://127.0.0.1:%1").arg(test::refusedPort()); }
    QString messageHost(std::chrono::milliseconds latency = 0ms)
    {
        standins::MessageScenario scenario;
        scenario.latency = latency;
        const int port = m_harness.service().listenMessages(0, scenario);
        return QString::fromStdString(m_harness.service().messageUrl(port));
    }
    // A page of the service carrying `hosts`.
    QString page(const std::string& name, const QStringList& hosts)
    {
        standins::NeedlePage content;
        content.hosts = texts(hosts);
        m_harness.service().needlePages().setPage(name, content);
        if (m_pagePort == 0)
            m_pagePort = m_harness.listen();
        return m_harness.baseUrl(m_pagePort) + QString::fromStdString(standins::NeedlePageEndpoints::pathOf(name));
    }
    QString missingPage() { return page("absent", {}).replace(QStringLiteral("/absent"), QStringLiteral("/never")); }
    int pageReads(const std::string& name) const
    {
        int reads = 0;
        for (const auto& request : m_harness.service().requests(m_pagePort))
            reads += request.path == standins::NeedlePageEndpoints::pathOf(name) ? 1 : 0;
        return reads;
    }

    // Requests of one kind ("/api/v3/ping" ...) a host received.
    int received(const QString& base, const std::string& path) const
    {
        int count = 0;
        for (const auto& request : m_harness.service().requests(m_ports.at(base)))
            count += request.path == path ? 1 : 0;
        return count;
    }
    standins::HostReportEndpoints& reports() const { return *standins::HostReportEndpoints::of(m_harness.service()); }
    void reportLists(const QStringList& hubs, const QStringList& pages) const
    {
        reports().setLists(texts(hubs), texts(pages));
    }

    struct RunResult {
        int winners = 0;
        std::optional<std::vector<Json>> errors;
    };
    RunResult runFailover(bool keepCurrent = false, std::chrono::milliseconds bound = 20s)
    {
        auto result = std::make_shared<RunResult>();
        runTask(ApiHosts::failover([result] { ++result->winners; }, keepCurrent, std::nullopt,
                                   [result](std::vector<Json> errors) { result->errors = std::move(errors); }),
                bound);
        return *result;
    }

    // Races the hosts and awaits every probe: their results in list order.
    static std::vector<std::optional<Json>> race(const QStringList& hosts, int& winners)
    {
        std::vector<PendingProbe> probes = ApiHosts::raceProbes([&winners] { ++winners; }, false, hosts);
        std::vector<std::optional<Json>> results;
        for (PendingProbe& probe : probes)
            results.push_back(runTask(std::move(probe), 10s));
        return results;
    }

    std::optional<Json> stored(const char* key)
    {
        processEventsUntil([] { return false; }, 50ms);
        return runTask(m_secure->readJson(QString::fromLatin1(key)));
    }

    std::shared_ptr<fakes::RecordingAnalyticsBackend> m_analytics = std::make_shared<fakes::RecordingAnalyticsBackend>();
    fakes::FakeSecureStorePlugin m_securePlugin;
    std::shared_ptr<SecureStore> m_secure = std::make_shared<SecureStore>(
        m_securePlugin.open(engine::plugins::SecureStoreOptions{}),
        AppCipher(QString::fromLatin1(QByteArray(32, 'k').toBase64())));
    test::StandinHarness m_harness;
    std::shared_ptr<ApiClient> m_client = std::make_shared<ApiClient>();
    std::shared_ptr<DeploymentSettings> m_settings;
    std::map<QString, int> m_ports;
    int m_pagePort = 0;
    std::vector<std::string> m_countries;
};

TEST_F(HostFailoverTest, GroupsRunInOrderUntilOneAnswersThenTheFailuresAreReported)
{
    const QString hang = hanging();
    const QString reset = resetting();
    const QString gone = refused();
    const QString first = host();
    const QString unused = host();
    ApiHosts::setSavedHosts({hang, reset, gone});
    // The channel's hosts repeat a host that failed in the working list.
    useBuiltIns({first, unused}, {reset, first}, {missingPage()});
    const QString freshPage = page("fresh", {first});
    reportLists({first, unused}, {freshPage});

    const RunResult run = runFailover();

    EXPECT_EQ(run.winners, 1);
    EXPECT_FALSE(run.errors);
    EXPECT_EQ(ApiHosts::currentHost(), first);
    EXPECT_TRUE(ApiHosts::hostAnswered());
    EXPECT_TRUE(ApiHosts::currentHostKnown());
    // Probes are numbered as they start: the failed host was not probed again after the
    // working list's group.
    EXPECT_LT(ApiHosts::probeRecord(reset)->probeId, ApiHosts::probeRecord(gone)->probeId);
    EXPECT_LT(ApiHosts::probeRecord(gone)->probeId, ApiHosts::probeRecord(first)->probeId);
    EXPECT_EQ(received(unused, "/api/v3/ping"), 0);
    EXPECT_EQ(received(first, "/api/v3/hub/report"), 1);

    const std::vector<Json> sent = reports().reports();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0]["hub_invalid"], jsonList({hang, reset, gone}));
    EXPECT_EQ(sent[0]["error_code"][0], "9408");
    EXPECT_EQ(sent[0]["error_type"][0], "TimeoutException");
    for (const Json& message : sent[0]["msg"])
        EXPECT_TRUE(message.is_string()) << sent[0].dump();
    EXPECT_EQ(sent[0]["device_model"], "TestBook");
    EXPECT_EQ(sent[0]["device_os_version"], "13.1");
    EXPECT_FALSE(sent[0].contains("failed_admob_ids"));

    // The reported lists replace the working and saved ones.
    EXPECT_EQ(ApiHosts::workingHosts(), (QStringList{first, unused}));
    EXPECT_EQ(ApiHosts::savedHosts(), (QStringList{first, unused}));
    EXPECT_EQ(ApiHosts::workingPages(), QStringList{freshPage});
    EXPECT_EQ(stored(ApiHosts::kHostListKey), jsonList({first, unused}));
    EXPECT_EQ(stored(ApiHosts::kPageListKey), jsonList({freshPage}));
    EXPECT_EQ(ApiHosts::probeRecord(hang)->status, ProbeRecord::Status::Failed);
    EXPECT_EQ(ApiHosts::probeRecord(first)->status, ProbeRecord::Status::Answered);
    EXPECT_EQ(m_countries, std::vector<std::string>{"US"});
}

TEST_F(HostFailoverTest, TheFirstValidAnswerWinsTheRace)
{
    struct Candidate {
        int latencyMs;
        bool message;
    };
    struct Case {
        const char* name;
        bool preferMessageHosts;
        std::vector<Candidate> candidates;
        qsizetype winner;
        // The HTTP probes still running when the winner was known: stopped, without an answer.
        std::set<qsizetype> stopped;
    };
    const Case cases[] = {
        {"fast HTTP host beats a slow one", false, {{400, false}, {0, false}, {800, false}}, 1, {0, 2}},
        {"a message host that answers first wins too", false, {{500, false}, {0, true}}, 1, {0}},
        {"preferred message host beats earlier HTTP answers", true, {{0, false}, {400, true}, {1200, false}}, 1, {2}},
        // The last host settles the race with the first HTTP host that answered; the
        // message host's later answer is ignored.
        {"the last host ends the wait", true, {{0, false}, {1200, true}, {300, false}}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApiHosts::resetForTesting();
        ApiHosts::setTimeoutsForTesting(1500ms, 2500ms);
        if (c.preferMessageHosts)
            ApiHosts::setPreferMessageHosts();
        QStringList hosts;
        for (const Candidate& candidate : c.candidates) {
            const std::chrono::milliseconds latency(candidate.latencyMs);
            hosts.append(candidate.message ? messageHost(latency) : slow(latency));
        }
        int winners = 0;
        const std::vector<std::optional<Json>> results = race(hosts, winners);
        EXPECT_EQ(winners, 1);
        EXPECT_EQ(ApiHosts::currentHost(), hosts[c.winner]);
        EXPECT_TRUE(ApiHosts::hostAnswered());
        EXPECT_TRUE(ApiHosts::savedHosts().contains(hosts[c.winner]));
        for (qsizetype i = 0; i < static_cast<qsizetype>(results.size()); ++i) {
            SCOPED_TRACE(i);
            const std::optional<Json>& result = results[static_cast<std::size_t>(i)];
            if (c.stopped.contains(i)) {
                EXPECT_FALSE(result) << result->dump();
                continue;
            }
            ASSERT_TRUE(result);
            EXPECT_TRUE(result->contains("mark")) << result->dump();
        }
    }
}

TEST_F(HostFailoverTest, OnceTheRaceHasAWinnerItsOtherProbesStopWithoutAFailureOrAnEvent)
{
    const QString silent = hanging();
    const QString fast = host();
    const QString late = slow(800ms);
    const QStringList hosts{silent, fast, late};
    int winners = 0;
    const std::vector<std::optional<Json>> results = race(hosts, winners);
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(ApiHosts::currentHost(), fast);
    ASSERT_TRUE(results[1]);
    EXPECT_TRUE(results[1]->contains("mark"));
    // Neither the silent host's time-out nor the late host's answer: both were stopped.
    EXPECT_FALSE(results[0]) << results[0]->dump();
    EXPECT_FALSE(results[2]) << results[2]->dump();
    EXPECT_NE(ApiHosts::probeRecord(silent)->status, ProbeRecord::Status::Answered);
    EXPECT_FALSE(ApiHosts::probeRecord(silent)->durationMs);
    for (const auto& call : m_analytics->calls())
        EXPECT_NE(call.name, "invalid_domain") << "a stopped probe reports nothing";
}

TEST_F(HostFailoverTest, EveryProbeOfAHostComesOnAConnectionOfItsOwn)
{
    // Probes share one TLS context and a few network threads; a connection kept from an
    // earlier probe would skip the connection set-up and make the host look faster than it
    // is. More probes than there are threads, to a host that would keep a connection open.
    Scenario keepsConnections;
    keepsConnections.keepAlive = true;
    const QString base = host(keepsConnections);
    const std::size_t probes = 9;
    for (std::size_t i = 0; i < probes; ++i) {
        const std::optional<Json> answer = runTask(ApiHosts::probe(base, {}, 5s), 10s);
        ASSERT_TRUE(answer && answer->contains("mark"));
    }
    std::set<int> clientPorts;
    for (const standins::RecordedRequest& request : m_harness.service().requests(m_ports.at(base)))
        clientPorts.insert(request.clientPort);
    EXPECT_EQ(clientPorts.size(), probes);
}

TEST_F(HostFailoverTest, AProbeTrustsAHostOnlyUnderANameItsCertificateCarries)
{
    // Probes check certificates themselves: a trusted root's certificate for other names
    // does not vouch for the address the probe dialled.
    standins::HostNames otherNames;
    otherNames.dnsNames = {"elsewhere.test"};
    otherNames.ipAddresses = {"10.0.0.1"};
    standins::StandinService service(standins::StandinService::Options{},
                                     test::testAuthority().issueHostCertificate(otherNames));
    const int port = service.listen();
    const QString base = QString::fromStdString(service.baseUrl(port));

    const std::optional<Json> answer = runTask(ApiHosts::probe(base, {}, 5s), 10s);

    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->contains("mark"));
    EXPECT_EQ((*answer)["error"]["error_code"], "9502") << answer->dump();
    const std::string raw = (*answer)["error"]["raw"];
    EXPECT_NE(raw.find("CERTIFICATE_VERIFY_FAILED: The host name did not match"), std::string::npos) << raw;
    // Nothing, the signed ping included, was sent to it.
    EXPECT_TRUE(service.requests(port).empty());
}

TEST_F(HostFailoverTest, AnswersAfterAHostAnsweredAreIgnoredWhereTheRaceSaysSo)
{
    const QString current = host();
    const QString late = host();
    ApiHosts::setCurrent(current);
    ApiHosts::setHostAnswered(true);
    int winners = 0;
    for (PendingProbe& probe : ApiHosts::raceProbes([&winners] { ++winners; }, false, QStringList{late}, false))
        (void)runTask(std::move(probe), 10s);
    EXPECT_EQ(winners, 0);
    EXPECT_EQ(ApiHosts::currentHost(), current);
    for (PendingProbe& probe : ApiHosts::raceProbes([&winners] { ++winners; }, true, QStringList{late}, true))
        (void)runTask(std::move(probe), 10s);
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(ApiHosts::currentHost(), late);
    // keepCurrent: the winner is not added to the saved list.
    EXPECT_FALSE(ApiHosts::savedHosts().contains(late));
}

// Only an HTTP host answers while message hosts are preferred, and the last host of the
// list never answers: the run still reports a winner, so start-up goes on.
TEST_F(HostFailoverTest, PreferredMessageHostsThatAllFailStillGiveAWinner)
{
    const QString answering = host();
    const QString deadMessageHost = QStringLiteral("tcp://127.0.0.1:%1").arg(test::refusedPort());
    const QString hang = hanging();
    ApiHosts::setPreferMessageHosts();
    ApiHosts::setSavedHosts({answering, deadMessageHost, hang});
    reportLists({answering}, {});

    const RunResult run = runFailover();

    EXPECT_EQ(run.winners, 1);
    EXPECT_FALSE(run.errors);
    EXPECT_EQ(ApiHosts::currentHost(), answering);
    EXPECT_TRUE(ApiHosts::hostAnswered());
    EXPECT_EQ(reports().reports().size(), 1U);
    EXPECT_EQ(ApiHosts::workingHosts(), QStringList{answering});
}

TEST_F(HostFailoverTest, AnAnswerWithoutMarkIsAFailure)
{
    const QString marked = host();
    const QString unmarked = withoutMark();
    // The failure has a group of its own: the winner's race would stop it.
    ApiHosts::setSavedHosts({unmarked});
    useBuiltIns({marked}, {}, {missingPage()});
    reportLists({}, {});

    const RunResult run = runFailover();

    EXPECT_EQ(run.winners, 1);
    EXPECT_EQ(ApiHosts::currentHost(), marked);
    EXPECT_EQ(ApiHosts::probeRecord(unmarked)->status, ProbeRecord::Status::Failed);
    const std::vector<Json> sent = reports().reports();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0]["hub_invalid"], jsonList({unmarked}));
    EXPECT_EQ(sent[0]["msg"], Json::parse("[null]"));
    // The country of every answer counts, marked or not; empty report lists change nothing.
    EXPECT_EQ(m_countries, (std::vector<std::string>{"DE", "US"}));
    EXPECT_EQ(ApiHosts::workingHosts(), (QStringList{unmarked, marked}));
}

// A hostile host can neither crash the client nor stall it: an answer nested 20,000 deep
// (40 KB) and one of 33 MiB both fail as a decode error (9500) and the race moves on.
TEST_F(HostFailoverTest, AHostAnsweringHostileJsonOrAHugeBodyIsFailedOverLikeABrokenOne)
{
    Scenario deepScenario;
    deepScenario.fixedReply =
        standins::FixedReply{200, R"({"mark":)" + std::string(20000, '[') + std::string(20000, ']') + "}"};
    const QString deep = host(deepScenario);
    Scenario hugeScenario;
    hugeScenario.fixedReply = standins::FixedReply{200, R"({"mark":")" + std::string(33 << 20, 'x') + R"("})"};
    const QString huge = host(hugeScenario);
    const QString marked = host();
    // The broken hosts first, in a group of their own: a race stops its other probes once
    // it has a winner, so a failure to report has to come before one.
    ApiHosts::setSavedHosts({deep, huge});
    useBuiltIns({marked}, {}, {missingPage()});
    reportLists({}, {});
    // Every host here answers, and on a loaded machine an answer may come after the
    // fixture's short wait for hosts that never answer: the probes wait as long as they
    // would for a real host.
    ApiHosts::setTimeoutsForTesting(10s, 15s);

    const RunResult run = runFailover();

    EXPECT_EQ(run.winners, 1);
    EXPECT_EQ(ApiHosts::currentHost(), marked);
    EXPECT_EQ(ApiHosts::probeRecord(deep)->status, ProbeRecord::Status::Failed);
    EXPECT_EQ(ApiHosts::probeRecord(huge)->status, ProbeRecord::Status::Failed);
    const std::vector<Json> sent = reports().reports();
    ASSERT_EQ(sent.size(), 1U);
    ASSERT_EQ(sent[0]["hub_invalid"].size(), 2U);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sent[0]["error_code"][i], "9500") << sent[0]["hub_invalid"][i];
        EXPECT_EQ(sent[0]["error_type"][i], "FormatException") << sent[0]["hub_invalid"][i];
    }
}

TEST_F(HostFailoverTest, NoCountryIsTakenWhileTunneled)
{
    hostSeams().tunneled = [] { return true; };
    ApiHosts::setSavedHosts({host()});
    reportLists({}, {});
    EXPECT_EQ(runFailover().winners, 1);
    EXPECT_TRUE(m_countries.empty());
}

TEST_F(HostFailoverTest, WhenNoHostAnswersTheCallerGetsTheRepresentatives)
{
    const QString hang = hanging();
    const QString reset = resetting();
    test::UntrustedService untrusted;
    const QString gone = refused();
    ApiHosts::setSavedHosts({hang, reset, untrusted.baseUrl()});
    useBuiltIns({gone}, {}, {missingPage()});

    const RunResult run = runFailover();

    EXPECT_EQ(run.winners, 0);
    EXPECT_FALSE(ApiHosts::hostAnswered());
    // Requests still need a target.
    EXPECT_EQ(ApiHosts::currentHost(), hang);
    ASSERT_TRUE(run.errors);
    ASSERT_EQ(run.errors->size(), 2U);
    const Json& network = (*run.errors)[0];
    const Json& other = (*run.errors)[1];
    EXPECT_EQ(network["host"], hang.toStdString());
    EXPECT_EQ(network["error"]["error_code"], "9408");
    const std::string networkMessage = network["error"]["message"];
    EXPECT_TRUE(networkMessage.ends_with("1, 74002")) << networkMessage;
    EXPECT_EQ(other["host"], untrusted.baseUrl().toStdString());
    EXPECT_EQ(other["error"]["error_code"], "9502");
    const std::string otherMessage = other["error"]["message"];
    EXPECT_TRUE(otherMessage.ends_with("1")) << otherMessage;
    EXPECT_TRUE(reports().reports().empty());
}

TEST_F(HostFailoverTest, ReportedHostsAreAdoptedInTheBackground)
{
    const QString current = host();
    const QString reportedFast = slow(300ms);
    const QString reportedDead = hanging();
    ApiHosts::setSavedHosts({current});
    reportLists({reportedFast, reportedDead}, {});

    const RunResult run = runFailover();

    EXPECT_EQ(run.winners, 1);
    EXPECT_FALSE(run.errors);
    // None of the reported hosts has answered yet: the current one stays beside them.
    EXPECT_EQ(ApiHosts::currentHost(), current);
    EXPECT_TRUE(ApiHosts::currentHostKnown());
    EXPECT_EQ(ApiHosts::workingHosts(), (QStringList{reportedFast, reportedDead, current}));

    ASSERT_TRUE(processEventsUntil([&] { return ApiHosts::currentHost() == reportedFast; }, 5s));
    ASSERT_TRUE(processEventsUntil([&] { return ApiHosts::workingHosts().size() == 2; }, 8s));
    EXPECT_EQ(ApiHosts::workingHosts(), (QStringList{reportedFast, reportedDead}));
    EXPECT_EQ(ApiHosts::savedHosts(), (QStringList{reportedFast, reportedDead}));
    EXPECT_EQ(stored(ApiHosts::kHostListKey), jsonList({reportedFast, reportedDead}));
}

TEST_F(HostFailoverTest, AFailedReportLeavesTheListsAlone)
{
    const QString only = host();
    ApiHosts::setSavedHosts({only});
    reportLists({host()}, {});
    reports().setFailure("busy");

    const RunResult run = runFailover();

    EXPECT_EQ(run.winners, 1);
    EXPECT_EQ(reports().reports().size(), 1U);
    EXPECT_EQ(ApiHosts::workingHosts(), QStringList{only});
    EXPECT_EQ(ApiHosts::currentHost(), only);
}

TEST_F(HostFailoverTest, PagesAreReadWhenNoKnownHostAnswers)
{
    const QString hang = hanging();
    const QString fromPage = host();
    const QString fromLaterPage = host();
    ApiHosts::setSavedHosts({hang});
    // The page repeats the host that failed already; only the new one is raced.
    const QString known = page("known", {hang, fromPage});
    const QString later = page("later", {fromLaterPage});
    ApiHosts::setSavedPages({known});
    useBuiltIns({refused()}, {}, {known, later});
    reportLists({}, {});

    const RunResult run = runFailover();

    EXPECT_EQ(run.winners, 1);
    EXPECT_EQ(ApiHosts::currentHost(), fromPage);
    EXPECT_EQ(received(hang, "/api/v3/ping"), 1);
    EXPECT_EQ(received(fromLaterPage, "/api/v3/ping"), 0);
    EXPECT_EQ(pageReads("later"), 0);
    EXPECT_EQ(ApiHosts::workingHosts(), (QStringList{hang, fromPage}));
}

TEST_F(HostFailoverTest, TheLastGroupReadsOnlyBuiltInPagesNotTriedBefore)
{
    const QString gone = refused();
    const QString fromBuiltInPage = host();
    const QString tried = page("tried", {gone});
    const QString builtIn = page("builtin", {gone, fromBuiltInPage});
    ApiHosts::setSavedPages({tried});
    // The built-in host failed in the page group already and is not probed again.
    useBuiltIns({gone}, {}, {tried, builtIn});
    reportLists({}, {});

    const RunResult run = runFailover();

    EXPECT_EQ(run.winners, 1);
    EXPECT_EQ(ApiHosts::currentHost(), fromBuiltInPage);
    EXPECT_EQ(pageReads("tried"), 1);
    EXPECT_EQ(pageReads("builtin"), 1);
    const std::vector<Json> sent = reports().reports();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0]["hub_invalid"], jsonList({gone}));
}

} // namespace
} // namespace velmor::app
