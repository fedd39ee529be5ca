// The host registry without the network: kind rule, order of saved hosts, fastest-host
// queries, saved lists and their storage, the configuration merge, error aggregation, the
// report body, the minimum interval and the start-up retry on virtual time.
#include "app/foundation/config/config_seams.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/telemetry/global_status.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/host_hooks/host_hooks.h"
#include "app/foundation/transport/api_host_seams.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/foundation/transport/transport_error.h"
#include "app/foundation/transport/transport_translation.h"
#include "tests/support/fakes/fake_analytics.h"
#include "tests/support/fakes/fake_preference_store.h"
#include "tests/support/fakes/fake_secure_store.h"
#include "tests/support/run_task.h"
#include "tests/support/virtual_time_test.h"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;

// A start-up run that finishes at once, for seams that must return a task. The bare co_return is
// what makes the function a coroutine; without it nothing would create the returned task.
QCoro::Task<void> noWork()
{
    co_return;
}

// Builds a probe's record by hand, so that a test can choose status and duration without running a
// probe. A duration of nullopt stands for a probe that has not finished.
ProbeRecord record(const char* host, ProbeRecord::Status status, std::optional<qint64> duration,
                   const char* protocol = "http")
{
    // The list fills the fields by position, and there the duration comes before the status, the
    // other way round from the parameters. The second field is 0 in each record made here, so it
    // cannot tell an earlier record from a later one.
    return {QString::fromLatin1(host), 0, duration, status, QString::fromLatin1(protocol)};
}

// Fixture on virtual time. ApiHosts, the seams and the locator are shared by the whole process, so
// they are reset both before and after each test. Queued work runs only when a test moves or
// drains m_clock, which is why the helpers drain it before they look at a result.
class HostRegistryTest : public VirtualTimeTest {
protected:
    HostRegistryTest()
    {
        ApiHosts::resetForTesting();
        resetHostSeams();
        setTransportTranslator({});
        globalStatus().clearForTesting();
        // The locator is emptied before the two services are registered; the other way round the
        // reset would undo the registrations.
        serviceLocator().resetForTesting();
        serviceLocator().registerInstance<AnalyticsService>(std::make_shared<AnalyticsService>(m_analytics));
        serviceLocator().registerInstance<SecureStore>(m_secure);
        // No client: every probe fails at once, without the network.
        hostSeams().apiClient = [] { return std::shared_ptr<ApiClient>(); };
    }
    ~HostRegistryTest() override
    {
        // Work still queued gets its turn while the services and seams it may use are in place;
        // only then are they taken away.
        m_clock.runUntilIdle(100);
        serviceLocator().resetForTesting();
        resetHostSeams();
        ApiHosts::resetForTesting();
    }

    // Reads back what the registry saved under a key, or nullopt when nothing is there. The clock
    // is drained first because a save may still be queued when the call that asked for it has
    // returned.
    std::optional<Json> stored(const char* key)
    {
        m_clock.runUntilIdle(100);
        return runTask(m_clock, m_secure->readJson(QString::fromLatin1(key)));
    }

    // Writes raw text, so a test can store JSON of the wrong shape. It goes through the
    // SecureStore instead of the plugin's map, so the entry has the form that the store's own
    // reads expect.
    void storeText(const char* key, const QString& text)
    {
        EXPECT_TRUE(runTask(m_clock, m_secure->write(QString::fromLatin1(key), text)));
    }

    std::vector<std::string> events(const char* name)
    {
        m_clock.runUntilIdle(100);
        std::vector<std::string> hosts;
        for (const auto& call : m_analytics->calls()) {
            // The kind is compared as well as the name, so a recorded call of another kind with
            // the same name is not counted.
            if (call.kind == "event" && call.name == name) {
                const engine::EncodableValue* host = call.parameters.find("host");
                // The pointer is null when the event has no such parameter, and std::get would
                // throw on a value of another type, so both are checked before the text is read.
                hosts.push_back(host && std::holds_alternative<std::string>(*host) ? std::get<std::string>(*host)
                                                                                   : "<none>");
            }
        }
        return hosts;
    }

    std::shared_ptr<fakes::RecordingAnalyticsBackend> m_analytics = std::make_shared<fakes::RecordingAnalyticsBackend>();
    // Must stay declared before m_secure: members are initialised in declaration order, and the
    // initialiser of m_secure opens the store from this plugin.
    fakes::FakeSecureStorePlugin m_securePlugin;
    std::shared_ptr<SecureStore> m_secure = std::make_shared<SecureStore>(
        m_securePlugin.open(engine::plugins::SecureStoreOptions{}),
        AppCipher(QString::fromLatin1(QByteArray(32, 'k').toBase64())));
};

TEST_F(HostRegistryTest, KindFollowsTheHostAndTheVersion)
{
    struct Case {
        const char* version;
        const char* host;
        const char* kind;
    };
    // An http or https address, like the empty host, takes the API version in lower case, so "GET"
    // gives "get". A tcp address is "zorvik" under version 3 as well as 1, and so is a bare name
    // without a scheme.
    const Case cases[] = {
        {"3", "", "3"},
        {"3", "https://hub.example:8443", "3"},
        {"3", "http://hub.example", "3"},
        {"3", "tcp://hub.example:637", "zorvik"},
        {"GET", "https://hub.example", "get"},
        {"1", "tcp://hub.example:637", "zorvik"},
        {"1", "hub.example", "zorvik"},
    };
    for (const Case& c : cases) {
        ApiHosts::setApiVersion(QString::fromLatin1(c.version));
        EXPECT_EQ(ApiHosts::kindOf(QString::fromLatin1(c.host)), QString::fromLatin1(c.kind)) << c.host;
        // The same answer is expected by both ways of asking: kindOf() is given the host,
        // apiKind() takes the current one.
        ApiHosts::setCurrent(QString::fromLatin1(c.host));
        EXPECT_EQ(ApiHosts::apiKind(), QString::fromLatin1(c.kind)) << c.host;
    }
}

TEST_F(HostRegistryTest, MakingAHostCurrentIsAnnouncedOnce)
{
    ApiHosts::setCurrent(QStringLiteral("https://a.example"));
    ApiHosts::setCurrent(QStringLiteral("https://a.example"));
    ApiHosts::setCurrent(QStringLiteral("https://b.example"));
    // Three calls but two events: the second call named the host that was current already. The
    // status value checked next keeps only the latest host.
    EXPECT_EQ(events("chosen_domain"), (std::vector<std::string>{"https://a.example", "https://b.example"}));
    EXPECT_EQ(globalStatus().values().value("chosen_domain", ""), "https://b.example");
    EXPECT_EQ(ApiHosts::currentHost(), QStringLiteral("https://b.example"));
}

TEST_F(HostRegistryTest, TestHubFlagTellsWhetherTheHostIsKnown)
{
    ApiHosts::setWorkingHosts({QStringLiteral("https://a.example")});
    ApiHosts::setCurrent(QStringLiteral("https://a.example"));
    ApiHosts::updateTestHubFlag();
    EXPECT_TRUE(ApiHosts::currentHostKnown());
    // The host passed in is the one judged; the current host is still a.example, which is in the
    // working list.
    ApiHosts::updateTestHubFlag(QStringLiteral("https://lab.example"));
    EXPECT_FALSE(ApiHosts::currentHostKnown());
    // From here the host under test is the current one and also the override. Neither makes it
    // known, as it is still not in the working list.
    hostSeams().overrideHost = [] { return std::optional<QString>(QStringLiteral("https://lab.example")); };
    ApiHosts::setCurrent(QStringLiteral("https://lab.example"));
    ApiHosts::updateTestHubFlag();
    EXPECT_FALSE(ApiHosts::currentHostKnown());
    // The default parameters are read after a drain, in case the flag's update reaches analytics
    // through queued work.
    m_clock.runUntilIdle(100);
    const auto& defaults = serviceLocator().get<AnalyticsService>()->defaultParameters();
    EXPECT_EQ(defaults.value("test_hub", ""), "https://lab.example");
}

TEST_F(HostRegistryTest, SavedHostsAreOrderedByTheirLastProbe)
{
    // B gets no record on purpose: it is the host that was never probed. A and F failed quickly, C
    // answered slowly, so the order shows whether status or duration counts first.
    ApiHosts::recordProbe(record("A", ProbeRecord::Status::Failed, 10));
    ApiHosts::recordProbe(record("C", ProbeRecord::Status::Answered, 900));
    ApiHosts::recordProbe(record("D", ProbeRecord::Status::Answered, 120));
    ApiHosts::recordProbe(record("E", ProbeRecord::Status::Running, std::nullopt));
    ApiHosts::recordProbe(record("F", ProbeRecord::Status::Failed, 5));
    // Three groups are expected. Answered hosts come first, fastest first: D (120) then C (900).
    // Running or unprobed ones follow: B, E. Failed ones are last, again by duration: F (5) then A
    // (10). A failure after 5 ms therefore still ranks behind an answer after 900 ms.
    QStringList hosts{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
                      QStringLiteral("E"), QStringLiteral("F")};
    ApiHosts::sortByProbe(hosts);
    // Running and unprobed hosts are equal, so they keep their order.
    EXPECT_EQ(hosts, (QStringList{QStringLiteral("D"), QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("E"),
                                  QStringLiteral("F"), QStringLiteral("A")}));

    ApiHosts::storeHostList(hosts);
    const std::optional<Json> saved = stored(ApiHosts::kHostListKey);
    // An assertion that ends the test, because the next line dereferences the optional.
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, Json::parse(R"(["D", "C", "B", "E", "F", "A"])"));
}

TEST_F(HostRegistryTest, FastestHostQueries)
{
    ApiHosts::setWorkingHosts({QStringLiteral("https://a"), QStringLiteral("https://b"), QStringLiteral("tcp://m"),
                               QStringLiteral("tcp://n"), QStringLiteral("https://failed")});
    ApiHosts::recordProbe(record("https://gone", ProbeRecord::Status::Answered, 5));
    ApiHosts::recordProbe(record("https://failed", ProbeRecord::Status::Failed, 1));
    ApiHosts::recordProbe(record("https://a", ProbeRecord::Status::Answered, 40));
    ApiHosts::recordProbe(record("tcp://m", ProbeRecord::Status::Answered, 30, "zorvik"));
    ApiHosts::recordProbe(record("https://b", ProbeRecord::Status::Answered, 40));
    ApiHosts::recordProbe(record("tcp://n", ProbeRecord::Status::Answered, 30, "zorvik"));

    EXPECT_EQ(ApiHosts::fastestHost(), QStringLiteral("tcp://m"));
    EXPECT_EQ(ApiHosts::fastestMessageHost(), QStringLiteral("tcp://m"));
    // The fastest HTTP host in the list: of two equal ones, the first probed.
    EXPECT_EQ(ApiHosts::fastestHttpHost(), QStringLiteral("https://a"));

    // The answer is kept while it stays a working host, even when a faster one shows up.
    ApiHosts::recordProbe(record("https://b", ProbeRecord::Status::Answered, 2));
    EXPECT_EQ(ApiHosts::fastestHttpHost(), QStringLiteral("https://a"));
    ApiHosts::setWorkingHosts({QStringLiteral("https://b")});
    EXPECT_EQ(ApiHosts::fastestHttpHost(), QStringLiteral("https://b"));
    // No working HTTP host answered: the fastest answered one anywhere.
    ApiHosts::setWorkingHosts({QStringLiteral("tcp://m")});
    EXPECT_EQ(ApiHosts::fastestHttpHost(), QStringLiteral("https://b"));
    EXPECT_EQ(ApiHosts::fastestHost(), QStringLiteral("tcp://m"));
    ApiHosts::setWorkingHosts({});
    // Unlike the HTTP query, these two do not look outside the working list: with an empty list
    // they give nothing, whatever the records say.
    EXPECT_EQ(ApiHosts::fastestHost(), std::nullopt);
    EXPECT_EQ(ApiHosts::fastestMessageHost(), std::nullopt);
}

// Configured entries go in front, followed by the saved ones not among them, and duplicates are
// dropped. The lists are stored only if the configuration brings an entry that was not saved yet.
TEST_F(HostRegistryTest, ConfiguredListsOnlyAddEntries)
{
    struct Case {
        const char* configured;
        QStringList saved;
        std::optional<QStringList> expected; // none: nothing stored
    };
    // In the first case A is new, so A, B and then the remaining C are stored. "C|B|C" differs
    // from the saved list in order and length but brings nothing new, so the saved order B, C
    // stays. " A" is not trimmed and counts as an entry different from "A".
    const Case cases[] = {
        {"A|B", {QStringLiteral("B"), QStringLiteral("C")},
         QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}},
        {"B", {QStringLiteral("B"), QStringLiteral("C")}, std::nullopt},
        {"C|B|C", {QStringLiteral("B"), QStringLiteral("C")}, std::nullopt},
        {"", {QStringLiteral("B")}, std::nullopt},
        // Entries are taken as they are: an empty one between two "|" stays.
        {"A||A", {}, QStringList{QStringLiteral("A"), QString()}},
        {" A", {QStringLiteral("A")}, QStringList{QStringLiteral(" A"), QStringLiteral("A")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured);
        // Resetting ApiHosts is not relied on to empty the store: a list left by the previous case
        // would break the cases that expect nothing stored.
        m_securePlugin.values(QString()).clear();
        ApiHosts::resetForTesting();
        // Hosts and pages start from the same list and get the same configuration, so one table
        // covers both. No host has a probe record here, so sorting by probe leaves the merged
        // order alone.
        ApiHosts::setSavedHosts(c.saved);
        ApiHosts::setSavedPages(c.saved);
        const QString configured = QString::fromLatin1(c.configured);
        ApiHosts::applyConfigLists(configured, configured);
        const std::optional<Json> hosts = stored(ApiHosts::kHostListKey);
        const std::optional<Json> pages = stored(ApiHosts::kPageListKey);
        if (!c.expected) {
            EXPECT_FALSE(hosts);
            EXPECT_FALSE(pages);
            EXPECT_EQ(ApiHosts::savedHosts(), c.saved);
            // Leaves before the lines below, which dereference the expected list.
            continue;
        }
        EXPECT_EQ(ApiHosts::savedHosts(), *c.expected);
        EXPECT_EQ(ApiHosts::savedPages(), *c.expected);
        Json expected = Json::array();
        for (const QString& entry : *c.expected)
            expected.push_back(entry.toStdString());
        // Compares an optional with a value: if nothing was stored the check fails, but nothing is
        // dereferenced.
        EXPECT_EQ(hosts, expected);
        EXPECT_EQ(pages, expected);
    }
}

TEST_F(HostRegistryTest, ConfiguredHostsAreStoredInProbeOrderButPagesAsGiven)
{
    ApiHosts::recordProbe(record("B", ProbeRecord::Status::Answered, 10));
    ApiHosts::recordProbe(record("A", ProbeRecord::Status::Failed, 10));
    ApiHosts::setSavedHosts({QStringLiteral("C")});
    ApiHosts::applyConfigLists(QStringLiteral("A|B"), QStringLiteral("A|B"));
    // The merge gives A, B, C; sorting by probe turns it into B (answered), C (not probed), A
    // (failed).
    EXPECT_EQ(stored(ApiHosts::kHostListKey), Json::parse(R"(["B", "C", "A"])"));
    // The page list keeps A before B even though records exist under the same names: probe results
    // do not order pages.
    EXPECT_EQ(stored(ApiHosts::kPageListKey), Json::parse(R"(["A", "B"])"));
    // The working lists were copied before, or copy the merged lists now.
    EXPECT_EQ(ApiHosts::workingHosts(), (QStringList{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")}));
}

TEST_F(HostRegistryTest, SavedListsLoadFromTheSecureStoreOrThePreferences)
{
    auto preferenceStore = std::make_shared<fakes::FakePreferenceStore>();
    auto preferences = std::make_shared<Preferences>(preferenceStore, Preferences::Hooks{});
    m_clock.runUntilIdle(100);
    serviceLocator().registerInstance<Preferences>(preferences);
    // The preference copies of both lists are written once and stay for all cases; the cases
    // change only the secure copy of the host list.
    EXPECT_TRUE(runTask(m_clock, preferences->setStringList(QStringLiteral("hostList"), {QStringLiteral("https://p")})));
    EXPECT_TRUE(
        runTask(m_clock, preferences->setStringList(QStringLiteral("needleList"), {QStringLiteral("https://page")})));

    // The expected pages are the same in each case, since no page list is ever put in the secure
    // store and the preference copy is what gets loaded.
    struct Case {
        const char* name;
        std::optional<QString> secureHosts; // none: nothing stored
        QStringList hosts;
        QStringList pages;
    };
    const Case cases[] = {
        {"secure copy", QStringLiteral(R"(["https://s", 5, true])"),
         {QStringLiteral("https://s"), QStringLiteral("5"), QStringLiteral("true")},
         {QStringLiteral("https://page")}},
        {"empty secure list keeps the list", QStringLiteral("[]"), {}, {QStringLiteral("https://page")}},
        {"not a list", QStringLiteral(R"({"a": 1})"), {}, {QStringLiteral("https://page")}},
        {"missing: the preference copy", std::nullopt, {QStringLiteral("https://p")}, {QStringLiteral("https://page")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with empty lists, so "keeps the list" in the case below means that it
        // stays empty.
        ApiHosts::resetForTesting();
        m_securePlugin.values(QString()).clear();
        if (c.secureHosts)
            storeText(ApiHosts::kHostListKey, *c.secureHosts);
        runTask(m_clock, ApiHosts::loadSavedHostLists());
        EXPECT_EQ(ApiHosts::savedHosts(), c.hosts);
        EXPECT_EQ(ApiHosts::savedPages(), c.pages);
        // Loading fills the working lists too, not just the saved ones.
        EXPECT_EQ(ApiHosts::workingHosts(), c.hosts);
        EXPECT_EQ(ApiHosts::workingPages(), c.pages);
    }
}

// Builds a failed probe's record as the aggregation reads it. The message is "m" plus the code, so
// appended text is easy to spot: "m9408" with a count of 2 becomes "m94082". Without withMessage
// the key is absent, not empty.
Json failure(const char* host, const char* code, const char* raw, bool withMessage = true)
{
    Json error = Json::object();
    error["raw"] = raw;
    error["reason"] = raw;
    if (withMessage)
        error["message"] = std::string("m") + code;
    error["error_code"] = code;
    return Json{{"host", host}, {"error", error}};
}

TEST_F(HostRegistryTest, ErrorsAreAggregatedIntoTwoRepresentatives)
{
    // These texts decide the class in which a record is counted: time-out, client time-out (7408),
    // other client failure (7400), handshake (9502), and anything else (9500).
    const char* timeout = "TimeoutException after 0:00:30.000000: Future not completed";
    const char* clientTimedOut = "ClientException: Connection timed out, uri=https://h";
    const char* refused = "ClientException with SocketException: Connection refused";
    const char* tls = "HandshakeException: Handshake error in client";
    const char* other = "ZORVIKException: closed";
    struct Case {
        const char* name;
        std::vector<Json> records;
        // The message expected here is the first record's own message with the counts appended:
        // first the count of its own class, then code and count of each further class in the same
        // half.
        std::vector<std::pair<const char*, const char*>> representatives; // host, message
    };
    // Time-outs and client failures form one half, handshake and other failures the second, each
    // with at most one representative. In "mixed", a stands for two time-outs and one client
    // time-out: "m9408" + "2" + ", 74081"; d stands alone: "m9500" + "1". When one class holds
    // every record, as with three time-outs out of three, no count is added.
    const Case cases[] = {
        {"mixed",
         {failure("a", "9408", timeout), failure("b", "9408", timeout), failure("c", "7408", clientTimedOut),
          failure("d", "9500", other)},
         {{"a", "m94082, 74081"}, {"d", "m95001"}}},
        {"client classes", {failure("a", "7408", clientTimedOut), failure("b", "7400", refused)},
         {{"a", "m74081, 74001"}}},
        {"one class holds all",
         {failure("a", "9408", timeout), failure("b", "9408", timeout), failure("c", "9408", timeout)},
         {{"a", "m9408"}}},
        // The client class is decided by the record's text, not by the code it came with.
        {"7408 without a time-out text", {failure("a", "7408", refused), failure("b", "9502", tls)},
         {{"a", "m74081"}, {"b", "m95021"}}},
        {"tls and other", {failure("a", "9502", tls), failure("b", "9500", other), failure("c", "6003", other)},
         {{"a", "m95021, 95002"}}},
        // A record without a message is left out but still counts among the run's records.
        {"silent record", {failure("a", "9408", timeout), failure("b", "9408", timeout, false)}, {{"a", "m94081"}}},
        {"no records", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the aggregation writes into the records it is given and the cases are
        // const.
        std::vector<Json> records = c.records;
        const std::vector<Json> result = ApiHosts::aggregateErrors(records);
        // Must end the test on a mismatch, since the loop indexes the expected list by the
        // result's size.
        ASSERT_EQ(result.size(), c.representatives.size());
        for (std::size_t k = 0; k < result.size(); ++k) {
            EXPECT_EQ(result[k]["host"], c.representatives[k].first);
            EXPECT_EQ(result[k]["error"]["message"], c.representatives[k].second);
        }
        // The run's own records carry the appended texts.
        for (const Json& representative : result) {
            // Records are matched by host, which works because no host occurs twice within a case.
            const auto same = std::find_if(records.begin(), records.end(),
                                           [&](const Json& r) { return r["host"] == representative["host"]; });
            ASSERT_NE(same, records.end());
            EXPECT_EQ((*same)["error"]["message"], representative["error"]["message"]);
        }
    }
}

TEST_F(HostRegistryTest, ReportBodyListsEveryFailure)
{
    // The records as probes make them: the error maps of failed exchanges.
    ApiClient client;
    // Runs an exception through the client's own mapping, so the test covers the texts and codes
    // that mapping produces and not hand-written ones. at() throws if the envelope has no "error".
    const auto mapped = [&client](const char* host, std::exception_ptr error) {
        const Json envelope = client.mapException(error, QString::fromLatin1(host) + QStringLiteral("/api/v3/ping"));
        return Json{{"host", host}, {"error", envelope.at("error")}};
    };
    const std::vector<Json> failures = {
        mapped("https://a", std::make_exception_ptr(TransportError::timeout(std::chrono::seconds(30)))),
        Json{{"host", "https://b"}, {"ok", "ok"}},
        mapped("tcp://c", std::make_exception_ptr(ZorvikException(Json{{"message", "closed"}, {"code", "6003"}}))),
        // A text whose first word is not its type.
        mapped("https://d", std::make_exception_ptr(TransportError::argument(QStringLiteral("No host specified")))),
    };
    const Json body = ApiHosts::hostReportBody(failures);
    // The four lists run in parallel: position i is the same host in each. The second record
    // carries no error, so it gives null in the other three lists instead of being skipped, which
    // would shift the later entries.
    EXPECT_EQ(body["hub_invalid"], Json::parse(R"(["https://a", "https://b", "tcp://c", "https://d"])"));
    EXPECT_EQ(body["msg"], Json::parse(R"(["TimeoutException after 0:00:30.000000: Future not completed", null,
                                          "ZORVIKException: closed", "Invalid argument(s): No host specified"])"));
    EXPECT_EQ(body["error_type"], Json::parse(R"(["TimeoutException", null, "ZORVIKException", "ArgumentError"])"));
    // The time-out becomes 9408, the ZorvikException keeps its own 6003, and the argument error
    // gets 9500.
    EXPECT_EQ(body["error_code"], Json::parse(R"(["9408", null, "6003", "9500"])"));
}

TEST_F(HostRegistryTest, ProbeWithoutAClientFailsAndIsRecorded)
{
    std::optional<Json> seen;
    const std::optional<Json> answer =
        runTask(m_clock, ApiHosts::probe(QStringLiteral("tcp://m:637"), [&](const Json& a) { seen = a; }, 1s));
    ASSERT_TRUE(answer);
    // The answer names the host and nothing else: with no client there is neither a "mark" nor an
    // "error" to pass on.
    EXPECT_EQ(*answer, Json::parse(R"({"host": "tcp://m:637"})"));
    // The callback and the awaiting caller must see the same answer.
    EXPECT_EQ(seen, answer);
    const ProbeRecord* probe = ApiHosts::probeRecord(QStringLiteral("tcp://m:637"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->status, ProbeRecord::Status::Failed);
    EXPECT_EQ(probe->protocol, QStringLiteral("zorvik"));
    // A failed probe gets a duration too; the order of saved hosts uses it to rank failures among
    // themselves.
    EXPECT_TRUE(probe->durationMs.has_value());
}

TEST_F(HostRegistryTest, RecheckWaitsForTheConfiguredPeriod)
{
    const QString host = QStringLiteral("https://a.example");
    ApiHosts::setWorkingHosts({host});
    quint64 lastProbe = 0;
    // Whether a run started since the last look: the host got a new probe.
    const auto ran = [&] {
        m_clock.runUntilIdle(100);
        const ProbeRecord* probe = ApiHosts::probeRecord(host);
        const quint64 id = probe ? probe->probeId : 0;
        const bool fresh = id != lastProbe;
        lastProbe = id;
        return fresh;
    };
    std::optional<QString> period;
    hostSeams().remoteConfigValue = [&](const QString& key) {
        return key == QLatin1String("domain_check_period") ? period : std::nullopt;
    };

    struct Step {
        std::optional<QString> period;
        std::chrono::minutes wait;
        bool runs;
    };
    // The first check ever counts from its own first reading of the last run's time.
    const Step steps[] = {
        {std::nullopt, 0min, false},
        {std::nullopt, 1min, false},
        {std::nullopt, 2min, true},
        {QStringLiteral("5"), 3min, false},
        {QStringLiteral("5"), 2min, true},
        {QStringLiteral("five"), 2min, true},
        {QStringLiteral("1"), 0min, false},
        {QStringLiteral("1"), 1min, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.period.value_or(QStringLiteral("default")).toStdString() + " after "
                     + std::to_string(step.wait.count()));
        // The seam reads this variable at the time of the check, so a changed period applies to
        // the wait already under way.
        period = step.period;
        m_clock.advance(step.wait);
        ApiHosts::recheckIfDue();
        EXPECT_EQ(ran(), step.runs);
    }
}

TEST_F(HostRegistryTest, RecheckKeepsTheOverrideHost)
{
    const QString lab = QStringLiteral("https://lab.example");
    hostSeams().overrideHost = [lab] { return std::optional<QString>(lab); };
    ApiHosts::setCurrent(lab);
    ApiHosts::setWorkingHosts({QStringLiteral("https://a.example")});
    // The time of the last run is first read after this step, so the wait counts from there. The 3
    // minutes that follow are longer than the default period, so the check is due.
    m_clock.advance(3min);
    (void)ApiHosts::lastFailoverAtMs();
    m_clock.advance(3min);
    ApiHosts::recheckIfDue();
    m_clock.runUntilIdle(100);
    // Nothing answered: the override host stays current, the working list gets no entry.
    EXPECT_EQ(ApiHosts::currentHost(), lab);
    // The run probed the working host and also the override host, which is not in the working
    // list.
    EXPECT_EQ(ApiHosts::probeRecord(QStringLiteral("https://a.example"))->status, ProbeRecord::Status::Failed);
    EXPECT_EQ(ApiHosts::probeRecord(lab)->status, ProbeRecord::Status::Failed);
}

TEST_F(HostRegistryTest, StartupRetryRunsEveryMinuteUntilAHostAnswered)
{
    int runs = 0;
    // Only counts the calls and returns a finished task, so each tick of the timer shows as
    // exactly one run.
    hostSeams().runStartupOnceSilent = [&runs] {
        ++runs;
        return noWork();
    };
    // The timer lives in the caller's handle, which lets a later call replace it and lets the test
    // see whether it is still active.
    TimerHandle holder;
    ApiHosts::scheduleStartupRetry(holder);
    m_clock.advance(59s);
    EXPECT_EQ(runs, 0);
    m_clock.advance(1s);
    EXPECT_EQ(runs, 1);
    m_clock.advance(120s);
    EXPECT_EQ(runs, 3);
    // Called again (a resume): the timer starts over.
    m_clock.advance(30s);
    ApiHosts::scheduleStartupRetry(holder);
    m_clock.advance(30s);
    // The replaced timer would have fired at this moment, 60 seconds after the third run. The
    // count stays at 3, so the old timer is gone; the new one fires 30 seconds later.
    EXPECT_EQ(runs, 3);
    m_clock.advance(30s);
    EXPECT_EQ(runs, 4);
    ApiHosts::setHostAnswered(true);
    m_clock.advance(60s);
    // The minute after an answer brings no further run and leaves the timer stopped, so even ten
    // more minutes change nothing.
    EXPECT_EQ(runs, 4);
    EXPECT_FALSE(holder.isActive());
    m_clock.advance(10min);
    EXPECT_EQ(runs, 4);

    // Once a host answered, no timer is started at all.
    ApiHosts::scheduleStartupRetry(holder);
    EXPECT_FALSE(holder.isActive());
}

TEST_F(HostRegistryTest, InstalledHooksMergeTheConfiguredLists)
{
    installHostHooks();
    ApiHosts::setSavedHosts({QStringLiteral("https://b")});
    // Nullopt for the pages means that no page list was configured: the host list is merged and
    // stored, while the page list is not written.
    configSeams().mergeHostLists(QStringLiteral("https://a"), std::nullopt);
    EXPECT_EQ(ApiHosts::savedHosts(), (QStringList{QStringLiteral("https://a"), QStringLiteral("https://b")}));
    EXPECT_EQ(stored(ApiHosts::kHostListKey), Json::parse(R"(["https://a", "https://b"])"));
    EXPECT_FALSE(stored(ApiHosts::kPageListKey));
    // Without a view tree the report carries no token.
    EXPECT_EQ(hostSeams().reportToken(), std::nullopt);
    // Undone here because the fixture resets the host seams but not the configuration seams;
    // otherwise the installed hook would stay for later tests.
    resetConfigSeams();
}

} // namespace
} // namespace velmor::app
