// TLS sessions kept between the HTTP client's exchanges, against stand-in hosts on loopback:
// which exchanges leave a session behind, which resume one, and when none may be resumed.
#include "app/foundation/transport/probe_exchange.h"
#include "app/foundation/transport/tls_trust.h"
#include "app/foundation/transport/transport_error.h"
#include "tests/support/run_task.h"
#include "tests/support/service/standin_harness.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace velmor::app {
namespace {
namespace probe_sessions {

using namespace std::chrono_literals;

OutgoingRequest pingOf(const QString& base)
{
    OutgoingRequest request;
    request.method = "GET";
    request.url = QUrl(base + QStringLiteral("/api/v3/ping"));
    return request;
}

// One exchange on this thread, started at once; with acceptAnyCertificate a certificate
// that did not verify is taken.
class Exchange {
public:
    explicit Exchange(const QString& base, bool acceptAnyCertificate = false)
    {
        if (acceptAnyCertificate)
            m_exchange.setCertificateCheck([](const QSslCertificate&, const QString&, int) { return true; });
        QObject::connect(&m_exchange, &ProbeExchange::connected, [this] { m_connected = true; });
        QObject::connect(&m_exchange, &ProbeExchange::finished, [this] { m_finished = true; });
        m_exchange.start(pingOf(base), kMaxHttpBodyBytes, ProbeExchange::sharedContext());
    }

    [[nodiscard]] bool connected() { return processEventsUntil([this] { return m_connected || m_finished; }, 10s) && m_connected; }
    [[nodiscard]] bool finished() { return processEventsUntil([this] { return m_finished; }, 10s); }
    // Runs it to its end; whether a reply came.
    [[nodiscard]] bool answered() { return finished() && m_exchange.reply().has_value(); }
    [[nodiscard]] bool resumed() const { return m_exchange.resumedSession(); }
    [[nodiscard]] std::string failure() const { return m_exchange.failure() ? m_exchange.failure()->what() : std::string(); }
    void abort() { m_exchange.abort(); }

private:
    ProbeExchange m_exchange;
    bool m_connected = false;
    bool m_finished = false;
};

TEST(ProbeSessions, AHostMetBeforeResumesItsSessionAtItsOwnAddressOnly)
{
    test::StandinHarness harness;
    const QString first = harness.baseUrl(harness.listen());
    const QString second = harness.baseUrl(harness.listen());

    Exchange full(first);
    ASSERT_TRUE(full.answered()) << full.failure();
    EXPECT_FALSE(full.resumed());
    // Each resumed exchange leaves the host's next session behind.
    for (int i = 0; i < 2; ++i) {
        Exchange again(first);
        ASSERT_TRUE(again.answered()) << again.failure();
        EXPECT_TRUE(again.resumed()) << "exchange " << i + 2;
    }
    // The same service and certificate at another port is another host.
    Exchange other(second);
    ASSERT_TRUE(other.answered()) << other.failure();
    EXPECT_FALSE(other.resumed());
}

TEST(ProbeSessions, AnExchangeStoppedAfterItsHandshakeLeavesItsSessionAndABrokenOneDoesNot)
{
    // A race stops the hosts that have not answered once it has a winner; their certificates
    // were checked and they are met again in the next race. A host that breaks the
    // connection after its handshake leaves nothing to resume.
    test::StandinHarness harness;
    standins::Scenario silent;
    silent.fault = standins::Scenario::Fault::Hang;
    const int silentPort = harness.listen(silent);
    standins::Scenario resets;
    resets.fault = standins::Scenario::Fault::Reset;
    resets.latency = 50ms;
    const int resettingPort = harness.listen(resets);

    for (const int port : {silentPort, resettingPort}) {
        Exchange first(harness.baseUrl(port));
        // The host reads the request only after it has sent its session; what has arrived
        // by then is read before the exchange is stopped.
        ASSERT_TRUE(processEventsUntil([&] { return !harness.service().requests(port).empty(); }, 10s));
        QCoreApplication::processEvents();
        if (port == silentPort)
            first.abort();
        ASSERT_TRUE(first.finished());
        EXPECT_FALSE(first.answered());

        Exchange second(harness.baseUrl(port));
        ASSERT_TRUE(second.connected()) << second.failure();
        EXPECT_EQ(second.resumed(), port == silentPort) << (port == silentPort ? "stopped" : "reset");
        second.abort();
    }
}

TEST(ProbeSessions, OnlyACertificateThatVerifiedLeavesASession)
{
    // A caller's check may take a certificate that did not verify; no later exchange with the
    // host, taking it or not, skips the certificate on the strength of that.
    test::UntrustedService untrusted;
    Exchange taken(untrusted.baseUrl(), true);
    ASSERT_TRUE(taken.answered()) << taken.failure();
    Exchange takenAgain(untrusted.baseUrl(), true);
    ASSERT_TRUE(takenAgain.answered()) << takenAgain.failure();
    EXPECT_FALSE(takenAgain.resumed());
    Exchange strict(untrusted.baseUrl());
    ASSERT_TRUE(strict.finished());
    EXPECT_FALSE(strict.answered());
    EXPECT_NE(strict.failure().find("CERTIFICATE_VERIFY_FAILED"), std::string::npos) << strict.failure();
}

TEST(ProbeSessions, NoSessionIsResumedOnceTheTrustedRootsChanged)
{
    test::StandinHarness harness;
    const QString base = harness.baseUrl(harness.listen());
    Exchange first(base);
    ASSERT_TRUE(first.answered()) << first.failure();
    Exchange resumed(base);
    ASSERT_TRUE(resumed.answered()) << resumed.failure();
    ASSERT_TRUE(resumed.resumed());

    const standins::TestCertificateAuthority another("Velmor Session Test Root");
    ASSERT_GT(addTrustedRootCertificatesPem(QByteArray::fromStdString(another.rootPem())), 0);
    Exchange afterChange(base);
    ASSERT_TRUE(afterChange.answered()) << afterChange.failure();
    EXPECT_FALSE(afterChange.resumed());
}

} // namespace probe_sessions
} // namespace
} // namespace velmor::app
