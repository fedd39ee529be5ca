// The reply envelope of decoded answers, and the error envelope of failed exchanges with
// their analytics events; no network involved.
#include "app/foundation/services/service_locator.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/text/placeholders.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/foundation/transport/transport_error.h"
#include "app/foundation/transport/transport_translation.h"
#include "tests/support/fakes/fake_analytics.h"
#include "tests/support/virtual_clock.h"

#include <gtest/gtest.h>

#include <map>

namespace velmor::app {
namespace {

// An ApiClient turns the outcome of an exchange into one JSON envelope, and these tests feed it
// outcomes directly. Decoded answers go through normaliseEnvelope, which gives either data or an
// error, and thrown failures go through mapException, which also logs an analytics event. Hosts,
// services and the translator are shared by the whole process, so the fixture resets and fills
// them before each test and clears them afterwards. This host is both the current one and the only
// one in the working list, unless a test changes that.
const QString kHost = QStringLiteral("https://api.example:8443");

// A missing parameter and one that is not a string both give "<absent>", so a comparison fails
// with a readable text instead of the variant throwing.
std::string textParam(const engine::EncodableMap& parameters, const char* key)
{
    const engine::EncodableValue* value = parameters.find(key);
    return value && std::holds_alternative<std::string>(*value) ? std::get<std::string>(*value) : "<absent>";
}

class ApiEnvelopeTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the backend already exists when the
    // analytics service is registered with it.
    ApiEnvelopeTest()
        : m_client(RequestSigner(QStringLiteral("0123456789abcdef0123456789abcdef01234567"), {}))
    {
        // The reset comes before the setters, because it would otherwise wipe the hosts set for
        // this test.
        ApiHosts::resetForTesting();
        ApiHosts::setWorkingHosts({kHost});
        ApiHosts::setCurrent(kHost);
        ApiHosts::setHostAnswered(true);
        serviceLocator().resetForTesting();
        serviceLocator().registerInstance<AnalyticsService>(std::make_shared<AnalyticsService>(m_backend));
        // The first key with a text in the table wins, and a list without a known key gives its
        // last key. Codes such as 404 have no text of their own here, so their messages come from
        // the general "error_503_with_code" entry, filled with the code and phrase.
        setTransportTranslator([](const QStringList& keys, const PlaceholderValues& args) {
            static const std::map<QString, QString> table{
                {QStringLiteral("error_503"), QStringLiteral("Busy")},
                {QStringLiteral("error_503_with_code"), QStringLiteral("Busy [{{code}}, {{phrase}}]")},
                {QStringLiteral("error_7400"), QStringLiteral("No connection")},
            };
            for (const QString& key : keys) {
                if (const auto it = table.find(key); it != table.end())
                    return fillPlaceholders(it->second, {}, args);
            }
            return keys.back();
        });
    }
    // The translator and the registered service would otherwise outlive the test and affect later
    // ones in the same process.
    ~ApiEnvelopeTest() override
    {
        setTransportTranslator({});
        serviceLocator().resetForTesting();
        ApiHosts::resetForTesting();
    }

    // The body has no bearing on the expected envelopes, as the tests pass the decoded answer
    // separately. The header name is in mixed case so that a test can see it come back in lower
    // case.
    static HttpReply reply(int status, QString phrase = {})
    {
        HttpReply r;
        r.status = status;
        r.reasonPhrase = std::move(phrase);
        r.headers.emplace_back("Content-Type", "application/json");
        r.body = "{}";
        return r;
    }

    // Pending work is run first, so that events still waiting in the queue are recorded before the
    // calls are copied. Only calls of the kind "event" are returned, which lets the tests count
    // events exactly.
    std::vector<fakes::RecordingAnalyticsBackend::Call> events()
    {
        processPendingEvents();
        std::vector<fakes::RecordingAnalyticsBackend::Call> logged;
        for (const auto& call : m_backend->calls()) {
            if (call.kind == "event")
                logged.push_back(call);
        }
        return logged;
    }

    // The test keeps its own pointer to the backend that the service writes to, and reads the
    // recorded calls through it.
    std::shared_ptr<fakes::RecordingAnalyticsBackend> m_backend = std::make_shared<fakes::RecordingAnalyticsBackend>();
    ApiClient m_client;
};

TEST_F(ApiEnvelopeTest, SuccessShapes)
{
    struct Case {
        std::optional<const char*> answer;
        std::optional<int> status; // none: no HTTP reply (message transport)
        const char* envelope;
    };
    // An answer with a "data" key passes through with its other keys, and one without is wrapped
    // whole. No answer at all gives an empty data object. Text inside "data" is not parsed, even
    // if it looks like JSON. The status 399 is the last one below the error range.
    const Case cases[] = {
        {R"({"status":"ok"})", 200, R"({"data":{"status":"ok"}})"},
        {R"({"data":{"a":1},"page":2})", 200, R"({"data":{"a":1},"page":2})"},
        {std::nullopt, 200, R"({"data":{}})"},
        {R"({"data":"[1,2]"})", 200, R"({"data":"[1,2]"})"},
        {R"({"status":"ok"})", 399, R"({"data":{"status":"ok"}})"},
        {R"({"status":"ok"})", std::nullopt, R"({"data":{"status":"ok"}})"},
    };
    for (const Case& c : cases) {
        // A reply is built for every row, but without a status a null pointer is passed below, so
        // the 0 never reaches the client.
        const HttpReply r = reply(c.status.value_or(0));
        const std::optional<Json> answer = c.answer ? std::optional<Json>(Json::parse(*c.answer)) : std::nullopt;
        EXPECT_EQ(m_client.normaliseEnvelope(answer, kHost, false, c.status ? &r : nullptr), Json::parse(c.envelope))
            << c.answer.value_or("<none>");
    }
}

TEST_F(ApiEnvelopeTest, FailureShapes)
{
    struct Case {
        std::optional<const char*> answer;
        int status;
        QString phrase;
        const char* error;
    };
    // The answer's keys are laid over the generated ones, but the message is made from the reason
    // phrase. For 404 the reason therefore becomes "no such node" while the message still says
    // "Not Found". An empty phrase is shown as "Unknown error" in the reason and as "N/A" in the
    // message.
    const Case cases[] = {
        // The service's own error, whatever the status, unchanged.
        {R"({"error":{"reason":"invalid token"},"x":1})", 200, QStringLiteral("OK"), R"({"reason":"invalid token"})"},
        {R"({"error":"flat text"})", 500, QStringLiteral("Internal Server Error"), R"("flat text")"},
        // A status of 400 or more: code, reason phrase and message, then the answer's keys.
        {std::nullopt, 500, QStringLiteral("Internal Server Error"),
         R"({"code":500,"reason":"Internal Server Error","message":"Busy [500, Internal Server Error]"})"},
        {R"({"reason":"no such node"})", 404, QStringLiteral("Not Found"),
         R"({"code":404,"reason":"no such node","message":"Busy [404, Not Found]"})"},
        {std::nullopt, 503, QString(), R"({"code":503,"reason":"Unknown error","message":"Busy [503, N/A]"})"},
        {R"({"data":"<html>"})", 502, QStringLiteral("Bad Gateway"),
         R"({"code":502,"reason":"Bad Gateway","message":"Busy [502, Bad Gateway]","data":"<html>"})"},
    };
    for (const Case& c : cases) {
        const HttpReply r = reply(c.status, c.phrase);
        const std::optional<Json> answer = c.answer ? std::optional<Json>(Json::parse(*c.answer)) : std::nullopt;
        const Json envelope = m_client.normaliseEnvelope(answer, kHost, false, &r);
        SCOPED_TRACE(envelope.dump());
        EXPECT_EQ(envelope["error"], Json::parse(c.error));
        // With no answer there must be no data beside the error. Rows that have an answer are not
        // restricted by this check.
        EXPECT_FALSE(envelope.contains("data") && !answer);
        // Presence is asserted because the next lines read inside this object.
        ASSERT_TRUE(envelope.contains("rawResponse"));
        EXPECT_EQ(envelope["rawResponse"]["status"], c.status);
        // Header names are looked up in lower case, although the reply carried "Content-Type".
        EXPECT_EQ(envelope["rawResponse"]["headers"]["content-type"], "application/json");
    }
}

TEST_F(ApiEnvelopeTest, AReplyForAHostThatLeftTheListIsRefused)
{
    const HttpReply r = reply(200);
    const std::optional<Json> answer = Json::parse(R"({"status":"ok"})");
    // The list changes after the reply was made, so the host has to be checked when the answer is
    // handled and not only when a request is sent.
    ApiHosts::setWorkingHosts({QStringLiteral("https://other.example")});
    // The exception is caught by hand because its text is checked as well as its type.
    try {
        (void)m_client.normaliseEnvelope(answer, kHost, false, &r);
        ADD_FAILURE() << "accepted";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("Exception: Host changed"));
    }
    // Absolute requests and the administrator's own host are not checked.
    EXPECT_TRUE(m_client.normaliseEnvelope(answer, kHost, true, &r).contains("data"));
    // The working list still lacks this host and the request is not absolute, so the reply is
    // accepted only because of the override.
    m_client.context().overrideHost = [] { return std::optional<QString>(kHost); };
    EXPECT_TRUE(m_client.normaliseEnvelope(answer, kHost, false, &r).contains("data"));
}

TEST_F(ApiEnvelopeTest, ANewerConfigurationTimeStartsAReloadOtherwiseTheMarkerMovesOn)
{
    // The test runs on a virtual clock starting at 10:00 UTC. The override is declared after the
    // clock, so it is destroyed first and never refers to a clock that is gone.
    VirtualClock clock(QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
    ScopedClockOverride installed(clock);
    int reloads = 0;
    // The callback refers to a local counter, while the client belongs to the fixture and lives
    // longer. It must not be called once the test body has ended.
    m_client.context().reloadConfigByServerTimes = [&reloads] { ++reloads; };
    const HttpReply r = reply(200);
    const auto answerWith = [](qint64 configMs) {
        return std::optional<Json>(Json{{"status", "ok"}, {"last_modified", {{"config", configMs}}}});
    };
    const qint64 tenOClock = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch();

    // No marker for "config" yet: the time is only recorded.
    (void)m_client.normaliseEnvelope(answerWith(tenOClock - 60'000), kHost, false, &r);
    EXPECT_EQ(reloads, 0);
    // The time sent was 09:59. Seeing it does not count as a fetch, so there is still no marker.
    EXPECT_FALSE(m_client.fetchMarkers().marker(QStringLiteral("config"), QStringLiteral("en")));

    // The marker is set at 10:00 and the clock then moves to 10:02. The service next reports a
    // change at 10:01, which is later than the marker and so causes the reload.
    m_client.markFetched(QStringLiteral("config"));
    clock.advance(std::chrono::minutes(2));
    // The service changed the configuration after our fetch: reload.
    (void)m_client.normaliseEnvelope(answerWith(tenOClock + 60'000), kHost, false, &r);
    EXPECT_EQ(reloads, 1);
    // The same time again while a load runs: no second reload, the marker moves to now.
    m_client.setInFlight(QStringLiteral("config"), true);
    (void)m_client.normaliseEnvelope(answerWith(tenOClock + 60'000), kHost, false, &r);
    EXPECT_EQ(reloads, 1);
    // The marker is now at 10:02, past the reported 10:01, so the same service time no longer
    // counts as newer.
    EXPECT_EQ(m_client.fetchMarkers().marker(QStringLiteral("config"), QStringLiteral("en"))->millisecondsSinceEpoch(),
              clock.nowMs());
    // The running load is ended first, so the check that follows describes a client with no load
    // in progress.
    m_client.setInFlight(QStringLiteral("config"), false);
    EXPECT_FALSE(m_client.isStale(QStringLiteral("config")));
    // A broken last_modified is ignored and the reply still counts.
    EXPECT_TRUE(m_client.normaliseEnvelope(Json{{"last_modified", "yesterday"}}, kHost, false, &r).contains("data"));
}

TEST_F(ApiEnvelopeTest, MappedFailuresCarryCodeReasonMessageAndAnEvent)
{
    // The query holds one harmless field and a token, to show which parts of an address get into
    // the error and the event.
    const QString url = kHost + QStringLiteral("/light/dispatch/v2?cmd=const&token=SECRET");
    const Json envelope = m_client.mapException(
        std::make_exception_ptr(TransportError::connection(QStringLiteral("Connection refused"), QUrl(url), true)), url);
    const Json& error = envelope.at("error");
    EXPECT_EQ(error.at("error_code"), "7400");
    EXPECT_EQ(error.at("message"), "No connection");
    // Without a separate reason from the service, the reason is the raw exception text. Its
    // address has lost the whole query, and the token with it.
    EXPECT_EQ(error.at("reason"), error.at("raw"));
    EXPECT_EQ(error.at("reason"),
              "ClientException with SocketException: Connection refused, address = api.example, port = 8443, "
              "uri=https://api.example:8443/light/dispatch/v2");
    // No reply arrived, so the envelope holds the error alone, without a raw response.
    EXPECT_EQ(envelope.size(), 1u);

    const auto logged = events();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].name, "error_app_api");
    // The event splits the address: the path and query go here without the token, and the host
    // goes into its own parameter.
    EXPECT_EQ(textParam(logged[0].parameters, "url"), "/light/dispatch/v2?cmd=const");
    EXPECT_EQ(textParam(logged[0].parameters, "host"), "https://api.example:8443");
    // Here the host name is replaced by "HOST" and the address at the end is cut off. The leading
    // exception names are moved to the "type" parameter.
    EXPECT_EQ(textParam(logged[0].parameters, "reason"), "Connection refused, address = HOST, port = 8443");
    EXPECT_EQ(textParam(logged[0].parameters, "type"), "ClientException: ClientException with SocketException");
    EXPECT_EQ(textParam(logged[0].parameters, "code"), "error_7400");
    // The loop covers every text parameter, so the token would also be found in one that is not
    // checked by name above.
    for (const auto& [key, value] : logged[0].parameters) {
        if (std::holds_alternative<std::string>(value)) {
            EXPECT_EQ(std::get<std::string>(value).find("SECRET"), std::string::npos);
        }
    }
}

TEST_F(ApiEnvelopeTest, ALegacyPingFailureIsAnInvalidDomain)
{
    const QString url = kHost + QStringLiteral("/light/link?timestamp=1&sign=x");
    // The factory puts the given "x" inside its own sentence as the operating system error, and
    // that whole sentence later fills the phrase of the message.
    const Json envelope = m_client.mapException(std::make_exception_ptr(TransportError::handshake(QStringLiteral("x"))), url);
    // No text for error_9502: the general text with the code.
    EXPECT_EQ(envelope["error"]["message"],
              "Busy [9502, HandshakeException: Handshake error in client (OS Error: x)]");
    const auto logged = events();
    ASSERT_EQ(logged.size(), 1u);
    // A handshake failure on this path is logged under a name of its own instead of
    // "error_app_api", and the event carries no address.
    EXPECT_EQ(logged[0].name, "invalid_domain");
    EXPECT_EQ(logged[0].parameters.find("url"), nullptr);
    EXPECT_EQ(textParam(logged[0].parameters, "code"), "error_9502");
    EXPECT_EQ(textParam(logged[0].parameters, "type"), "HandshakeException");
}

TEST_F(ApiEnvelopeTest, TheFirstTimeOutSwitchesToTheFastestMessageHostOnce)
{
    const QString slowMessageHost = QStringLiteral("tcp://10.0.0.2:9000");
    const QString fastMessageHost = QStringLiteral("tcp://10.0.0.3:9000");
    const QString notWorking = QStringLiteral("tcp://10.0.0.4:9000");
    // Three of the four hosts are put in the working list. The fourth gets the best probe time
    // below, to show that speed alone is not enough.
    ApiHosts::setWorkingHosts({kHost, slowMessageHost, fastMessageHost});
    // The probe times are 5, 90, 40 and 10. The 5 belongs to a host outside the working list and
    // the 10 to an "http" host, so the choice is between 90 and 40, and 40 wins.
    ApiHosts::recordProbe({notWorking, 0, 5, ProbeRecord::Status::Answered, QStringLiteral("zorvik")});
    ApiHosts::recordProbe({slowMessageHost, 0, 90, ProbeRecord::Status::Answered, QStringLiteral("zorvik")});
    ApiHosts::recordProbe({fastMessageHost, 0, 40, ProbeRecord::Status::Answered, QStringLiteral("zorvik")});
    ApiHosts::recordProbe({kHost, 0, 10, ProbeRecord::Status::Answered, QStringLiteral("http")});

    const QString url = kHost + QStringLiteral("/api/v3/ping");
    // One exception pointer serves both calls, as handling it does not use it up.
    const auto timeout = std::make_exception_ptr(TransportError::timeout(std::chrono::seconds(30)));
    EXPECT_EQ(m_client.mapException(timeout, url)["error"]["error_code"], "9408");
    EXPECT_TRUE(ApiHosts::preferMessageHosts());
    EXPECT_EQ(ApiHosts::currentHost(), fastMessageHost);

    // The host is put back by hand while the preference stays set. The second time-out gives the
    // same error but leaves the host alone, so the switch hangs on the preference not being set
    // yet.
    ApiHosts::setCurrent(kHost);
    EXPECT_EQ(m_client.mapException(timeout, url)["error"]["error_code"], "9408");
    EXPECT_EQ(ApiHosts::currentHost(), kHost);
}

TEST_F(ApiEnvelopeTest, ATimeOutWithoutAnAnsweredMessageHostKeepsTheHost)
{
    // The only message host on record failed its probe, so there is nothing to switch to. The
    // preference is set all the same, and only the current host stays as it was.
    ApiHosts::recordProbe({QStringLiteral("tcp://10.0.0.2:9000"), 0, 5, ProbeRecord::Status::Failed,
                           QStringLiteral("zorvik")});
    (void)m_client.mapException(std::make_exception_ptr(TransportError::timeout(std::chrono::seconds(1))),
                                kHost + QStringLiteral("/api/v3/ping"));
    EXPECT_TRUE(ApiHosts::preferMessageHosts());
    EXPECT_EQ(ApiHosts::currentHost(), kHost);
}

TEST_F(ApiEnvelopeTest, MessageTransportFailuresKeepTheirCode)
{
    const QString url = QStringLiteral("tcp://10.0.0.2:9000/api/v3/ping");
    // The exception brings its own code, "6005", which goes into the envelope unchanged.
    const Json envelope = m_client.mapException(
        std::make_exception_ptr(ZorvikException(Json{{"message", "Empty response"}, {"code", "6005"}})), url);
    EXPECT_EQ(envelope["error"]["error_code"], "6005");
    EXPECT_EQ(envelope["error"]["reason"], "ZORVIKException: Empty response");
    const auto logged = events();
    ASSERT_EQ(logged.size(), 1u);
    // The envelope keeps the full text with its prefix, while the event separates it into the type
    // and the bare reason.
    EXPECT_EQ(textParam(logged[0].parameters, "reason"), "Empty response");
    EXPECT_EQ(textParam(logged[0].parameters, "type"), "ZORVIKException");
}

} // namespace
} // namespace velmor::app
