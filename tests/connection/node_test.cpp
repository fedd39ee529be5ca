// Reading a node item, writing it back, and telling two nodes apart.
#include "app/connection/model/node.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace velmor::app {
namespace {

Json parsed(const char* text)
{
    return Json::parse(text);
}

// One row of the table below. Each row brings its own check as a callable, because the rows look
// at different members of the node; the name goes only into the trace of a failure.
struct ParseCase {
    const char* name;
    const char* item;
    std::function<void(const Node&)> check;
};

// The ASSERT keeps the dereference from touching an empty optional. It leaves only this helper, so
// the caller's remaining checks still run.
void expectText(const std::optional<QString>& actual, const char* expected)
{
    ASSERT_TRUE(actual.has_value());
    EXPECT_EQ(actual->toStdString(), expected);
}

TEST(NodeParse, FieldsFollowTheirRules)
{
    const ParseCase cases[] = {
        {"mode wins over type", R"({"mode": "free_signup", "type": "regular"})",
         [](const Node& n) { expectText(n.type, "free_signup"); }},
        {"type alone", R"({"type": "vip"})", [](const Node& n) { expectText(n.type, "vip"); }},
        {"null mode falls back to type", R"({"mode": null, "type": "vip"})",
         [](const Node& n) { expectText(n.type, "vip"); }},
        {"no type at all", R"({"id": "1"})", [](const Node& n) { EXPECT_FALSE(n.type); }},
        {"numbers and booleans read as text", R"({"id": 42, "port": 8443, "name": true, "region": 1.5})",
         [](const Node& n) {
             // JSON scalars become text here: the integer 42 reads as "42", the boolean as "true"
             // and 1.5 as "1.5", so a service may send ids and ports quoted or bare.
             expectText(n.id, "42");
             expectText(n.port, "8443");
             expectText(n.name, "true");
             expectText(n.region, "1.5");
         }},
        {"absent and null keys are none", R"({"host": null})",
         [](const Node& n) {
             // The item has host as null and lacks the other three keys, and both forms must give
             // an empty optional, not an empty string.
             EXPECT_FALSE(n.host);
             EXPECT_FALSE(n.ip);
             EXPECT_FALSE(n.provider);
             EXPECT_FALSE(n.status);
         }},
        {"empty status ip reads as ip", R"({"ip": "10.1.1.1", "status_ip": ""})",
         [](const Node& n) { expectText(n.statusIp, "10.1.1.1"); }},
        {"absent status ip reads as ip", R"({"ip": "10.1.1.1"})",
         [](const Node& n) { expectText(n.statusIp, "10.1.1.1"); }},
        {"status ip of its own", R"({"ip": "10.1.1.1", "status_ip": "10.2.2.2"})",
         [](const Node& n) { expectText(n.statusIp, "10.2.2.2"); }},
        {"max online twelve point nine", R"({"max_online": 12.9})", [](const Node& n) { EXPECT_EQ(n.maxOnline, 12); }},
        {"max online as text", R"({"max_online": "12.9"})", [](const Node& n) { EXPECT_EQ(n.maxOnline, 12); }},
        {"max online negative truncates toward zero", R"({"max_online": "-3.7"})",
         [](const Node& n) { EXPECT_EQ(n.maxOnline, -3); }},
        {"max online not a number", R"({"max_online": "many"})", [](const Node& n) { EXPECT_EQ(n.maxOnline, 0); }},
        {"max online a boolean", R"({"max_online": true})", [](const Node& n) { EXPECT_EQ(n.maxOnline, 0); }},
        {"max online absent", R"({})", [](const Node& n) { EXPECT_EQ(n.maxOnline, 0); }},
        {"isp pieces trimmed, empty ones dropped", R"({"isp": " cmcc , ,unicom ,telecom,"})",
         [](const Node& n) {
             // The text splits at its commas into " cmcc ", " ", "unicom ", "telecom" and "".
             // Trimming comes before the emptiness test, so the blank second piece goes as well as
             // the last, and three names remain in their order.
             ASSERT_TRUE(n.ispList);
             EXPECT_EQ(*n.ispList, (QStringList{QStringLiteral("cmcc"), QStringLiteral("unicom"), QStringLiteral("telecom")}));
         }},
        {"isp absent", R"({})", [](const Node& n) { EXPECT_FALSE(n.ispList); }},
        {"isp of only commas is an empty list", R"({"isp": ",,"})",
         [](const Node& n) {
             // A key that is present but names nothing still gives a list, which keeps it apart
             // from the absent key of the row above.
             ASSERT_TRUE(n.ispList);
             EXPECT_TRUE(n.ispList->isEmpty());
         }},
        {"ipv6 true", R"({"ipv6_enable": true})", [](const Node& n) { EXPECT_TRUE(n.ipv6Enabled); }},
        {"ipv6 text true", R"({"ipv6_enable": "true"})", [](const Node& n) { EXPECT_TRUE(n.ipv6Enabled); }},
        {"ipv6 one as number", R"({"ipv6_enable": 1})", [](const Node& n) { EXPECT_FALSE(n.ipv6Enabled); }},
        {"ipv6 one as text", R"({"ipv6_enable": "1"})", [](const Node& n) { EXPECT_FALSE(n.ipv6Enabled); }},
        {"ipv6 upper-case text", R"({"ipv6_enable": "TRUE"})", [](const Node& n) { EXPECT_FALSE(n.ipv6Enabled); }},
        {"disable false but offline", R"({"disable": false, "status": "offline"})",
         [](const Node& n) { EXPECT_TRUE(n.disabled); }},
        {"disable as text", R"({"disable": "true", "status": "online"})", [](const Node& n) { EXPECT_TRUE(n.disabled); }},
        {"disable as boolean", R"({"disable": true})", [](const Node& n) { EXPECT_TRUE(n.disabled); }},
        {"disable one is not true", R"({"disable": "1", "status": "online"})",
         [](const Node& n) { EXPECT_FALSE(n.disabled); }},
        {"status other than offline", R"({"status": "busy"})", [](const Node& n) {
             // Of the status values tried here only "offline" disables a node; "busy" leaves it
             // enabled and is kept as it came.
             EXPECT_FALSE(n.disabled);
             expectText(n.status, "busy");
         }},
        {"not a map", R"(["free", "jp"])",
         [](const Node& n) {
             // An array in place of an object must not throw: it reads like an item that has no
             // keys.
             EXPECT_FALSE(n.type);
             EXPECT_FALSE(n.region);
             EXPECT_FALSE(n.ispList);
             EXPECT_FALSE(n.disabled);
         }},
        {"speed-test results start empty", R"({"id": "7"})",
         [](const Node& n) {
             // An item from the service carries no measurement, so a node that was just read must
             // not look as if it had been tested.
             EXPECT_FALSE(n.testRunId);
             EXPECT_FALSE(n.totalMs);
             EXPECT_FALSE(n.delayMs);
             EXPECT_FALSE(n.mismatchPenaltyMs);
             EXPECT_FALSE(n.testError);
         }},
    };
    for (const ParseCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        testCase.check(Node::fromJson(parsed(testCase.item)));
    }
}

TEST(NodeSerialise, WritesEveryKeyInOrderWithoutMode)
{
    // The values are picked so that what is written differs from what was read: mode beside type,
    // a bare id, no status_ip, a fractional limit as text, disable "false" under an offline
    // status, and a space inside isp.
    const Node node = Node::fromJson(parsed(R"({"mode": "vip", "type": "regular", "id": 5, "name": "Tokyo 1",
        "host": "t1.test", "ip": "10.0.0.5", "port": 443, "region": "jp_tokyo", "provider": "p",
        "max_online": "99.5", "tls_mode": "1", "dns_protocol": "https", "linkup_limit": "10",
        "linkdown_limit": "20", "ipv6_enable": "true", "disable": "false", "status": "offline",
        "isp": "a, b"})"));
    const Json written = node.toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items())
        keys.push_back(key);
    // The order is not alphabetical, so this also relies on Json keeping its keys in the order of
    // insertion. There is no "mode" key: its value has moved into "type".
    const std::vector<std::string> expectedKeys{"type", "id", "name", "host", "ip", "status_ip", "port", "region",
                                                "provider", "max_online", "tls_mode", "dns_protocol", "linkup_limit",
                                                "linkdown_limit", "ipv6_enable", "disable", "status", "isp"};
    EXPECT_EQ(keys, expectedKeys);
    EXPECT_EQ(written["type"], "vip");
    // The item had no status_ip; reading filled it from ip, and writing makes that fallback a
    // value of its own.
    EXPECT_EQ(written["status_ip"], "10.0.0.5");
    // "99.5" was truncated on reading and goes out as a number, not as text.
    EXPECT_EQ(written["max_online"], 99);
    EXPECT_EQ(written["ipv6_enable"], true);
    // Offline makes the flag, and the flag is what is written.
    EXPECT_EQ(written["disable"], true);
    // The list is joined with bare commas, so the space of "a, b" is gone after one round.
    EXPECT_EQ(written["isp"], "a,b");
}

TEST(NodeSerialise, AbsentFieldsWriteNullAndReadBackTheSame)
{
    const Node sparse = Node::fromJson(parsed(R"({"type": "free", "region": "us"})"));
    const Json written = sparse.toJson();
    // The written object is const, and indexing a const Json needs the key to be there. A null is
    // therefore a key written with null, not a key left out.
    EXPECT_TRUE(written["isp"].is_null());
    EXPECT_TRUE(written["host"].is_null());
    // The two flags have no absent state, so a missing key is written as false instead of null.
    EXPECT_EQ(written["ipv6_enable"], false);
    EXPECT_EQ(written["disable"], false);

    const Node full = Node::fromJson(parsed(R"({"type": "regular", "id": "9", "name": "n", "host": "h",
        "ip": "1.2.3.4", "status_ip": "5.6.7.8", "port": "8443", "region": "sg", "provider": "x",
        "max_online": 12.9, "tls_mode": "1", "dns_protocol": "tls", "linkup_limit": "1",
        "linkdown_limit": "2", "ipv6_enable": true, "disable": "true", "status": "online", "isp": " a ,b,"})"));
    for (const Node& original : {sparse, full}) {
        const Json once = original.toJson();
        const Node again = Node::fromJson(once);
        // The comparison is with the first written form and not with the source text, because the
        // first reading normalises: 12.9 becomes 12 and " a ,b," becomes "a,b". From then on
        // another round must change nothing.
        EXPECT_EQ(again.toJson(), once);
        EXPECT_EQ(again.ispList, original.ispList);
        EXPECT_EQ(again.disabled, original.disabled);
    }
}

TEST(NodeIdentity, SameNodeComparesIdHostIpAndPort)
{
    const Json base = parsed(R"({"id": "1", "host": "h", "ip": "1.1.1.1", "port": "443", "name": "a", "tls_mode": "0"})");
    struct Case {
        const char* name;
        const char* key;
        Json value;
        bool same;
    };
    // Each row replaces one key of the base item. Name and tls mode may differ within one node;
    // id, host, ip and port may not. The bare port 443 still matches, as it reads as the text
    // "443".
    const Case cases[] = {
        {"other name", "name", "b", true},
        {"other tls mode", "tls_mode", "1", true},
        {"other id", "id", "2", false},
        {"other host", "host", "g", false},
        {"other ip", "ip", "1.1.1.2", false},
        {"other port", "port", "8443", false},
        {"port as number reads the same", "port", 443, true},
        {"missing id against present", "id", nullptr, false},
    };
    const Node a = Node::fromJson(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json changed = base;
        // A nullptr value becomes a JSON null, which reads as no id, so that row compares an
        // absent id with "1".
        changed[c.key] = c.value;
        EXPECT_EQ(Node::isSameNode(a, Node::fromJson(changed)), c.same);
    }
    // Fields absent on both sides count as equal, so two empty nodes are the same node.
    EXPECT_TRUE(Node::isSameNode(Node{}, Node{}));
}

} // namespace
} // namespace velmor::app
