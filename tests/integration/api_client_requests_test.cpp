// Requests that reach the stand-in service: what travels on the wire, the envelope of
// every kind of answer, retries after 503, charsets and long bodies.
#include "integration_fixture.h"

#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/transport/http_body.h"

#include <QCoreApplication>
#include <QThread>
#include <QUrlQuery>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;
using standins::FixedReply;
using standins::Scenario;
using standins::SignatureVerdict;

// Sends requests through ApiClient to an HTTP service in the same process and checks both ends:
// the envelope the caller gets and the requests the service recorded. A test usually opens a port
// with hostWith, which also makes it the current host, waits for the answer in request, and then
// reads received for that port. A scenario set on the port decides the answer: a fixed reply, a
// number of 503s or an oversized body. keysOf lists keys in the map's own iteration order, so
// comparing its result checks the order of the fields on the wire as well as their presence.
std::vector<std::string> keysOf(const Json& map)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.items())
        keys.push_back(key);
    return keys;
}

class ApiClientRequests : public StandinTest {};

TEST_F(ApiClientRequests, APostCarriesTheBodyInItsOrderWithCommonFieldsAndSignature)
{
    const int port = hostWith();
    RequestOptions options;
    // The body brings its own "app" to collide with the common field of that name, and its keys
    // are deliberately out of alphabetical order, so a sorting map on the way would show up in the
    // checks below.
    options.body = Json::parse(R"({"b":"x","app":"mine","a":{"z":1,"y":2}})");
    // The path has no leading slash here; the service must still see "/api/v3/ping".
    const Json envelope = request(QStringLiteral("api/v3/ping"), options);

    ASSERT_TRUE(envelope.contains("data")) << envelope.dump();
    EXPECT_EQ(envelope["data"]["mark"], m_harness.service().mark());
    const auto requests = received(port);
    // An ASSERT, not an EXPECT, because the lines below index requests[0].
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/v3/ping");
    EXPECT_EQ(requests[0].signature, SignatureVerdict::Valid);
    const auto contentType = requests[0].headers.find("Content-Type");
    ASSERT_NE(contentType, requests[0].headers.end());
    EXPECT_EQ(contentType->second, "application/json; charset=utf-8");
    const Json sent = Json::parse(requests[0].body);
    // "app" keeps the caller's second place although its value is replaced by the identity's; the
    // common fields the caller did not give are appended after "a", and timestamp and sign come
    // last.
    EXPECT_EQ(keysOf(sent), (std::vector<std::string>{"b", "app", "a", "version", "lang", "platform", "device",
                                                      "channel", "timestamp", "sign"}));
    EXPECT_EQ(sent["app"], "brello");
    EXPECT_EQ(sent["platform"], "macos");
    EXPECT_EQ(sent["lang"], "en");
    // Nested objects keep the caller's order too: "z" stays before "y".
    EXPECT_EQ(keysOf(sent["a"]), (std::vector<std::string>{"z", "y"}));
    // The caller's map is not changed.
    EXPECT_EQ(options.body->dump(), R"({"b":"x","app":"mine","a":{"z":1,"y":2}})");
}

TEST_F(ApiClientRequests, InstallParameterFieldsFollowTheCommonFields)
{
    const int port = hostWith();
    // The configuration value names "ref" but not "other", so of the two install parameters below
    // only "ref" may reach the wire.
    m_client.context().remoteConfigValue = [](const QString& key) {
        return key == QLatin1String("req_append_clipboard_data") ? std::optional<QString>(QStringLiteral("ref|none"))
                                                                 : std::nullopt;
    };
    m_client.context().installParams = [] { return Json{{"ref", "friend-7"}, {"other", "x"}}; };
    RequestOptions options;
    options.lang = QStringLiteral("zh_hans");
    const Json envelope = request(QStringLiteral("/api/v3/translations"), options);
    ASSERT_TRUE(envelope.contains("data")) << envelope.dump();
    // The Chinese text shows that the language set in the options, not the usual "en", reached the
    // service and chose the translations.
    EXPECT_EQ(envelope["data"]["error_9500"], "出现问题，请重试。");
    const Json sent = Json::parse(received(port).at(0).body);
    // No body was given, so the fields start with the common ones. "ref" has to come before the
    // timestamp and the signature, which close the list.
    EXPECT_EQ(keysOf(sent), (std::vector<std::string>{"app", "version", "lang", "platform", "device", "channel", "ref",
                                                      "timestamp", "sign"}));
    EXPECT_EQ(sent["ref"], "friend-7");
    EXPECT_EQ(sent["lang"], "zh_hans");
}

TEST_F(ApiClientRequests, APostWithNothingToSendHasNoBodyAndTheServiceRefusesIt)
{
    const int port = hostWith();
    RequestOptions options;
    // Both switches have to be off for the body to be empty: common fields or a signature alone
    // would already put something into it.
    options.commonFields = false;
    options.sign = false;
    const Json envelope = request(QStringLiteral("/api/v3/ping"), options);
    const auto requests = received(port);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].body.empty());
    EXPECT_EQ(requests[0].headers.count("Content-Type"), 0u);
    // The service's own error reaches the caller unchanged, with the raw reply beside it.
    EXPECT_EQ(envelope["error"]["reason"], "sign_missing") << envelope.dump();
    EXPECT_EQ(envelope["error"]["code"], 403);
    EXPECT_EQ(envelope["rawResponse"]["status"], 403);
}

TEST_F(ApiClientRequests, AGetSendsEveryFieldAsOneFieldAndIsSigned)
{
    const int port = hostWith();
    // The version "get" makes the client send its API requests by GET, with the fields in the
    // query. The fixture resets ApiHosts, so the setting does not leak into other tests.
    ApiHosts::setApiVersion(QStringLiteral("get"));
    RequestOptions options;
    // The note holds characters with a meaning in a URL. Left unescaped, "a&admin=1?x#y" would
    // split into note=a, a second field admin=1?x and a fragment y.
    options.body = Json{{"note", "a&admin=1?x#y"}, {"lang_hint", "\u4e2d"}};
    const Json envelope = request(QStringLiteral("/api/v3/translations"), options);
    ASSERT_TRUE(envelope.contains("data")) << envelope.dump();

    const auto requests = received(port);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].signature, SignatureVerdict::Valid);
    // The recorded target is only path and query, so a dummy scheme and host are put in front to
    // let QUrl split it.
    const QUrlQuery query(QUrl(QStringLiteral("https://h") + QString::fromStdString(requests[0].target)).query());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("note"), QUrl::FullyDecoded), QStringLiteral("a&admin=1?x#y"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("lang_hint"), QUrl::FullyDecoded), QStringLiteral("\u4e2d"));
    // Would be true if the "&" inside the note had been sent as a separator.
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("admin")));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("app")), QStringLiteral("brello"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("platform")), QStringLiteral("macos"));
    const QString target = QString::fromStdString(requests[0].target);
    // The caller's fields come first in the query, directly after the path, and the timestamp
    // follows the common fields, as in a POST body.
    EXPECT_TRUE(target.startsWith(QLatin1String("/api/v3/translations?note=")));
    EXPECT_LT(target.indexOf(QLatin1String("&channel=")), target.indexOf(QLatin1String("&timestamp=")));
}

TEST_F(ApiClientRequests, PingSpeaksTheKindOfTheHostItChecks)
{
    const int port = m_harness.listen();
    const QString host = m_harness.baseUrl(port);
    // The host being probed need not be current or even known.
    ApiHosts::setCurrent(QStringLiteral("tcp://127.0.0.1:1"));
    // One API version and the method and path a probe must use for it.
    struct Case {
        QString version;
        const char* method;
        const char* path;
    };
    const Case cases[] = {
        {QStringLiteral("3"), "POST", "/api/v3/ping"},
        {QStringLiteral("get"), "GET", "/api/v3/ping"},
        {QStringLiteral("1"), "GET", "/light/link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version.toStdString());
        // The three cases share one port, so the log is emptied first; otherwise the second round
        // would find two requests and the size check would fail.
        m_harness.service().clearRequests();
        ApiHosts::setApiVersion(c.version);
        // The host is passed explicitly, since the current one points elsewhere. The probe's own 5
        // s limit is shorter than the 10 s bound of runTask, so a hanging probe ends by its own
        // time-out first.
        const Json data = runTask(m_client.ping(5s, host), 10s);
        EXPECT_EQ(data["mark"], m_harness.service().mark());
        EXPECT_EQ(data["ip"], "127.0.0.1");
        const auto requests = received(port);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, c.method);
        EXPECT_EQ(requests[0].path, c.path);
        EXPECT_EQ(requests[0].signature, SignatureVerdict::Valid);
        // Only a POST has a body to parse; for the GET cases the signature verdict above has to
        // do.
        if (requests[0].method == "POST") {
            // No common fields on a probe: just the signature.
            EXPECT_EQ(keysOf(Json::parse(requests[0].body)), (std::vector<std::string>{"timestamp", "sign"}));
        }
    }
}

TEST_F(ApiClientRequests, PingTurnsAFailedAnswerIntoAnApiException)
{
    const int port = m_harness.listen();
    const QString host = m_harness.baseUrl(port);
    // A reply and what the exception made from it must say. An empty reason would stand for an
    // exception without one.
    struct Case {
        FixedReply reply;
        const char* message;
        std::optional<const char*> reason;
    };
    // A 200 can be a failure too, when "ok" says "fail". The message comes from "message" if there
    // is one and otherwise falls back to the reason: the first case gives "banned region" twice,
    // the second "m" and "r". The third case takes both from the nested error object of a 403.
    const Case cases[] = {
        {{200, R"({"ok":"fail","reason":"banned region"})"}, "banned region", "banned region"},
        {{200, R"({"ok":"fail","reason":"r","message":"m"})"}, "m", "r"},
        {{403, R"({"error":{"message":"no entry","reason":"blocked"}})"}, "no entry", "blocked"},
    };
    for (const Case& c : cases) {
        Scenario scenario;
        scenario.fixedReply = c.reply;
        // Replaces the scenario of a port that is already listening, so one listener serves all
        // the cases.
        m_harness.service().setScenario(port, scenario);
        try {
            (void)runTask(m_client.ping(5s, host), 10s);
            // Reached only when ping returns normally, which would mean that a failed answer was
            // taken for a good one.
            ADD_FAILURE() << "accepted " << c.reply.body;
        } catch (const ApiException& error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(c.message)) << c.reply.body;
            EXPECT_EQ(error.reason(), c.reason ? std::optional<QString>(QString::fromUtf8(*c.reason)) : std::nullopt);
        }
    }
}

TEST_F(ApiClientRequests, EveryShapeOfAnswerGivesItsEnvelope)
{
    const int port = hostWith();
    struct Case {
        FixedReply reply;
        const char* envelope; // without "rawResponse"
    };
    // An object without "data" or "error" is wrapped in "data", while one that has "data" is
    // passed on with its other keys. An empty 200 counts as an empty object. Anything not starting
    // with "{" becomes a string, so an array and even an object after one space stay text. An
    // error status gives code, reason and message; the reason is taken from the body if it has
    // one, else from the status phrase.
    const Case cases[] = {
        {{200, R"({"status":"ok"})"}, R"({"data":{"status":"ok"}})"},
        {{200, R"({"data":{"n":1},"page":2})"}, R"({"data":{"n":1},"page":2})"},
        {{200, ""}, R"({"data":{}})"},
        {{200, "[1,2]"}, R"({"data":"[1,2]"})"},
        {{200, R"( {"a":1})"}, R"({"data":" {\"a\":1}"})"},
        {{200, "<html>hi</html>", "text/html"}, R"({"data":"<html>hi</html>"})"},
        {{200, R"({"error":{"reason":"invalid token"}})"}, R"({"error":{"reason":"invalid token"}})"},
        {{500, ""}, R"({"error":{"code":500,"reason":"Internal Server Error","message":"error_503"}})"},
        {{404, R"({"reason":"no such node"})"}, R"({"error":{"code":404,"reason":"no such node","message":"error_503"}})"},
    };
    for (const Case& c : cases) {
        Scenario scenario;
        scenario.fixedReply = c.reply;
        m_harness.service().setScenario(port, scenario);
        Json envelope = request(QStringLiteral("/api/v3/ping"));
        SCOPED_TRACE(c.reply.body);
        const bool failed = envelope.contains("error");
        // The raw reply comes with errors only; a good envelope must not carry it. An "error"
        // object inside a 200 counts as an error here.
        EXPECT_EQ(failed, envelope.contains("rawResponse"));
        if (failed) {
            EXPECT_EQ(envelope["rawResponse"]["status"], c.reply.status);
        }
        // Taken out so that the rest can be compared as a whole. Erasing a key that is absent does
        // nothing, so this also holds for good envelopes.
        envelope.erase("rawResponse");
        EXPECT_EQ(envelope, Json::parse(c.envelope));
    }
}

TEST_F(ApiClientRequests, A503IsTriedFourTimesWithGrowingPauses)
{
    Scenario scenario;
    // Three refusals and then a normal answer, so the fourth attempt, the last one the client
    // makes, succeeds.
    scenario.unavailableCount = 3;
    const int port = hostWith(scenario);
    const Json envelope = request(QStringLiteral("/api/v3/ping"));
    ASSERT_TRUE(envelope.contains("data")) << envelope.dump();

    const auto requests = received(port);
    // Also guards the loop: four requests make three gaps, as many as expected has entries.
    ASSERT_EQ(requests.size(), 4u);
    // Each pause is one and a half times the one before: 500, 750, 1125.
    const std::chrono::milliseconds expected[] = {500ms, 750ms, 1125ms};
    for (std::size_t i = 1; i < requests.size(); ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(requests[i].arrival - requests[i - 1].arrival);
        // The gap is measured between arrivals at the service, so it holds the pause and the time
        // of the exchange. The first retry may therefore come from 500 ms up to, but not
        // including, 900 ms after the first request.
        EXPECT_GE(gap, expected[i - 1]) << "retry " << i;
        EXPECT_LT(gap, expected[i - 1] + 400ms) << "retry " << i;
        // The same body, timestamp and signature every time.
        EXPECT_EQ(requests[i].body, requests[0].body);
    }
}

TEST_F(ApiClientRequests, A503ThatDoesNotGoAwayEndsAsItsErrorEnvelope)
{
    Scenario scenario;
    // More refusals than the client has attempts, so the last attempt gets a 503 as well and that
    // answer becomes the envelope.
    scenario.unavailableCount = 10;
    const int port = hostWith(scenario);
    const Json envelope = request(QStringLiteral("/api/v3/ping"));
    EXPECT_EQ(envelope["error"]["code"], 503) << envelope.dump();
    EXPECT_EQ(envelope["error"]["reason"], "Service Unavailable");
    EXPECT_EQ(received(port).size(), 4u);
}

TEST_F(ApiClientRequests, TheTimeOutCoversTheRetries)
{
    Scenario scenario;
    scenario.unavailableCount = 10;
    const int port = hostWith(scenario);
    RequestOptions options;
    options.timeout = 1000ms;
    QElapsedTimer elapsed;
    elapsed.start();
    const Json envelope = request(QStringLiteral("/api/v3/ping"), options);
    // The time-out ends the request with an error_code of its own, not with the 503 of the last
    // answer.
    EXPECT_EQ(errorCode(envelope), "9408");
    // Ten refusals with their pauses would take far longer than the time-out.
    EXPECT_LT(elapsed.elapsed(), 6000);
    // 0 ms, 500 ms and 1250 ms would be the attempts; the third lies past the limit.
    EXPECT_EQ(received(port).size(), 2u);
}

TEST_F(ApiClientRequests, BodiesAreReadByTheCharsetTheyName)
{
    const int port = hostWith();
    // The bytes are written as ordinary literals between raw ones, because a raw string does not
    // interpret \x. The separate pieces also keep an escape from running on into the characters
    // after it.
    const std::string utf8Body = R"({"t":"caf)" "\xc3\xa9" R"( )" "\xe4\xb8\xad" R"("})";
    struct Case {
        Scenario scenario;
        QString expected;
    };
    Scenario namedUtf8;
    namedUtf8.fixedReply = FixedReply{200, utf8Body, "application/json; charset=utf-8"};
    Scenario unnamed;
    unnamed.fixedReply = FixedReply{200, utf8Body, "application/json"};
    Scenario latin1;
    latin1.fixedReply = FixedReply{200, R"({"t":"caf)" "\xc3\xa9" R"("})", "application/json"};
    // The text is given in UTF-8, but the expected "é" needs the single byte e9 on the wire: c3 a9
    // read as ISO-8859-1 would give two characters.
    latin1.latin1Body = true;
    latin1.contentType = "application/json; charset=ISO-8859-1";
    const Case cases[] = {
        {namedUtf8, QStringLiteral("caf\u00e9 \u4e2d")},
        // No charset named: ISO-8859-1, byte by byte.
        {unnamed, QString::fromLatin1("caf\xc3\xa9 \xe4\xb8\xad")},
        {latin1, QStringLiteral("caf\u00e9")},
    };
    for (const Case& c : cases) {
        m_harness.service().setScenario(port, c.scenario);
        const Json envelope = request(QStringLiteral("/api/v3/ping"));
        ASSERT_TRUE(envelope.contains("data")) << envelope.dump();
        EXPECT_EQ(toQString(envelope["data"]["t"].get<std::string>()), c.expected);
    }
}

TEST_F(ApiClientRequests, ALongBodyIsDecodedOnAWorker)
{
    Scenario scenario;
    scenario.fault = Scenario::Fault::Oversized;
    hostWith(scenario);
    // The counter keeps running from test to test, so only its growth says something: exactly one
    // worker decode for this one request.
    const std::uint64_t before = backgroundDecodeCount();
    const Json envelope = request(QStringLiteral("/api/v3/ping"));
    ASSERT_TRUE(envelope.contains("data"));
    EXPECT_EQ(envelope["data"]["status"], "ok");
    EXPECT_GT(envelope["data"]["blob"].get<std::string>().size(), 1'000'000u);
    EXPECT_EQ(backgroundDecodeCount(), before + 1);
}

// A caller's reader of the answer's object takes the generic reader's place, by POST and
// by GET, and runs on the worker for a long body.
TEST_F(ApiClientRequests, ACallersObjectReaderReadsTheAnswerInThePlaceOfTheGenericOne)
{
    // What the reader saw, shared between the test and the reader, which may run on another
    // thread. The test looks at it only after request has returned.
    struct Seen {
        std::vector<std::string> texts;
        bool offTheMainThread = false;
    };
    // Builds a reader that holds a share of seen, so the record stays alive as long as the client
    // keeps the reader. It parses as usual and adds a mark that the generic reader would not set.
    const auto readerFor = [](std::shared_ptr<Seen> seen) {
        return [seen](std::string_view text) {
            // Copied, because the view need not outlive the call.
            seen->texts.emplace_back(text);
            seen->offTheMainThread = QThread::currentThread() != QCoreApplication::instance()->thread();
            BoundedJsonParse parsed = parseBoundedJson(text);
            // A failed parse has no value to mark and is returned as it is.
            if (parsed.ok())
                (*parsed.value)["data"]["read"] = true;
            return parsed;
        };
    };
    const std::string reply = R"({"data": {"status": "ok", "list": [1, 2]}})";
    for (const char* protocol : {"post", "get"}) {
        SCOPED_TRACE(protocol);
        Scenario scenario;
        scenario.fixedReply = FixedReply{200, reply};
        hostWith(scenario);
        const auto seen = std::make_shared<Seen>();
        RequestOptions options;
        // Chooses the method for this request alone, whatever the API version says.
        options.protocol = QString::fromLatin1(protocol);
        options.objectReader = readerFor(seen);
        const Json envelope = request(QStringLiteral("/api/v3/ping"), std::move(options));
        // The reader must run exactly once and get the whole body unchanged.
        EXPECT_EQ(seen->texts, std::vector<std::string>{reply});
        EXPECT_FALSE(seen->offTheMainThread);
        // The mark shows that the envelope is built from the reader's result and not from a second
        // parse.
        EXPECT_EQ(envelope["data"]["read"], true) << envelope.dump();
        EXPECT_EQ(envelope["data"]["list"], Json::array({1, 2}));
    }

    Scenario oversized;
    oversized.fault = Scenario::Fault::Oversized;
    hostWith(oversized);
    // A fresh record, so that the count and the thread flag speak of the long body only.
    const auto seen = std::make_shared<Seen>();
    RequestOptions options;
    options.objectReader = readerFor(seen);
    const Json envelope = request(QStringLiteral("/api/v3/ping"), std::move(options));
    ASSERT_EQ(seen->texts.size(), 1u);
    EXPECT_TRUE(seen->offTheMainThread);
    EXPECT_EQ(envelope["data"]["read"], true);
}

TEST_F(ApiClientRequests, AMessageTransportHostTakesEveryRequestUnlessItIsAbsolute)
{
    const int port = m_harness.listen();
    useHost(QStringLiteral("tcp://127.0.0.1:%1").arg(test::refusedPort()));
    RequestOptions forcedPost;
    forcedPost.protocol = QStringLiteral("post");
    // Nothing listens on the message host: the transport's connect failure comes back as an
    // envelope, even for a forced POST, and nothing reaches the HTTP service.
    EXPECT_EQ(errorCode(request(QStringLiteral("/api/v3/ping"), forcedPost)), "6001");
    EXPECT_TRUE(received(port).empty());

    RequestOptions absolute;
    // An absolute request goes to the full URL it is given, although the current host is still the
    // message host.
    absolute.absolute = true;
    absolute.host = m_harness.baseUrl(port);
    const Json envelope = request(m_harness.baseUrl(port) + QStringLiteral("/api/v3/ping"), absolute);
    EXPECT_TRUE(envelope.contains("data")) << envelope.dump();
    EXPECT_EQ(received(port).size(), 1u);
}

TEST_F(ApiClientRequests, ThePathIsEncodedAsAWholeUri)
{
    const int port = hostWith();
    const Json envelope = request(QStringLiteral("/api/v3/no such|%41"));
    EXPECT_EQ(envelope["error"]["code"], 404) << envelope.dump();
    // The caller's path is taken as plain text: the space becomes %20, "|" becomes %7C, and the
    // "%" itself becomes %25, so "%41" arrives as "%2541" and not as "A".
    EXPECT_EQ(received(port).at(0).target, "/api/v3/no%20such%7C%2541");
}

TEST_F(ApiClientRequests, AnAbsoluteRequestGoesToItsOwnUrl)
{
    const int port = m_harness.listen();
    // The current host is one that cannot answer, so a request that wrongly went there would fail
    // instead of passing unnoticed.
    useHost(QStringLiteral("https://127.0.0.1:1"));
    RequestOptions options;
    options.absolute = true;
    // Turns off the common fields only; the request is still signed, as the verdict below
    // confirms.
    options.commonFields = false;
    const Json envelope = request(m_harness.baseUrl(port) + QStringLiteral("/api/v3/ping"), options);
    EXPECT_TRUE(envelope.contains("data")) << envelope.dump();
    EXPECT_EQ(received(port).at(0).signature, SignatureVerdict::Valid);
}

} // namespace
} // namespace velmor::app
