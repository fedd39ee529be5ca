// The STUN client: its wire format, its server list, a real STUN peer on loopback over IPv4
// and IPv6, and a scripted peer that answers with every kind of wrong datagram.
#include "app/connection/model/stun_client.h"

#include "tests/support/run_task.h"
#include "tests/support/udp/udp_responder.h"
#include "tests/support/virtual_time_test.h"

#include <QDir>
#include <QNetworkDatagram>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;

void PrintTo(const MappedAddress& mapped, std::ostream* out)
{
    *out << mapped.address.toStdString() << ":" << mapped.port;
}

// Fixed transaction id for the wire tests. It is 12 bytes, so that type (2), length (2), cookie
// (4) and id add up to the 20-byte header.
const QByteArray kId = QByteArray::fromHex("0102030405060708090a0b0c");

// Puts type and length in network byte order, then cookie, id and attributes. The id and cookie
// are parameters so that a test can spoil one of them and keep the rest of the message valid.
QByteArray header(quint16 type, const QByteArray& attributes, const QByteArray& id = kId,
                  const QByteArray& cookie = QByteArray::fromHex("2112a442"))
{
    QByteArray bytes;
    bytes.append(static_cast<char>(type >> 8)).append(static_cast<char>(type & 0xFF));
    // The length field counts the attributes alone, not the 20 header bytes: one
    // XOR-MAPPED-ADDRESS for IPv4 takes 12 bytes, so the field reads 000c.
    bytes.append(static_cast<char>(attributes.size() >> 8)).append(static_cast<char>(attributes.size() & 0xFF));
    return bytes + cookie + id + attributes;
}

// An attribute with its value padded to 4 bytes; `length` overrides the length field.
QByteArray attribute(quint16 type, const QByteArray& value, int length = -1)
{
    // A negative length means "state the truth". The stated length leaves out the padding: "abc"
    // states 3 although the attribute takes 8 bytes.
    const int stated = length < 0 ? static_cast<int>(value.size()) : length;
    QByteArray bytes;
    bytes.append(static_cast<char>(type >> 8)).append(static_cast<char>(type & 0xFF));
    bytes.append(static_cast<char>(stated >> 8)).append(static_cast<char>(stated & 0xFF));
    bytes += value;
    // Padding the whole buffer equals padding the value, because the type and length before it
    // take exactly 4 bytes.
    while (bytes.size() % 4 != 0)
        bytes.append('\0');
    return bytes;
}

// XOR-MAPPED-ADDRESS of 192.0.2.33:40001.
QByteArray xorMappedV4()
{
    // The port is masked with the upper half of the cookie: 40001 is 0x9c41, and 0x9c41 ^ 0x2112 =
    // 0xbd53. The leading 0001 is a zero byte and the IPv4 family.
    return attribute(0x0020, QByteArray::fromHex("0001") + QByteArray::fromHex("bd53")  // 40001 ^ 0x2112
                                 + QByteArray::fromHex("e112a663"));                     // 192.0.2.33 ^ cookie
}

// MAPPED-ADDRESS (plain) of 192.0.2.33:40001.
QByteArray plainMappedV4()
{
    // Same endpoint as xorMappedV4(), unmasked: 9c41 is 40001 and c0000221 is 192.0.2.33. A parser
    // that wrongly fell back to this attribute would return a plausible address, which is why the
    // tests that send it alone expect no result.
    return attribute(0x0001, QByteArray::fromHex("00019c41c0000221"));
}

// The transaction id of a Binding request.
QByteArray idOf(const QByteArray& request)
{
    // The id follows type, length and cookie, so it fills bytes 8 to 19. Scripted answers echo it
    // to count as replies to that request.
    return request.mid(8, 12);
}

TEST(StunWireTest, BindingRequestIsTwentyBytesWithTypeCookieAndId)
{
    const QByteArray request = buildBindingRequest(kId);
    // The length field is 0000 because the request carries no attributes.
    EXPECT_EQ(request.toHex(), QByteArray("000100002112a442") + kId.toHex());
}

// The XOR-MAPPED-ADDRESS value of [2001:db8::7]:3480 for transaction `id`.
QByteArray xorMappedV6Value(const QByteArray& id = kId)
{
    const QByteArray address = QByteArray::fromHex("20010db8000000000000000000000007");
    // For IPv6 the mask is the cookie followed by the transaction id, 16 bytes in all. The value
    // therefore decodes correctly only in a response with the same id, and callers with a live
    // request must pass that request's id.
    const QByteArray mask = QByteArray::fromHex("2112a442") + id;
    QByteArray xored(16, '\0');
    for (int k = 0; k < 16; ++k)
        xored[k] = static_cast<char>(address[k] ^ mask[k]);
    // The port is masked as for IPv4, without the id: 3480 is 0x0d98, and 0x0d98 ^ 0x2112 =
    // 0x2c8a.
    return QByteArray::fromHex("0002") + QByteArray::fromHex("2c8a") + xored;  // 3480 ^ 0x2112
}

TEST(StunWireTest, ReadsXorMappedAddressesAndRejectsEverythingElse)
{
    // Masked with kId, the id that header() uses by default. The whole value is 20 bytes: 2 for
    // the family, 2 for the port, 16 for the address.
    const QByteArray v6Value = xorMappedV6Value();

    struct Case {
        const char* name;
        QByteArray datagram;
        std::optional<MappedAddress> expected;
    };
    const MappedAddress v4{QStringLiteral("192.0.2.33"), 40001};
    // The odd-length case checks that padding is skipped: after "abc" the next attribute starts 8
    // bytes on, not 7. The truncated case keeps 28 of 32 bytes, so the stated length runs past the
    // data. The attribute past the end states 40 bytes but holds 8. With both address attributes
    // present, the masked one must be found even when it comes second.
    const Case cases[] = {
        {"success", header(0x0101, xorMappedV4()), v4},
        {"ipv6", header(0x0101, attribute(0x0020, v6Value)), MappedAddress{QStringLiteral("2001:db8::7"), 3480}},
        {"after an odd-length attribute", header(0x0101, attribute(0x8022, "abc") + xorMappedV4()), v4},
        {"mapped-address only", header(0x0101, plainMappedV4()), std::nullopt},
        {"mapped-address first", header(0x0101, plainMappedV4() + xorMappedV4()), v4},
        {"request type", header(0x0001, xorMappedV4()), std::nullopt},
        {"error response", header(0x0111, attribute(0x0009, QByteArray::fromHex("00000401"))), std::nullopt},
        {"bad cookie", header(0x0101, xorMappedV4(), kId, QByteArray::fromHex("2112a443")), std::nullopt},
        {"other transaction", header(0x0101, xorMappedV4(), QByteArray(12, 'z')), std::nullopt},
        {"truncated", header(0x0101, xorMappedV4()).left(28), std::nullopt},
        {"shorter than a header", header(0x0101, QByteArray()).left(19), std::nullopt},
        {"attribute past the end", header(0x0101, attribute(0x0020, xorMappedV4().mid(4), 40)), std::nullopt},
        {"short xor attribute", header(0x0101, attribute(0x0020, QByteArray::fromHex("0001bd53"))), std::nullopt},
        {"ipv6 family too short", header(0x0101, attribute(0x0020, v6Value.left(12))), std::nullopt},
        {"unknown family", header(0x0101, attribute(0x0020, QByteArray::fromHex("0003bd53e112a663"))), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseBindingResponse(c.datagram, kId), c.expected) << c.name;
}

TEST(StunWireTest, ServerTextsAndRemoteLists)
{
    struct Case {
        const char* text;
        StunServer expected;
    };
    const Case cases[] = {
        {"stun.example.net", {QStringLiteral("stun.example.net"), 3478}},
        {"stun.example.net:19302", {QStringLiteral("stun.example.net"), 19302}},
        {"[::1]:3480", {QStringLiteral("::1"), 3480}},
        {"198.51.100.1:x", {QStringLiteral("198.51.100.1"), 3478}},
        // A bare IPv6 literal loses its last group to the port.
        {"2001:db8::1", {QStringLiteral("2001:db8:"), 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseStunServer(QString::fromUtf8(c.text)), c.expected) << c.text;

    // Differs from the remote entries below, so the result shows which of the two lists was used.
    const std::vector<StunServer> builtIn{{QStringLiteral("a.example"), 3478}, {QStringLiteral("b.example"), 3478}};
    // A valid remote list replaces the built-in one and keeps its own order; the two are not
    // merged.
    EXPECT_EQ(stunServers(QStringLiteral(R"(["[::1]:3480", "stun.example.net"])"), builtIn),
              (std::vector<StunServer>{{QStringLiteral("::1"), 3480}, {QStringLiteral("stun.example.net"), 3478}}));
    // An empty array, an object, text that is not JSON and a bare JSON string all fall back to the
    // built-in list, so a bad remote setting cannot leave the client without servers.
    for (const char* broken : {"[]", "{\"a\": 1}", "not json", "\"text\""})
        EXPECT_EQ(stunServers(QString::fromUtf8(broken), builtIn), builtIn) << broken;
    EXPECT_EQ(stunServers(std::nullopt, builtIn), builtIn);
}

TEST(StunWireTest, TimeoutsGrowAndCarryBoundedJitter)
{
    // A fixed seed makes the 200 draws below the same on each run, so a range failure can be
    // reproduced.
    seedStunRandom(7);
    for (int k = 0; k < 200; ++k) {
        const auto first = StunClient::answerTimeout(0).count();
        const auto second = StunClient::answerTimeout(1).count();
        const auto capped = StunClient::answerTimeout(5).count();
        const auto pause = StunClient::retryPause(0).count();
        // The base is 700 ms with 0 to 149 ms of jitter on top. ASSERT stops at the first bad draw
        // instead of repeating the failure for the remaining rounds.
        ASSERT_TRUE(first >= 700 && first <= 849) << first;
        ASSERT_TRUE(second >= 1400 && second <= 1549) << second;
        // Doubling on from 700 and 1400 would give 22400 ms for index 5, so this checks the cap of
        // 5000 ms. Jitter is added after the cap, hence the upper bound of 5149.
        ASSERT_TRUE(capped >= 5000 && capped <= 5149) << capped;
        ASSERT_TRUE(pause >= 200 && pause <= 399) << pause;
    }
    // The same seed draws the same sequence.
    seedStunRandom(99);
    const auto a = StunClient::answerTimeout(0);
    seedStunRandom(99);
    EXPECT_EQ(StunClient::answerTimeout(0), a);
}

TEST(StunWireTest, PrefersTheFirstIpv4Address)
{
    const QHostAddress v6(QStringLiteral("::1"));
    const QHostAddress v4(QStringLiteral("127.0.0.1"));
    // The IPv6 address comes first in the list, so simply taking the first entry would fail here.
    EXPECT_EQ(preferredStunAddress({v6, v4}), v4);
    EXPECT_EQ(preferredStunAddress({v6}), v6);
    EXPECT_FALSE(preferredStunAddress({}).has_value());
}

// ---------------------------------------------------------------- a real STUN peer

// A name that resolves to ::1 first, then 127.0.0.1.
QCoro::Task<QList<QHostAddress>> bothLoopbacks(QString /*host*/)
{
    // IPv6 is listed first on purpose: a client that took the first entry would ask ::1 and be
    // told "::1", while the test expects 127.0.0.1.
    co_return QList<QHostAddress>{QHostAddress(QStringLiteral("::1")), QHostAddress(QStringLiteral("127.0.0.1"))};
}

// The system's STUN server, STUN only, on one ephemeral port of 127.0.0.1 and ::1.
class StunPeer {
public:
    // Leaves a peer that is either ready or has a text in m_problem. Nothing is thrown; the
    // fixture reads problem() before each test.
    StunPeer()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("turnserver"));
        if (program.isEmpty()) {
            m_problem = "turnserver is not installed (Debian package coturn)";
            return;
        }
        m_port = freeUdpPort();
        // The pid file and the user database go to the temporary directory, so runs do not share
        // or leave behind files. The log goes to stdout, where the process object can collect it.
        QStringList arguments{QStringLiteral("-n"),          QStringLiteral("--stun-only"),
                              QStringLiteral("--no-tls"),    QStringLiteral("--no-dtls"),
                              QStringLiteral("--no-cli"),    QStringLiteral("--listening-ip=127.0.0.1"),
                              QStringLiteral("--listening-ip=::1"),
                              QStringLiteral("--listening-port=%1").arg(m_port),
                              QStringLiteral("--log-file=stdout"), QStringLiteral("--simple-log"),
                              QStringLiteral("--pidfile=%1").arg(m_dir.filePath(QStringLiteral("turn.pid"))),
                              QStringLiteral("--userdb=%1").arg(m_dir.filePath(QStringLiteral("turn.db")))};
        // One stream for log and errors, so the report below can quote both.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, arguments);
        // This shows only that the program was launched. Its sockets may not be open yet, hence
        // the polling that follows.
        if (!m_process.waitForStarted(3000)) {
            m_problem = "turnserver did not start: " + m_process.errorString().toStdString();
            return;
        }
        // Ready once it answers a Binding request on both families.
        for (int k = 0; k < 60 && !(answers(QHostAddress::LocalHost) && answers(QHostAddress::LocalHostIPv6)); ++k) {
            // A server that has exited will not answer any more, so the remaining rounds are
            // skipped.
            if (m_process.state() != QProcess::Running)
                break;
        }
        // The loop ends on success, on an exit or after 60 rounds, and asking once more tells
        // success from the other two. Only the last 400 bytes of output are quoted.
        if (!answers(QHostAddress::LocalHost) || !answers(QHostAddress::LocalHostIPv6))
            m_problem = "turnserver does not answer on 127.0.0.1 and ::1: "
                        + m_process.readAll().right(400).toStdString();
    }

    ~StunPeer()
    {
        // False when the program was not found or has already exited, and then there is nothing to
        // stop.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            // Three seconds to shut down in its own way, then the hard kill. The wait after it
            // collects the process before the members are destroyed.
            if (!m_process.waitForFinished(3000))
                m_process.kill();
            m_process.waitForFinished(1000);
        }
    }

    // Empty means that the peer is ready.
    [[nodiscard]] const std::string& problem() const { return m_problem; }
    [[nodiscard]] quint16 port() const { return m_port; }

private:
    static quint16 freeUdpPort()
    {
        QUdpSocket probe;
        // Port 0 lets the system choose a free port. The probe socket closes on return, which
        // releases the port for the server to bind.
        probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
        return probe.localPort();
    }

    bool answers(QHostAddress::SpecialAddress where)
    {
        // A new socket for each probe, so a late answer to an earlier one is not counted here.
        QUdpSocket socket;
        const QHostAddress address(where);
        // Fails where the loopback address of this family does not exist, for example without
        // IPv6; the peer is then reported as unavailable.
        if (!socket.bind(address, 0))
            return false;
        socket.writeDatagram(buildBindingRequest(kId), address, m_port);
        // Any datagram within 50 ms counts as ready. Its content is not parsed, since that is the
        // job of the tests.
        return socket.waitForReadyRead(50) && socket.hasPendingDatagrams();
    }

    // Declared before the process and so destroyed after it: the directory is removed only once
    // the server that writes there is gone.
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    std::string m_problem;
};

class StunPeerTest : public ::testing::Test {
protected:
    // One server process serves the whole suite, so its start-up is paid for once.
    static void SetUpTestSuite() { s_peer = std::make_unique<StunPeer>(); }
    static void TearDownTestSuite() { s_peer.reset(); }

    void SetUp() override
    {
        if (!s_peer->problem().empty()) {
            std::cout << "STUN peer unavailable: " << s_peer->problem() << std::endl;
            // Ends the whole test program with status 77, not just this test, so an absent server
            // shows up as its own exit status and not as a failed assertion. Static objects are
            // still destroyed, which stops a server that is half up.
            std::exit(77);
        }
    }

    static std::unique_ptr<StunPeer> s_peer;
};

std::unique_ptr<StunPeer> StunPeerTest::s_peer;

TEST_F(StunPeerTest, ReadsTheMappedAddressOverIpv4Ipv6AndByName)
{
    const quint16 port = s_peer->port();
    StunClient v4(QStringLiteral("127.0.0.1"), port);
    const MappedAddress mappedV4 = runTask(v4.query(), 10s);
    // No address translation happens on loopback, so the peer sees the address the client sent
    // from.
    EXPECT_EQ(mappedV4.address, QStringLiteral("127.0.0.1"));
    EXPECT_NE(mappedV4.port, 0);
    // The answer's line ends the diagnostics; on a loaded machine a first attempt may have
    // timed out before it (the peer runs in real time).
    ASSERT_FALSE(v4.diagnostics().isEmpty());
    EXPECT_TRUE(v4.diagnostics().constLast().startsWith(QStringLiteral("STUN success: 127.0.0.1:")));
    EXPECT_TRUE(v4.diagnostics().constLast().contains(QStringLiteral(" from 127.0.0.1, RTT ")));

    // A remote entry in brackets: an IPv6 socket, and the peer sees ::1.
    const std::vector<StunServer> servers =
        stunServers(QStringLiteral("[\"[::1]:%1\"]").arg(port), {});
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(runTask(stunPublicIp(servers), 10s), QStringLiteral("::1"));

    // "localhost" resolves to both families; IPv4 is asked.
    EXPECT_EQ(runTask(queryStunServer(QStringLiteral("localhost"), port), 10s), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(runTask(queryStunServer(QStringLiteral("dual.example"), port, bothLoopbacks), 10s),
              QStringLiteral("127.0.0.1"));
}

TEST_F(StunPeerTest, ANameThatDoesNotResolveGivesWayToTheNextServer)
{
    // The .invalid domain is reserved and never resolves, so the first entry fails without
    // depending on a real host.
    const std::vector<StunServer> servers{{QStringLiteral("no-such-host.invalid"), s_peer->port()},
                                          {QStringLiteral("127.0.0.1"), s_peer->port()}};
    EXPECT_EQ(runTask(stunPublicIp(servers), 15s), QStringLiteral("127.0.0.1"));

    // Asked directly, the client throws, whereas stunPublicIp above moved on to the next server.
    StunClient unresolved(QStringLiteral("no-such-host.invalid"), s_peer->port());
    try {
        runTask(unresolved.query(), 10s);
        ADD_FAILURE() << "an unresolvable server gave an address";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Could not resolve STUN server no-such-host.invalid");
    }
}

// ---------------------------------------------------------------- hostile answers

class StunHostileTest : public VirtualTimeTest {
protected:
    // Queries the responder; the result, or none when the attempts failed.
    std::optional<MappedAddress> ask(StunClient& client)
    {
        // Runs on the virtual clock, so time-outs and pauses take no real time. The reason for a
        // failure is lost here; tests read it from the client's diagnostics.
        try {
            return runTask(m_clock, client.query());
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // GoogleTest builds a new fixture for each test, so the script and the recorded requests start
    // fresh.
    test::UdpResponder m_responder;
};

TEST_F(StunHostileTest, WrongAnswersAreIgnoredUntilBothAttemptsTimeOut)
{
    ASSERT_NE(m_responder.port(), 0);
    const auto otherId = [](const QByteArray& request) {
        QByteArray id = idOf(request);
        // XOR with a non-zero value always changes the byte, so the id differs from the request's
        // whatever was drawn.
        id[0] = static_cast<char>(id[0] ^ 0x55);
        return id;
    };
    struct Case {
        const char* name;
        std::function<QByteArray(const QByteArray& request)> answer;
    };
    // Answers echo the live id, except in the case about the id itself, so each is refused for the
    // reason in its name. The truncated one keeps 24 bytes: the header and the attribute's type
    // and length, without its value.
    const Case cases[] = {
        {"wrong type", [](const QByteArray& r) { return header(0x0001, xorMappedV4(), idOf(r)); }},
        {"bad cookie",
         [](const QByteArray& r) { return header(0x0101, xorMappedV4(), idOf(r), QByteArray::fromHex("deadbeef")); }},
        {"other transaction", [&](const QByteArray& r) { return header(0x0101, xorMappedV4(), otherId(r)); }},
        {"truncated", [](const QByteArray& r) { return header(0x0101, xorMappedV4(), idOf(r)).left(24); }},
        {"mapped-address only", [](const QByteArray& r) { return header(0x0101, plainMappedV4(), idOf(r)); }},
        {"error response",
         [](const QByteArray& r) { return header(0x0111, attribute(0x0009, QByteArray::fromHex("00000401")), idOf(r)); }},
    };
    for (const Case& c : cases) {
        m_responder.setScript([&c](const QByteArray& request) { return QList<QByteArray>{c.answer(request)}; });
        // A new client per case, because the checks below count the lines in its diagnostics.
        StunClient client(QStringLiteral("127.0.0.1"), m_responder.port());
        const auto before = m_clock.elapsed();
        EXPECT_FALSE(ask(client).has_value()) << c.name;
        // Two attempts, each waited out to its time-out, with the pause between them.
        const auto waited = (m_clock.elapsed() - before).count();
        // The lower bound is the sum without jitter, 2300 ms; the upper one has full jitter, 2797
        // ms. An attempt that gave up at the first wrong datagram would fall below the range.
        EXPECT_GE(waited, 700 + 200 + 1400) << c.name;
        EXPECT_LE(waited, 849 + 399 + 1549) << c.name;
        // One wrong datagram per attempt gives one parse error each, so two also proves that the
        // second attempt was made.
        EXPECT_EQ(client.diagnostics().filter(QStringLiteral("STUN parse error: ")).size(), 2) << c.name;
        ASSERT_FALSE(client.diagnostics().isEmpty()) << c.name;
        EXPECT_TRUE(client.diagnostics().last().startsWith(QStringLiteral("STUN error: Timeout ("))) << c.name;
        EXPECT_TRUE(client.diagnostics().last().endsWith(QStringLiteral(" ms), attempt 2/2"))) << c.name;
    }
}

TEST_F(StunHostileTest, SilenceFailsAfterTwoAttemptsOnFreshSocketsAndIds)
{
    ASSERT_NE(m_responder.port(), 0);
    StunClient client(QStringLiteral("127.0.0.1"), m_responder.port());
    EXPECT_FALSE(ask(client).has_value());
    ASSERT_EQ(m_responder.received().size(), 2);
    // With a new id per attempt, a late answer to the first request cannot pass for an answer to
    // the second.
    EXPECT_NE(idOf(m_responder.received()[0]), idOf(m_responder.received()[1]));
    // Silence leaves just one time-out line per attempt, with no parse errors between them.
    ASSERT_EQ(client.diagnostics().size(), 2);
    EXPECT_TRUE(client.diagnostics()[0].endsWith(QStringLiteral(", attempt 1/2")));
    EXPECT_TRUE(client.diagnostics()[1].endsWith(QStringLiteral(", attempt 2/2")));
    // This wrapper reports the same failure as an empty string instead of an exception.
    EXPECT_EQ(runTask(m_clock, queryStunServer(QStringLiteral("127.0.0.1"), m_responder.port())), QString());
}

TEST_F(StunHostileTest, AGoodAnswerAfterJunkAndASecondCopyCompleteOnce)
{
    ASSERT_NE(m_responder.port(), 0);
    // Junk first, then the answer twice.
    m_responder.setScript([](const QByteArray& request) {
        // The one-byte attribute is padded to 8 bytes in total, so the parser must step over
        // padding here as well.
        const QByteArray good = header(0x0101, attribute(0x8022, "x") + xorMappedV4(), idOf(request));
        return QList<QByteArray>{QByteArray("junk"), good, good};
    });
    StunClient client(QStringLiteral("127.0.0.1"), m_responder.port());
    const std::optional<MappedAddress> mapped = ask(client);
    ASSERT_TRUE(mapped.has_value());
    EXPECT_EQ(*mapped, (MappedAddress{QStringLiteral("192.0.2.33"), 40001}));
    // A single request shows that the junk did not end the attempt or cause a resend.
    EXPECT_EQ(m_responder.received().size(), 1);
    EXPECT_EQ(client.diagnostics().filter(QStringLiteral("STUN success: ")).size(), 1);
    // The time-out of the completed attempt no longer fires into it.
    m_clock.advance(10s);
    // Ten seconds is far beyond the longest first time-out of 849 ms, so a timer still running
    // would have added its line by now.
    EXPECT_EQ(client.diagnostics().filter(QStringLiteral("STUN error: ")).size(), 0);
}

TEST_F(StunHostileTest, AnIpv6FamilyAnswerGivesTheIpv6Address)
{
    ASSERT_NE(m_responder.port(), 0);
    m_responder.setScript([](const QByteArray& request) {
        // The mask needs the id of the live request; with the default kId the address would come
        // out wrong. The request itself travels over IPv4, so the family must be taken from the
        // attribute, not from the socket.
        return QList<QByteArray>{header(0x0101, attribute(0x0020, xorMappedV6Value(idOf(request))), idOf(request))};
    });
    StunClient client(QStringLiteral("127.0.0.1"), m_responder.port());
    EXPECT_EQ(ask(client), (MappedAddress{QStringLiteral("2001:db8::7"), 3480}));
}

} // namespace
} // namespace velmor::app
