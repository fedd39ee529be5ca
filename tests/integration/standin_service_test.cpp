// The stand-in service itself: its signature checks, both path families, per-port
// scenarios, and the program run as a child process.
#include "integration_fixture.h"
#include "tests/support/test_paths.h"

#include "app/foundation/settings/deployment_settings.h"
#include "app/foundation/text/json_writer.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/transport/request_signing.h"
#include "standins/service/account_endpoints.h"
#include "standins/service/loopback_site.h"
#include "standins/service/store_endpoints.h"

#include <QCoroNetworkReply>
#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;
using standins::Scenario;

// Checks the service that the other integration tests rely on, from three sides. Requests built
// and signed by hand go through rawExchange, so they can be wrong in ways ApiClient would not
// produce. Requests through the fixture's ApiClient show that client and service agree. The last
// tests start the service as a child process and talk to the URLs it reports.
struct RawReply {
    // Stays 0 when no HTTP answer came, since a missing status attribute converts to 0.
    int status = 0;
    // A discarded value when the answer was not JSON.
    Json body;
};

// One request exactly as given, past the request routine.
QCoro::Task<RawReply> rawExchange(QByteArray method, QUrl url, std::optional<QByteArray> body)
{
    // Lives in the coroutine's frame, so it outlasts the wait for the reply. The parameters are
    // taken by value for the same reason: the caller's temporaries may be gone when the coroutine
    // resumes.
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    if (body)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    QNetworkReply* reply = body ? manager.sendCustomRequest(request, method, *body) : manager.sendCustomRequest(request, method);
    // Resumes once the reply has finished, with an error status too, so refusals can be read like
    // any other answer.
    co_await reply;
    RawReply result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray bytes = reply->readAll();
    // The last argument turns exceptions off: malformed text gives a discarded value instead of a
    // throw.
    result.body = Json::parse(bytes.toStdString(), nullptr, false);
    reply->deleteLater();
    co_return result;
}

// A signer whose clock stands at nowMs, which lets a test make a correctly signed request that is
// already old.
RequestSigner signerAt(qint64 nowMs)
{
    return RequestSigner(DeploymentSettings::load(), [nowMs] { return nowMs; });
}

// The fields every API request carries, as the request routine adds them.
Json commonFields()
{
    return Json{{"app", "brello"}, {"version", "1.2.3"}, {"lang", "en"},
                {"platform", "macos"}, {"device", "device-1"}, {"channel", "seo"}};
}

// The same fields and values as commonFields, in query form; the two have to be changed together.
const QString kCommonQuery = QStringLiteral("app=brello&version=1.2.3&lang=en&platform=macos&device=device-1&channel=seo");

// Adds a port with the default scenario and a way to send raw requests to it. The port is not made
// the current host, so tests that go through m_client call useHost first.
class StandinService : public StandinTest {
protected:
    RawReply raw(const QByteArray& method, const QString& target, std::optional<QByteArray> body = std::nullopt)
    {
        // The target counts as already encoded, so the text that was signed is not encoded a
        // second time.
        return runTask(rawExchange(method, QUrl::fromEncoded((m_base + target).toUtf8()), std::move(body)), 10s);
    }

    int m_port = m_harness.listen();
    // Uses m_port and must therefore be declared after it.
    QString m_base = m_harness.baseUrl(m_port);
};

TEST_F(StandinService, SignaturesAreCheckedForBodiesAndQueries)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const auto signedBody = [](const RequestSigner& signer, Json fields) {
        // The assignment evaluates its right side first, so signRequest sees the fields without
        // "sign". Nothing here sets a timestamp: the signer writes it into fields itself, and the
        // copy returned carries both.
        fields["sign"] = toUtf8String(signer.signRequest(fields));
        return fields;
    };
    const Json good = signedBody(signerAt(now), commonFields());
    Json tampered = good;
    // The signature still belongs to the old value of "app".
    tampered["app"] = "other";
    // Signed correctly with a clock 600,000 ms behind. Only "lang" is given, yet the expected
    // refusal is about the timestamp: the signature is checked before the common fields.
    const Json stale = signedBody(signerAt(now - 10 * 60'000), Json{{"lang", "en"}});
    const Json unsignedBody = Json{{"lang", "en"}, {"timestamp", now}};

    const QString path = QStringLiteral("/api/v3/translations");
    const QString signedQuery = path + QStringLiteral("?") + kCommonQuery;
    // For a query the signer returns the text to append, beginning with "&timestamp=".
    const QString goodTarget = signedQuery + signerAt(now).signRequest(signedQuery);
    QString extraField = goodTarget;
    // The new field goes in front of the timestamp, among the fields the signature covers, so the
    // signature no longer fits.
    extraField.insert(extraField.indexOf(QLatin1String("&timestamp=")), QStringLiteral("&admin=1"));

    struct Case {
        const char* name;
        QByteArray method;
        QString target;
        std::optional<QByteArray> body;
        int status;
        const char* reason; // "" for an accepted request
    };
    const Case cases[] = {
        {"signed body", "POST", path, QByteArray::fromStdString(writeCompactJson(good)), 200, ""},
        {"field changed after signing", "POST", path, QByteArray::fromStdString(writeCompactJson(tampered)), 403,
         "sign_mismatch"},
        {"ten minutes old", "POST", path, QByteArray::fromStdString(writeCompactJson(stale)), 403, "timestamp_expired"},
        {"no signature", "POST", path, QByteArray::fromStdString(writeCompactJson(unsignedBody)), 403, "sign_missing"},
        {"not JSON", "POST", path, QByteArray("lang=en"), 403, "body_malformed"},
        {"signed query", "GET", goodTarget, std::nullopt, 200, ""},
        {"field added to the query", "GET", extraField, std::nullopt, 403, "sign_mismatch"},
        {"query without signature", "GET", signedQuery, std::nullopt, 403, "sign_missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RawReply reply = raw(c.method, c.target, c.body);
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 200) {
            // An accepted request must bring real content, here an English translation, and not
            // just the status 200.
            EXPECT_EQ(reply.body["data"]["error_503"], "The service is busy right now. Please try again later.");
        } else {
            EXPECT_EQ(reply.body["error"]["reason"], c.reason);
            EXPECT_EQ(reply.body["error"]["code"], 403);
        }
    }
}

TEST_F(StandinService, RequestsWithoutTheCommonFieldsAreRefused)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const auto signedBody = [now](Json fields) {
        fields["sign"] = toUtf8String(signerAt(now).signRequest(fields));
        return QByteArray::fromStdString(writeCompactJson(fields));
    };
    // Every request in this test is signed properly, so a refusal can only come from the check of
    // the common fields.
    const auto signedTarget = [now](const QString& pathAndQuery) {
        return pathAndQuery + signerAt(now).signRequest(pathAndQuery);
    };
    Json noDevice = commonFields();
    noDevice.erase("device");
    Json emptyChannel = commonFields();
    // An empty value counts as missing.
    emptyChannel["channel"] = "";
    const QString translations = QStringLiteral("/api/v3/translations");
    const QString nodes = QStringLiteral("/api/v3/node/get");

    struct Case {
        const char* name;
        QByteArray method;
        QString target;
        std::optional<QByteArray> body;
        const char* missing; // "" for an accepted request
    };
    // When several fields are missing, the refusal names the first one, "app", as the two requests
    // without any common fields show.
    const Case cases[] = {
        {"all there", "POST", translations, signedBody(commonFields()), ""},
        {"no device", "POST", translations, signedBody(noDevice), "device"},
        {"an empty channel", "POST", nodes, signedBody(emptyChannel), "channel"},
        {"nothing but the signature", "POST", nodes, signedBody(Json::object()), "app"},
        {"a query without them", "GET", signedTarget(translations + QStringLiteral("?lang=en")), std::nullopt, "app"},
        {"a query with them", "GET", signedTarget(translations + QStringLiteral("?") + kCommonQuery), std::nullopt,
         ""},
        // A probe carries none.
        {"a ping", "POST", QStringLiteral("/api/v3/ping"), signedBody(Json::object()), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RawReply reply = raw(c.method, c.target, c.body);
        if (*c.missing == '\0') {
            EXPECT_EQ(reply.status, 200) << reply.body.dump();
            EXPECT_FALSE(reply.body.contains("error")) << reply.body.dump();
        } else {
            // A missing field is a 400, while a bad signature is a 403.
            EXPECT_EQ(reply.status, 400);
            EXPECT_EQ(reply.body["error"]["code"], 400);
            EXPECT_EQ(reply.body["error"]["reason"], std::string("missing common field ") + c.missing);
        }
    }

    // The request routine of an app that never said who it is gets the refusal back.
    useHost(m_base);
    // An identity with empty values is refused just like a request without the fields.
    m_client.context().identity = [] { return ApiClient::Identity{}; };
    const Json refused = request(translations);
    ASSERT_TRUE(refused.contains("error")) << refused.dump();
    EXPECT_EQ(refused["error"]["reason"], "missing common field app");
}

TEST_F(StandinService, UnknownPathsAreNotFound)
{
    // The request is unsigned and still gets 404 and not 403: an unknown path is refused before
    // any signature is looked at. The reason stands at the top of the body, not inside "error".
    const RawReply reply = raw("GET", QStringLiteral("/api/v3/nothing-here"));
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body["reason"], "unknown endpoint /api/v3/nothing-here");
}

TEST_F(StandinService, ConfigurationComesInTheShapeOfItsPathFamily)
{
    useHost(m_base);
    const Json current = request(QStringLiteral("/api/v3/configurations"));
    ASSERT_TRUE(current.contains("data")) << current.dump();
    EXPECT_EQ(current["data"]["status"], "ok");
    EXPECT_EQ(current["data"]["config"]["api_version"], "3");
    EXPECT_TRUE(current["data"]["last_modified"].contains("config"));

    // Switches the client to the older path family, whose replies are nested differently.
    ApiHosts::setApiVersion(QStringLiteral("1"));
    const Json legacy = request(QStringLiteral("/light/dispatch/v2?cmd=const"));
    ASSERT_TRUE(legacy.contains("data")) << legacy.dump();
    // Both families must serve the same configuration; only its place in the reply differs.
    EXPECT_EQ(legacy["data"]["const"]["kv"], current["data"]["config"]);
    EXPECT_TRUE(legacy["data"]["const"].contains("update"));
    EXPECT_FALSE(legacy["data"].contains("config"));
    // The reply's update times reached the fetch markers.
    EXPECT_TRUE(m_client.fetchMarkers().serverTime(QStringLiteral("translation")).has_value());
}

// The share page draws its QR code from the configured referral link: every app identity
// the stand-in serves, in either brand look, gets one.
TEST_F(StandinService, EveryAppIdentityIsConfiguredWithAReferralLink)
{
    useHost(m_base);
    for (const char* app : {"brello", "brello-beta", "velmor", "zorvane"}) {
        SCOPED_TRACE(app);
        // The captured pointer refers to a string literal, so it stays valid after the loop has
        // moved on.
        m_client.context().identity = [app] {
            return ApiClient::Identity{QString::fromLatin1(app), QStringLiteral("1.2.3"), QStringLiteral("device-1"),
                                       QStringLiteral("official")};
        };
        const Json reply = request(QStringLiteral("/api/v3/configurations"));
        ASSERT_TRUE(reply.contains("data")) << reply.dump();
        // A missing link gives null, so the ASSERT below reports the configuration instead of an
        // exception ending the test.
        const Json link = reply["data"]["config"].value("referral_link", Json());
        ASSERT_TRUE(link.is_string()) << reply["data"]["config"].dump();
        // Strict parsing rejects a malformed link that the tolerant mode would repair.
        const QUrl url(QString::fromStdString(link.get<std::string>()), QUrl::StrictMode);
        EXPECT_TRUE(url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty())
            << link.get<std::string>();
        const auto requests = received(m_port);
        ASSERT_FALSE(requests.empty());
        // The port keeps the requests of earlier rounds, so the one just sent is the last.
        const auto& sent = requests.back();
        // The closing quote is part of the search, so "brello" does not match a request from
        // "brello-beta".
        EXPECT_NE(sent.body.find(std::string("\"app\":\"") + app + "\""), std::string::npos) << sent.body;
    }
}

TEST_F(StandinService, ScenariosBelongToTheirPort)
{
    Scenario slow;
    slow.latency = 600ms;
    const int slowPort = m_harness.listen(slow);
    const QString slowBase = m_harness.baseUrl(slowPort);

    const auto timedPing = [this](const QString& host) {
        QElapsedTimer elapsed;
        elapsed.start();
        const Json data = runTask(m_client.ping(5s, host), 10s);
        EXPECT_EQ(data["mark"], m_harness.service().mark());
        return elapsed.elapsed();
    };
    // The latency holds on its own port only; the others answer faster than it.
    const qint64 slowTook = timedPing(slowBase);
    // 50 ms below the set latency, to leave room for coarse timers.
    EXPECT_GE(slowTook, 550);
    // Compared with the slow ping just measured, not with a fixed limit, so a slow machine does
    // not fail the test.
    EXPECT_LT(timedPing(m_base), slowTook);
    // A default scenario takes the latency away while the port stays open.
    m_harness.service().setScenario(slowPort, Scenario{});
    EXPECT_LT(timedPing(slowBase), slowTook);

    // A stopped listener refuses.
    m_harness.service().stop(slowPort);
    try {
        (void)runTask(m_client.ping(5s, slowBase), 10s);
        ADD_FAILURE() << "a stopped port answered";
    } catch (const ApiException& error) {
        // The failed connection comes back as an ApiException with an error_code, the same type a
        // refused probe gives.
        EXPECT_EQ(error.error().value()["error_code"], "7400");
    }
}

TEST_F(StandinService, AListenerStoppedRightAfterItStartedRefuses)
{
    // Repeated because the outcome depends on how far the listener has got when stop is called.
    for (int round = 0; round < 20; ++round) {
        const int port = m_harness.listen();
        m_harness.service().stop(port);
        const std::vector<int> open = m_harness.service().ports();
        EXPECT_EQ(std::count(open.begin(), open.end(), port), 0);
    }
    // Only the fixture's own port may be left after the rounds.
    EXPECT_EQ(m_harness.service().ports(), std::vector<int>{m_port});
}

// The pay site and the loopback web site run servers of their own: stopped at once, each
// ends and gives its thread back.
TEST_F(StandinService, ASiteStoppedRightAfterItStartedEnds)
{
    // Declared outside the loop, so it outlives every store built on it.
    standins::AccountEndpoints accounts(Json::object());
    for (int round = 0; round < 50; ++round) {
        standins::LoopbackSite site;
        ASSERT_GT(site.listen(), 0);
        site.stop();
        // No stop call here: the store goes out of scope at once, and its destructor has to end
        // its server.
        const standins::StoreEndpoints store(Json::object(), accounts);
    }
}

TEST_F(StandinService, RunsAsAChildProcess)
{
    // Port 0 lets the system choose a free port, so the tests use the URLs the child reports.
    const test::ServiceProcess child(
        {QStringLiteral("--listen"), QStringLiteral("0"), QStringLiteral("--listen"), QStringLiteral("0")});
    ASSERT_EQ(child.urls().size(), 2);
    for (const QString& url : child.urls()) {
        const Json data = runTask(m_client.ping(5s, url), 10s);
        EXPECT_EQ(data["mark"], "velmor-standin");
    }
}

// SIGTERM ends the program at once, also when its steady clock stands still (as under a
// faked clock): the signal reaches its event loop without a timer.
TEST_F(StandinService, AChildProcessEndsOnSigtermWhileItsClockStandsStill)
{
    for (const bool frozen : {false, true}) {
        SCOPED_TRACE(frozen ? "frozen clock" : "running clock");
        // Declared before the child, so the directory is removed only after the process object is
        // gone.
        QTemporaryDir certificates;
        ASSERT_TRUE(certificates.isValid());
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Goes into the child's environment only; the clock of the test itself keeps running.
        if (frozen)
            environment.insert(QStringLiteral("LD_PRELOAD"), QString::fromUtf8(velmor::test::paths::frozenClockLibrary()));
        child.setProcessEnvironment(environment);
        // Passes the child's error output through to the test's own, while its standard output
        // stays readable for the line with the URLs.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QString::fromUtf8(velmor::test::paths::serviceProgram()),
                    {QStringLiteral("--listen"), QStringLiteral("0"), QStringLiteral("--tls-dir"), certificates.path()});
        ASSERT_TRUE(child.waitForStarted(10000));
        // Data can arrive in pieces, so this waits for a whole line. If the child ends early the
        // loop ends too, and the check below fails on what was read.
        while (!child.canReadLine() && child.state() == QProcess::Running)
            child.waitForReadyRead(10000);
        const QByteArray ready = child.readLine();
        ASSERT_TRUE(ready.contains("\"urls\"")) << ready.toStdString();
        child.terminate(); // SIGTERM
        EXPECT_TRUE(child.waitForFinished(10000)) << "it went on running";
        // A process killed by the signal's default action would count as crashed, so a normal exit
        // with code 0 shows that the program handled SIGTERM and left on its own.
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
        // The checks above are EXPECTs so that this is reached: a child that ignored the signal
        // must not outlive its round.
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(5000);
        }
    }
}

TEST_F(StandinService, AChildProcessTakesItsScenarioFromTheCommandLine)
{
    // The child has its own service, which setScenario on m_harness does not reach, so the single
    // 503 is ordered by argument.
    const test::ServiceProcess child({QStringLiteral("--listen"), QStringLiteral("0"), QStringLiteral("--unavailable"),
                                      QStringLiteral("1")});
    useHost(child.urls().front());
    // The first request gets 503, the retry half a second later succeeds.
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_TRUE(request(QStringLiteral("/api/v3/ping")).contains("data"));
    EXPECT_GE(elapsed.elapsed(), 500);
}

TEST_F(StandinService, WithItsOutboxAChildListsTheCodesItSent)
{
    // Not served unless asked for.
    EXPECT_EQ(raw("GET", QStringLiteral("/standin/outbox")).status, 404);

    const test::ServiceProcess child(
        {QStringLiteral("--listen"), QStringLiteral("0"), QStringLiteral("--outbox")});
    useHost(child.urls().front());
    RequestOptions options;
    options.body = Json{{"name", "walker@example.com"}, {"type", "email"}, {"resend", false}};
    const Json sent = request(QStringLiteral("/api/v3/send_verification/signup"), options);
    ASSERT_EQ(sent["data"]["status"], "ok") << sent.dump();

    // Sent raw and without a signature; the outbox answers all the same.
    const RawReply outbox = runTask(
        rawExchange("GET", QUrl(child.urls().front() + QStringLiteral("/standin/outbox")), std::nullopt), 10s);
    EXPECT_EQ(outbox.status, 200);
    ASSERT_TRUE(outbox.body.contains("codes")) << outbox.body.dump();
    // The child has just been started, so the one code requested above is the only entry.
    ASSERT_EQ(outbox.body["codes"].size(), 1u);
    const Json& code = outbox.body["codes"][0];
    EXPECT_EQ(code["contact"], "walker@example.com");
    // The purpose matches the last part of the request's path, not a field of its body.
    EXPECT_EQ(code["purpose"], "signup");
    EXPECT_EQ(code["code"].get<std::string>().size(), 6u);
}

} // namespace
} // namespace velmor::app
