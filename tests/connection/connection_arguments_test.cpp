// The exact argument map of every call the controller makes on the VPN channel, and the
// last maps it keeps.
#include "tests/connection/controller_harness.h"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using Mode = FakeRunner::Mode;

// Makes every key and value a string, so an expected "443" stands for text and not for a number.
EncodableValue textMap(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    EncodableMap map;
    for (const auto& [key, value] : entries)
        map.set(EncodableValue(key), EncodableValue(value));
    return EncodableValue(std::move(map));
}

// One call on the channel, used both for what the table expects and for what the runner recorded.
// Arguments left as {} are a default EncodableValue, meaning a call without arguments; an empty
// map is written out as EncodableMap{}, because the two are different expectations.
struct SentCall {
    std::string method;
    EncodableValue arguments;
};

// One row of the table. `setUp` runs once the controller has started and may therefore use it;
// `action` returns the task the test runs to its end; `expected` lists the calls in the order they
// must arrive.
struct ArgumentCase {
    const char* name;
    Mode mode;
    std::function<void(ControllerTest&)> setUp;
    std::function<QCoro::Task<void>(ConnectionController&)> action;
    std::vector<SentCall> expected;
};

// Adds nothing to the harness and only gives these tests a suite name of their own.
class ArgumentMapTest : public ControllerTest {};

// Sets the session view and the app identity together. A null user is a view that is signed out,
// which is not the same as no view: the first sends empty token and uid, the second sends the last
// map again.
void signIn(ControllerTest& t, std::optional<User> user)
{
    t.m_session = ConnectionController::SessionView{std::move(user)};
    t.m_identity = ConnectionController::AppIdentity{"brello", "dev-1", "1.2.3"};
}

// Sets one remote configuration value; the loop in the table test clears them between cases.
void remote(ControllerTest& t, const char* key, const char* value)
{
    t.m_remote[QLatin1String(key)] = QLatin1String(value);
}

// Adds one entry to the harness's name lookup. A name without an entry counts as unresolvable.
void host(ControllerTest& t, const char* name, const char* address)
{
    t.m_hosts[QLatin1String(name)] = QLatin1String(address);
}

// Keeps a missing name apart from an empty one, because they lead to different uids: std::nullopt
// falls back to the uid, while QString() is sent as it is.
User session(std::optional<QString> name, std::optional<QString> uid, QString token = QStringLiteral("tk-9"))
{
    User user;
    user.token = std::move(token);
    user.uid = std::move(uid);
    user.name = std::move(name);
    return user;
}

// Sets only the host, address and port, so the other fields of the map have to come from remote
// values or from the controller's fallbacks.
Node bareNode()
{
    Node node;
    node.host = QStringLiteral("bare.example.net");
    node.ip = QStringLiteral("192.0.2.10");
    node.port = QStringLiteral("8443");
    return node;
}

// A free coroutine rather than a coroutine lambda: its frame holds the pointer itself and depends
// on no closure. Awaiting here also drops any result, which gives the Task<void> the table asks
// for.
QCoro::Task<void> turnOnOnly(ConnectionController* controller)
{
    co_await controller->turnOn();
}

// Sends the node before switching on, the order the expected lists show as "set_hive" and then
// "on".
QCoro::Task<void> nodeThenOn(ConnectionController* controller)
{
    co_await controller->setNode();
    co_await controller->turnOn();
}

// The key is taken by value, so it lives in the coroutine's frame until the call has ended.
QCoro::Task<void> propertyOf(ConnectionController* controller, QString key)
{
    co_await controller->tunnelProperty(std::move(key));
}

// Makes the calls that carry no arguments, one after the other. Marking the tunnel as up sends
// nothing itself; the disconnect that follows accounts for "off" and the closing "get_status".
QCoro::Task<void> plainCalls(ConnectionController* controller)
{
    co_await controller->requestAccess();
    co_await controller->refreshStatus();
    co_await controller->tunnelVersion();
    controller->setTunneled(true);
    co_await controller->disconnectAndWait();
}

// Runs each row against a controller of its own and compares the whole sequence of calls, so an
// extra, missing or reordered call fails just as a wrong argument does.
TEST_F(ArgumentMapTest, EveryCallSendsItsExactMap)
{
    const auto pushSession = [](ConnectionController& c) { return c.pushSessionToNative(); };
    const auto setNode = [](ConnectionController& c) { return c.setNode(); };
    const auto hiveAndOn = [](ConnectionController& c) { return nodeThenOn(&c); };
    // What the harness's sample node gives: its own DNS protocol, IPv6 setting and speed limits
    // are sent, with no fallback in use.
    const EncodableValue fullHive = textMap({{"ip", "203.0.113.5"},
                                             {"port", "443"},
                                             {"hive", "n1.example.net"},
                                             {"dnsProtocol", "udp"},
                                             {"ipv6Enable", "on"},
                                             {"uploadSpeedLimit", "1000"},
                                             {"downloadSpeedLimit", "2000"}});
    // What a bare node gives without remote values: "tls", IPv6 off, an upload limit of 6400 and a
    // download limit of 0. Several rows below repeat these fallbacks with another address.
    const EncodableValue bareHive = textMap({{"ip", "192.0.2.10"},
                                             {"port", "8443"},
                                             {"hive", "bare.example.net"},
                                             {"dnsProtocol", "tls"},
                                             {"ipv6Enable", "off"},
                                             {"uploadSpeedLimit", "6400"},
                                             {"downloadSpeedLimit", "0"}});

    // The uid is taken from the name, then from the uid, and is empty when signed out. "useProxy"
    // joins the "on" map only in helper mode: the same preference in packet-tunnel mode leaves the
    // key out. There "on" is also followed by a status read, which the helper row does not expect.
    const std::vector<ArgumentCase> cases = {
        {"set_token: the uid is the session's name",
         Mode::PacketTunnel,
         [](ControllerTest& t) { signIn(t, session(QStringLiteral("alice"), QStringLiteral("42"))); },
         pushSession,
         {{"set_token",
           textMap({{"app", "brello"}, {"token", "tk-9"}, {"uid", "alice"}, {"device", "dev-1"}, {"version", "1.2.3"}})}}},
        {"set_token: without a name the uid",
         Mode::PacketTunnel,
         [](ControllerTest& t) { signIn(t, session(std::nullopt, QStringLiteral("42"))); },
         pushSession,
         {{"set_token",
           textMap({{"app", "brello"}, {"token", "tk-9"}, {"uid", "42"}, {"device", "dev-1"}, {"version", "1.2.3"}})}}},
        {"set_token: an empty name is still the name",
         Mode::PacketTunnel,
         [](ControllerTest& t) { signIn(t, session(QString(), QStringLiteral("42"))); },
         pushSession,
         {{"set_token",
           textMap({{"app", "brello"}, {"token", "tk-9"}, {"uid", ""}, {"device", "dev-1"}, {"version", "1.2.3"}})}}},
        {"set_token: signed out",
         Mode::PacketTunnel,
         [](ControllerTest& t) { signIn(t, std::nullopt); },
         pushSession,
         {{"set_token",
           textMap({{"app", "brello"}, {"token", ""}, {"uid", ""}, {"device", "dev-1"}, {"version", "1.2.3"}})}}},
        {"set_token: without a view context the last map, empty at first",
         Mode::PacketTunnel,
         [](ControllerTest&) {},
         pushSession,
         {{"set_token", EncodableValue(EncodableMap{})}}},
        {"set_hive and on: a full node",
         Mode::PacketTunnel,
         [](ControllerTest& t) { t.select(ControllerTest::sampleNode()); },
         hiveAndOn,
         {{"set_hive", fullHive}, {"on", textMap({{"tlsMode", "1"}, {"dnsMode", "hide"}})}, {"get_status", {}}}},
        {"set_hive and on: a bare node and no remote values",
         Mode::PacketTunnel,
         [](ControllerTest& t) { t.select(bareNode()); },
         hiveAndOn,
         {{"set_hive", bareHive}, {"on", textMap({{"tlsMode", "0"}, {"dnsMode", "hide"}})}, {"get_status", {}}}},
        {"set_hive and on: remote values stand in for the node's",
         Mode::PacketTunnel,
         [](ControllerTest& t) {
             // The bare node has no limits of its own, so the remote ones replace the fallbacks:
             // 3200 in place of 6400 and 100 in place of 0. The remote TLS mode likewise turns "0"
             // into "2".
             t.select(bareNode());
             remote(t, "core_upload_limit", "3200");
             remote(t, "core_download_limit", "100");
             remote(t, "tls_mode", "2");
         },
         hiveAndOn,
         {{"set_hive",
           textMap({{"ip", "192.0.2.10"},
                    {"port", "8443"},
                    {"hive", "bare.example.net"},
                    {"dnsProtocol", "tls"},
                    {"ipv6Enable", "off"},
                    {"uploadSpeedLimit", "3200"},
                    {"downloadSpeedLimit", "100"}})},
          {"on", textMap({{"tlsMode", "2"}, {"dnsMode", "hide"}})},
          {"get_status", {}}}},
        {"set_hive: limits that are not numbers",
         Mode::PacketTunnel,
         [](ControllerTest& t) {
             // Neither "fast" nor "1.5" is accepted as a limit. The result is 6400 and 0 although
             // a remote upload limit of 3200 is set, so a node's unreadable limit goes to the
             // fallback and not to the remote value.
             Node node = bareNode();
             node.linkupLimit = QStringLiteral("fast");
             node.linkdownLimit = QStringLiteral("1.5");
             t.select(node);
             remote(t, "core_upload_limit", "3200");
         },
         setNode,
         {{"set_hive", bareHive}}},
        {"set_hive: no selection",
         Mode::PacketTunnel,
         [](ControllerTest& t) { t.select(std::nullopt); },
         setNode,
         {{"set_hive",
           textMap({{"ip", ""},
                    {"port", ""},
                    {"hive", ""},
                    {"dnsProtocol", "tls"},
                    {"ipv6Enable", "off"},
                    {"uploadSpeedLimit", "6400"},
                    {"downloadSpeedLimit", "0"}})}}},
        {"set_hive: a host name goes out resolved",
         Mode::PacketTunnel,
         [](ControllerTest& t) {
             Node node = bareNode();
             node.ip = QStringLiteral("edge.example.net");
             t.select(node);
             host(t, "edge.example.net", "198.51.100.7");
         },
         setNode,
         {{"set_hive",
           textMap({{"ip", "198.51.100.7"},
                    {"port", "8443"},
                    {"hive", "bare.example.net"},
                    {"dnsProtocol", "tls"},
                    {"ipv6Enable", "off"},
                    {"uploadSpeedLimit", "6400"},
                    {"downloadSpeedLimit", "0"}})}}},
        {"set_hive: an unresolvable name goes out unchanged",
         Mode::PacketTunnel,
         [](ControllerTest& t) {
             // No host entry is added for this name, so the lookup fails and the name itself is
             // sent as "ip".
             Node node = bareNode();
             node.ip = QStringLiteral("nowhere.example.net");
             t.select(node);
         },
         setNode,
         {{"set_hive",
           textMap({{"ip", "nowhere.example.net"},
                    {"port", "8443"},
                    {"hive", "bare.example.net"},
                    {"dnsProtocol", "tls"},
                    {"ipv6Enable", "off"},
                    {"uploadSpeedLimit", "6400"},
                    {"downloadSpeedLimit", "0"}})}}},
        {"set_hive: the speed test's node first, then the selection",
         Mode::PacketTunnel,
         [](ControllerTest& t) {
             // A single setNode with a node as argument must send two maps: the given node's first
             // and then the selection's, so that the selected node is the last one the runner
             // hears of.
             t.select(bareNode());
             host(t, "n1.example.net", "203.0.113.99");
         },
         [](ConnectionController& c) {
             // The probe's address is replaced by a name, which shows that a node passed in is
             // resolved like a selected one, here to 203.0.113.99.
             Node probe = ControllerTest::sampleNode();
             probe.ip = QStringLiteral("n1.example.net");
             return c.setNode(probe);
         },
         {{"set_hive",
           textMap({{"ip", "203.0.113.99"},
                    {"port", "443"},
                    {"hive", "n1.example.net"},
                    {"dnsProtocol", "udp"},
                    {"ipv6Enable", "on"},
                    {"uploadSpeedLimit", "1000"},
                    {"downloadSpeedLimit", "2000"}})},
          {"set_hive", bareHive}}},
        {"on: helper mode with the proxy preferred",
         Mode::Helper,
         [](ControllerTest& t) { t.controller().setProxyPreferred(true); },
         [](ConnectionController& c) { return turnOnOnly(&c); },
         {{"on", textMap({{"tlsMode", "0"}, {"dnsMode", "hide"}, {"useProxy", "1"}})}}},
        {"on: packet-tunnel mode never uses the proxy",
         Mode::PacketTunnel,
         [](ControllerTest& t) { t.controller().setProxyPreferred(true); },
         [](ConnectionController& c) { return turnOnOnly(&c); },
         {{"on", textMap({{"tlsMode", "0"}, {"dnsMode", "hide"}})}, {"get_status", EncodableValue()}}},
        {"tunnel_property",
         Mode::PacketTunnel,
         [](ControllerTest&) {},
         [](ConnectionController& c) { return propertyOf(&c, QStringLiteral("0123456789abcdef0123456789abcdef")); },
         {{"tunnel_property", textMap({{"key", "0123456789abcdef0123456789abcdef"}})}}},
        {"print",
         Mode::PacketTunnel,
         [](ControllerTest&) {},
         [](ConnectionController& c) { return c.logToNative(QStringLiteral("hello runner")); },
         {{"print", textMap({{"message", "hello runner"}})}}},
        {"calls without arguments",
         Mode::PacketTunnel,
         [](ControllerTest&) {},
         [](ConnectionController& c) { return plainCalls(&c); },
         {{"access", EncodableValue()},
          {"get_status", EncodableValue()},
          {"get_tunnel_version", EncodableValue()},
          {"off", EncodableValue()},
          {"get_status", EncodableValue()}}},
    };

    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before the start, so that the new controller finds nothing left by the row
        // before it.
        m_session.reset();
        m_selection.reset();
        m_identity.reset();
        m_remote.clear();
        m_hosts.clear();
        // The start comes before the row's setUp because some rows set a preference on the
        // controller itself.
        start(c.mode);
        c.setUp(*this);
        run(c.action(controller()));
        std::vector<SentCall> sent;
        // Only repeats in a row are folded: "on" followed by three status reads becomes "on" and
        // one read. A status read after another call is kept, as plainCalls needs for its two.
        for (const FakeRunner::Call& call : runner().calls()) {
            // On's status poll is not what this table is about, beyond the first read.
            if (call.method == "get_status" && !sent.empty() && sent.back().method == "get_status")
                continue;
            sent.push_back({call.method, call.arguments});
        }
        // Fatal, because the loop below indexes both lists by the same count. A mismatch also ends
        // the test, so the rows after it do not run.
        ASSERT_EQ(sent.size(), c.expected.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].method, c.expected[i].method) << "call " << i;
            EXPECT_EQ(sent[i].arguments, c.expected[i].arguments) << "call " << i << " " << sent[i].method;
        }
        // Releases the controller and drains before the next row starts, so that its remaining
        // work does not run into that row.
        m_controller.reset();
        drain();
    }
}

// Sends both maps once with a session and a selection and once without, on the same controller,
// and expects the second pair to equal the first.
TEST_F(ArgumentMapTest, LastMapsAreKeptAndSentAgainWithoutAContext)
{
    start(Mode::PacketTunnel);
    signIn(*this, session(QStringLiteral("alice"), QStringLiteral("42")));
    Node node = bareNode();
    // A name rather than an address, so the kept map can show whether it holds what was selected
    // or what was resolved.
    node.ip = QStringLiteral("edge.example.net");
    select(node);
    host(*this, "edge.example.net", "198.51.100.7");
    run(controller().pushSessionToNative());
    run(controller().setNode());
    // The kept map holds the resolved address, and names the node the tunnel runs through.
    EXPECT_EQ(controller().lastSetHive().at("ip"), "198.51.100.7");
    // The key is address, host and port joined by "|", with the resolved address in first place.
    EXPECT_EQ(controller().nodeKey(), QStringLiteral("198.51.100.7|bare.example.net|8443"));
    EXPECT_EQ(controller().lastSetToken().at("uid"), "alice");

    // Takes away the views but not the controller, which holds the kept maps. Resetting the
    // selection differs from select(std::nullopt) in the table: that one still builds a map, out
    // of empty fields and fallbacks.
    m_session.reset();
    m_selection.reset();
    // With the lookup emptied, a new attempt to resolve would leave "edge.example.net" in the map;
    // equal arguments thus show that the resolved address was kept.
    m_hosts.clear();
    run(controller().pushSessionToNative());
    run(controller().setNode());
    const auto tokens = runner().callsOf("set_token");
    const auto hives = runner().callsOf("set_hive");
    // Both sizes must hold before the second entries are read below.
    ASSERT_EQ(tokens.size(), 2U);
    ASSERT_EQ(hives.size(), 2U);
    EXPECT_EQ(tokens[1].arguments, tokens[0].arguments);
    EXPECT_EQ(hives[1].arguments, hives[0].arguments);
}

// Looks at the runner's side of the channel: after one "set_token" and one "set_hive" its settings
// hold the values of both, so the second call does not wipe out the first.
TEST_F(ArgumentMapTest, TheRunnerStoresWhatItIsGiven)
{
    start(Mode::Helper);
    signIn(*this, session(QStringLiteral("alice"), QStringLiteral("42")));
    select(ControllerTest::sampleNode());
    run(controller().pushSessionToNative());
    run(controller().setNode());
    const auto& settings = runner().settings();
    // The uid and token come from the session map; the hive and DNS protocol below come from the
    // node map.
    EXPECT_EQ(settings.at("uid"), "alice");
    EXPECT_EQ(settings.at("token"), "tk-9");
    EXPECT_EQ(settings.at("hive"), "n1.example.net");
    EXPECT_EQ(settings.at("dnsProtocol"), "udp");
}

} // namespace
} // namespace velmor::app
