// Failed exchanges provoked for real on loopback: each numbered code, its cleaned reason
// and its analytics event; the host check; and that no secret reaches a log or an event.
#include "integration_fixture.h"

#include "app/foundation/telemetry/loggers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;
using standins::Scenario;

// The port is put in as given, with no range check.
QString loopbackUrl(int port)
{
    return QStringLiteral("https://127.0.0.1:%1").arg(port);
}

// Adds nothing to StandinTest. The tests share a pattern: point the app at a host that fails in a
// chosen way, send a request, then check the code and reason in the returned envelope and, in most
// cases, the recorded analytics event. A failure therefore comes back as a value, not as an
// exception. The current host is static state in ApiHosts, so changing it affects the requests
// that follow.
class ApiClientFailures : public StandinTest {};

TEST_F(ApiClientFailures, ARefusedConnectionIs7400)
{
    const QString host = loopbackUrl(test::refusedPort());
    useHost(host);
    const Json envelope = request(QStringLiteral("/api/v3/ping"));
    EXPECT_EQ(errorCode(envelope), "7400");
    // The code takes two forms: "7400" in the envelope and "error_7400" in the event, while the
    // message is a separate text key.
    EXPECT_EQ(envelope["error"]["message"], "error_503_with_code");
    const auto logged = events();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].name, "error_app_api");
    EXPECT_EQ(param(logged[0], "code"), "error_7400");
    EXPECT_EQ(param(logged[0], "url"), "/api/v3/ping");
    EXPECT_EQ(param(logged[0], "host"), host.toStdString());
    EXPECT_EQ(param(logged[0], "type"), "ClientException: ClientException with SocketException");
    // A search that may only match at position 0 is a prefix test. It stops before the port
    // number, which differs from run to run, and shows that the address itself was replaced by
    // HOST.
    EXPECT_EQ(param(logged[0], "reason").rfind("Connection refused, address = HOST, port = ", 0), 0u)
        << param(logged[0], "reason");
}

TEST_F(ApiClientFailures, AConnectThatNeverCompletesIs7408)
{
    const test::BlackholeListener blackhole;
    useHost(loopbackUrl(blackhole.port()));
    // The connect limit must stay well below the request's 10 s. If the request's own limit ran
    // out first, the code would be 9408, as in the next test.
    m_client.context().connectTimeout = 300ms;
    RequestOptions options;
    options.timeout = 10s;
    QElapsedTimer elapsed;
    elapsed.start();
    const Json envelope = request(QStringLiteral("/api/v3/ping"), options);
    EXPECT_EQ(errorCode(envelope), "7408");
    // Well before the request's own 10 s, however loaded the machine.
    EXPECT_LT(elapsed.elapsed(), 8000);
    // Not the request's own time-out: the switch to message hosts stays untouched.
    EXPECT_FALSE(ApiHosts::preferMessageHosts());
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(param(events()[0], "code"), "error_7408");
}

TEST_F(ApiClientFailures, AServiceThatNeverAnswersEndsAtTheTimeOutAndPrefersMessageHostsOnce)
{
    Scenario hang;
    hang.fault = Scenario::Fault::Hang;
    const int port = hostWith(hang);
    const QString host = m_harness.baseUrl(port);
    const QString messageHost = QStringLiteral("tcp://127.0.0.1:9");
    ApiHosts::setWorkingHosts({host, messageHost});
    // Records the message host as having answered a probe before the request times out; the test
    // then expects the current host to move to it.
    ApiHosts::recordProbe({messageHost, 0, 12, ProbeRecord::Status::Answered, QStringLiteral("zorvik")});

    RequestOptions options;
    options.timeout = 700ms;
    QElapsedTimer elapsed;
    elapsed.start();
    const Json first = request(QStringLiteral("/api/v3/ping"), options);
    // The lower bound lies 50 ms under the 700 ms limit, leaving room for a timer that fires a
    // little early. The upper bound only has to show that the hanging service was given up on.
    EXPECT_GE(elapsed.elapsed(), 650);
    EXPECT_LT(elapsed.elapsed(), 6000);
    EXPECT_EQ(errorCode(first), "9408");
    // The 700 ms limit is written out as 0:00:00.700000 here. The event splits the same failure
    // into a type and a reason and drops the duration.
    EXPECT_EQ(reason(first), "TimeoutException after 0:00:00.700000: Future not completed");
    EXPECT_EQ(ApiHosts::currentHost(), messageHost);

    // Later time-outs only give the code.
    ApiHosts::setCurrent(host);
    EXPECT_EQ(errorCode(request(QStringLiteral("/api/v3/ping"), options)), "9408");
    // The first time-out moved the current host to the message host; after it is set back, the
    // second one leaves it alone.
    EXPECT_EQ(ApiHosts::currentHost(), host);
    const auto logged = events();
    // Both time-outs are recorded, although only the first one switched hosts.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(param(logged[0], "type"), "TimeoutException");
    EXPECT_EQ(param(logged[0], "reason"), "Future not completed");
}

TEST_F(ApiClientFailures, AnUntrustedCertificateIs9502UnlessTheCallerAcceptsIt)
{
    const test::UntrustedService untrusted;
    useHost(untrusted.baseUrl());
    const Json envelope = request(QStringLiteral("/api/v3/ping"));
    EXPECT_EQ(errorCode(envelope), "9502");
    // Only the marker is searched for, so the rest of the reason may vary.
    EXPECT_NE(reason(envelope).find("CERTIFICATE_VERIFY_FAILED"), std::string::npos) << reason(envelope);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(param(events()[0], "type"), "HandshakeException");

    // A caller's own certificate rule decides for its GET.
    // The exchange, and so the check, runs on a network thread: the reply is read there, never
    // on the window's thread.
    std::atomic<int> asked{0};
    // Written on a network thread and read on this one, hence atomic like the counter.
    std::atomic<QThread*> askedOn{nullptr};
    GetOptions options;
    options.absolute = true;
    options.host = untrusted.baseUrl();
    options.commonFields = false;
    // The references to locals stay valid because runTask waits for the GET before the test goes
    // on. The rule accepts only a real certificate presented for 127.0.0.1.
    options.certificateCheck = [&asked, &askedOn](const QSslCertificate& certificate, const QString& host, int) {
        ++asked;
        askedOn = QThread::currentThread();
        return !certificate.isNull() && host == QLatin1String("127.0.0.1");
    };
    const Json accepted = runTask(m_client.get(untrusted.baseUrl() + QStringLiteral("/api/v3/ping"), options), 10s);
    EXPECT_TRUE(accepted.contains("data")) << accepted.dump();
    // At least one call is required, not exactly one, since the check may be asked more than once
    // for an exchange.
    EXPECT_GE(asked.load(), 1);
    EXPECT_NE(askedOn.load(), QThread::currentThread());
}

TEST_F(ApiClientFailures, AResetOrAGarbledReplyIsReportedAsSuch)
{
    struct Case {
        Scenario::Fault fault;
        const char* code;
        const char* type;
    };
    const Case cases[] = {
        {Scenario::Fault::Reset, "7400", "ClientException"},
        {Scenario::Fault::Garbage, "9500", "FormatException"},
    };
    for (const Case& c : cases) {
        Scenario scenario;
        scenario.fault = c.fault;
        hostWith(scenario);
        // Drops the events of the previous case, so the count of one below belongs to this case
        // alone.
        m_backend->clear();
        const Json envelope = request(QStringLiteral("/api/v3/ping"));
        EXPECT_EQ(errorCode(envelope), c.code) << envelope.dump();
        const auto logged = events();
        ASSERT_EQ(logged.size(), 1u);
        // A prefix match, so a longer type such as "ClientException: ..." passes too.
        EXPECT_EQ(param(logged[0], "type").rfind(c.type, 0), 0u) << param(logged[0], "type");
    }
}

TEST_F(ApiClientFailures, AnUnparsableUrlSendsNothing)
{
    // 99999999 is above 65535, the highest port, so the URL is refused before a connection is
    // tried.
    useHost(QStringLiteral("https://127.0.0.1:99999999"));
    const Json envelope = request(QStringLiteral("/api/v3/ping"));
    // Here the envelope's code itself has the "error_" prefix and equals the message, and no event
    // is recorded, unlike the failures of requests that got further.
    EXPECT_EQ(errorCode(envelope), "error_9500");
    EXPECT_EQ(envelope["error"]["message"], "error_9500");
    EXPECT_EQ(reason(envelope).rfind("FormatException: ", 0), 0u) << reason(envelope);
    EXPECT_EQ(envelope["error"]["raw"], envelope["error"]["reason"]);
    EXPECT_TRUE(events().empty());
}

// No host is set, so the bare path is the whole URI and is quoted in the reason. This failure has
// the plain code and does record an event.
TEST_F(ApiClientFailures, WithoutAHostTheRequestFailsAs9500)
{
    const Json envelope = request(QStringLiteral("/api/v3/ping"));
    EXPECT_EQ(errorCode(envelope), "9500");
    EXPECT_EQ(reason(envelope), "Invalid argument(s): No host specified in URI /api/v3/ping");
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(param(events()[0], "type"), "ArgumentError");
}

TEST_F(ApiClientFailures, AReplyForAHostThatFailoverReplacedIsHostChanged)
{
    Scenario slow;
    slow.latency = 400ms;
    const int port = hostWith(slow);
    const QString host = m_harness.baseUrl(port);
    // Fires at 100 ms, while the service holds its reply back for 400 ms, so the list of hosts
    // changes with the request still under way.
    QTimer::singleShot(100, [] { ApiHosts::setWorkingHosts({QStringLiteral("https://127.0.0.2:1")}); });
    const Json changed = request(QStringLiteral("/api/v3/ping"));
    EXPECT_EQ(errorCode(changed), "9500");
    EXPECT_EQ(reason(changed), "Exception: Host changed");
    // The event's reason lacks the "Exception: " prefix that the envelope's reason keeps.
    EXPECT_EQ(param(events().at(0), "reason"), "Host changed");

    // The administrator's own host is kept even when it is not in the list.
    m_client.context().overrideHost = [host] { return std::optional<QString>(host); };
    EXPECT_TRUE(request(QStringLiteral("/api/v3/ping")).contains("data"));
}

TEST_F(ApiClientFailures, AProxyRuleIsHonoured)
{
    // The service is up and reachable, so the first failure below can only come from the proxy,
    // whose port refuses connections.
    const int port = m_harness.listen();
    const int deadProxy = test::refusedPort();
    GetOptions options;
    options.absolute = true;
    options.host = m_harness.baseUrl(port);
    options.commonFields = false;
    options.proxyRule = [deadProxy](const QUrl&) { return QStringLiteral("PROXY 127.0.0.1:%1").arg(deadProxy); };
    const Json viaProxy = runTask(m_client.get(m_harness.baseUrl(port) + QStringLiteral("/api/v3/ping"), options), 10s);
    EXPECT_EQ(errorCode(viaProxy), "7400") << viaProxy.dump();
    // Shows that the client did not fall back to a direct connection when the proxy refused it.
    EXPECT_TRUE(received(port).empty());

    // Only the rule changes, so the success that follows is due to DIRECT.
    options.proxyRule = [](const QUrl&) { return QStringLiteral("DIRECT"); };
    const Json direct = runTask(m_client.get(m_harness.baseUrl(port) + QStringLiteral("/api/v3/ping"), options), 10s);
    EXPECT_TRUE(direct.contains("data")) << direct.dump();
}

TEST_F(ApiClientFailures, NoSecretReachesTheLogOrAnEvent)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    resetLoggingForTesting();
    setLogFolder(folder.path());
    createLoggers();

    RequestOptions options;
    // Two recognisable values travel in the body of three requests: one that succeeds, one refused
    // at connect and one whose URL does not parse.
    options.body = Json{{"token", "TOKEN-4711"}, {"password", "hunter2"}};
    hostWith();
    ASSERT_TRUE(request(QStringLiteral("/api/v3/ping"), options).contains("data"));
    ApiHosts::setApiVersion(QStringLiteral("get"));
    useHost(loopbackUrl(test::refusedPort()));
    const Json refused = request(QStringLiteral("/api/v3/ping"), options);
    EXPECT_EQ(errorCode(refused), "7400");
    useHost(QStringLiteral("https://127.0.0.1:99999999"));
    const Json unparsable = request(QStringLiteral("/api/v3/ping"), options);
    EXPECT_EQ(errorCode(unparsable), "error_9500");
    // Written after the last request; finding it proves that the log was in use and can be read
    // back.
    logProduction(QStringLiteral("end of run"));

    QFile log(folder.filePath(QStringLiteral("logs.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray written = log.readAll();
    EXPECT_TRUE(written.contains("end of run"));
    for (const char* secret : {"TOKEN-4711", "hunter2"}) {
        EXPECT_FALSE(written.contains(secret)) << secret;
        // The envelopes are searched as well, since their reason and raw texts are built from the
        // failure.
        EXPECT_EQ(unparsable.dump().find(secret), std::string::npos) << secret;
        EXPECT_EQ(refused.dump().find(secret), std::string::npos) << secret;
        for (const auto& event : events()) {
            for (const auto& [key, value] : event.parameters) {
                // Event parameters are variants, and only those holding a string can carry a
                // secret.
                if (std::holds_alternative<std::string>(value)) {
                    EXPECT_EQ(std::get<std::string>(value).find(secret), std::string::npos) << secret;
                }
            }
        }
    }
    // Lets go of the log folder before the temporary directory is deleted at the end of the scope.
    resetLoggingForTesting();
}

} // namespace
} // namespace velmor::app
