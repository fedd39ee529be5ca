// The split rules from the user's list to the tunnel core's answer for a host name: the text
// the controller sends (one pattern, or the rule set for a list too long for one) loaded into
// the stand-in core and asked about host names.
#include "tests/connection/controller_harness.h"
#include "tests/connection/split_rule_lists.h"

#include "app/connection/model/split_routing.h"
#include "app/foundation/text/json_writer.h"
#include "standins/tunnel-core/core.h"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

using Mode = FakeRunner::Mode;
using test::mixedRuleList;
using test::ruleMatches;

bool coreRoutes(const std::string& host) { return TunnelMatchesHost(host.c_str()) == 1; }

// Each host a rule names routed and each near miss not, or (an excluded mode) the other way.
void expectListRouting(const test::RuleListCase& list, bool namedAreRouted)
{
    for (const std::string& host : list.routed)
        ASSERT_EQ(coreRoutes(host), namedAreRouted) << host;
    for (const std::string& host : list.missed)
        ASSERT_EQ(coreRoutes(host), !namedAreRouted) << host;
}

std::string sentRules(const FakeRunner& runner)
{
    const std::vector<FakeRunner::Call> calls = runner.callsOf("set_rules");
    if (calls.empty())
        return "<not sent>";
    return fromEncodable(calls.back().arguments).value("rules", std::string("<missing>"));
}

// Both texts for one list, as the controller would build them.
enum class Routed { None, Some, All };

struct BothForms {
    std::string pattern;
    std::string ruleSet;
};

BothForms bothForms(const char* rules, bool excluded, const QString& extra)
{
    const RulePatterns patterns = patternsOfRules(Json::parse(rules));
    return {toUtf8String(domainRulesRegex(patterns.useExtra, patterns.patterns, excluded, extra)),
            toUtf8String(domainRuleSet(patterns, excluded, extra))};
}

// A short list routes the same hosts whether the core is given the one pattern or the rule
// set: the set's reading of every match type, the marker and the extra rules is the pattern's.
TEST(SplitRulesMatching, ThePatternAndTheRuleSetOfAListRouteTheSameHosts)
{
    const char* everyType =
        R"([{"name":"default"},)"
        R"({"name":"e","matchType":"equals","aliasURL":["a.b"]},)"
        R"({"name":"w","matchType":"wildcard","aliasURL":["w.io"]},)"
        R"({"name":"s","matchType":"startswith","aliasURL":["st-"]},)"
        R"({"name":"n","matchType":"endswith","aliasURL":[".end"]},)"
        R"({"name":"c","aliasURL":["mid",".x."]},)"
        R"x({"name":"t","matchType":"unknown","aliasURL":["(paren)","a+b"]}])x";
    const char* withoutMarker = R"([{"name":"w","matchType":"wildcard","aliasURL":["w.io"]},)"
                                R"({"name":"s","matchType":"startswith","aliasURL":["st-"]}])";
    const char* emptyAliases = R"([{"name":"s","matchType":"startswith","aliasURL":[""]}])";
    struct Case {
        const char* name;
        const char* rules;
        bool excluded;
        QString extra;
        // Whether the list routes none, some or all of the hosts below: guards against a
        // case that agrees in both forms only because it routes nothing (or everything).
        Routed routed;
    };
    const Case cases[] = {
        {"every type, included, extra", everyType, false, QStringLiteral("^svc\\d+\\."), Routed::Some},
        {"every type, excluded, extra", everyType, true, QStringLiteral("svc|x"), Routed::Some},
        {"every type, included, no extra", everyType, false, QString(), Routed::Some},
        {"every type, excluded, no extra", everyType, true, QString(), Routed::Some},
        {"no marker: the extra stays out", withoutMarker, false, QStringLiteral(".*"), Routed::Some},
        {"only the marker, no extra: nothing is routed", R"([{"name":"Default"}])", false, QString(), Routed::None},
        {"only the marker, excluded: everything is routed", R"([{"name":"default"}])", true, QString(), Routed::All},
        {"an empty startswith alias matches every name", emptyAliases, false, QString(), Routed::All},
    };
    const std::vector<std::string> hosts = {
        "a.b", "xa.b", "a.b.c", "aab",  "w.io",  "sub.w.io", "xw.io", "w.io.x",  "st-1",    "x-st-1", "z.end",
        "end", "a.mid.b", "mi-d", "p.x.q", "pxq", "(paren)", "paren", "a+b.c",  "aab.c", "svc12.x", "",
    };
    for (const Case& c : cases) {
        const BothForms forms = bothForms(c.rules, c.excluded, c.extra);
        std::size_t routed = 0;
        for (const std::string& host : hosts) {
            ASSERT_EQ(TunnelSetRules(forms.pattern.c_str()), 0) << c.name;
            const bool byPattern = coreRoutes(host);
            ASSERT_EQ(TunnelSetRules(forms.ruleSet.c_str()), 0) << c.name;
            EXPECT_EQ(coreRoutes(host), byPattern) << c.name << ": " << host;
            routed += byPattern ? 1 : 0;
        }
        const Routed seen = routed == 0 ? Routed::None : routed == hosts.size() ? Routed::All : Routed::Some;
        EXPECT_EQ(seen, c.routed) << c.name;
    }
}

TEST(SplitRulesMatching, ATextTheCoreCannotReadLeavesTheRulesInForce)
{
    ASSERT_EQ(TunnelSetRules("^keep$"), 0);
    for (const char* bad : {"(unclosed", R"({"form":"domain_sets","equals":[1]})",
                            R"({"form":"domain_sets","contains":"x"})", R"({"form":"domain_sets","extra":"("})"}) {
        EXPECT_EQ(TunnelSetRules(bad), -1) << bad;
        EXPECT_TRUE(coreRoutes("keep")) << bad;
        EXPECT_FALSE(coreRoutes("other")) << bad;
    }
    EXPECT_EQ(TunnelSetRules(nullptr), -1);
    // An object that is not a rule set is a pattern like any other text.
    EXPECT_EQ(TunnelSetRules(R"({"a":1})"), 0);
}

// The longest text that still goes as one pattern compiles, written in the way that costs
// the pattern engine most (long literal runs; many tiny alternatives).
TEST(SplitRulesMatching, TheLongestTextSentAsAPatternCompiles)
{
    Json longAlias = Json::array({Json{{"name", "long"}, {"matchType", "equals"}, {"aliasURL", Json::array()}}});
    longAlias[0]["aliasURL"].push_back(std::string(static_cast<std::size_t>(kLongestRulesPattern) - 8, 'q'));
    Json tiny = Json::array();
    // "(?:" + n times "^d$" joined by "|" + ")": 4n + 3 characters.
    for (int i = 0; 4 * (static_cast<qsizetype>(tiny.size()) + 1) + 3 <= kLongestRulesPattern; ++i)
        tiny.push_back(Json{{"name", "t"}, {"matchType", "equals"}, {"aliasURL", Json::array({std::to_string(i % 10)})}});
    for (const Json& rules : {longAlias, tiny}) {
        const RulePatterns patterns = patternsOfRules(rules);
        const QString text = domainRulesRegex(false, patterns.patterns, false, QString());
        ASSERT_LE(text.size(), kLongestRulesPattern);
        ASSERT_GT(text.size(), kLongestRulesPattern - 64);
        EXPECT_EQ(TunnelSetRules(toUtf8String(text).c_str()), 0) << text.size();
    }
}

class LongRuleListTest : public ControllerTest {
public:
    // The list stored for `mode` and applied as the start-up does; what the runner got.
    std::string applyList(const Json& list, const char* mode, const char* filter)
    {
        m_controller.reset();
        m_preferences = std::make_shared<Preferences>(nullptr, Preferences::Hooks{});
        Json stored = Json::object();
        stored[mode] = list;
        start(Mode::Helper, [&stored, filter](Preferences& p) {
            (void)p.setBool(QStringLiteral("globalMode"), false);
            (void)p.setString(QStringLiteral("splitModeFilter"), QString::fromLatin1(filter));
            (void)p.setString(QStringLiteral("splitRouteRules"), toQString(writeCompactJson(stored)));
        });
        controller().loadSplitCapabilities(Json::parse(R"({"split_domain":"dynamic"})"));
        run(controller().applyRoutingState());
        return sentRules(runner());
    }
};

// 10,000 rules of every type, with the marker and the service's extra rules, through the
// controller to the core: every host a rule names is routed, no near miss is, and a sample
// of all of them agrees with a reading of the rules one by one. The one pattern of the same
// list would not even compile.
TEST_F(LongRuleListTest, TenThousandRulesRouteWhatTheyNameAndNothingElse)
{
    const test::RuleListCase list = mixedRuleList(10000);
    Json rules = list.rules;
    rules.push_back(Json{{"name", "default"}});
    m_remote = {{QStringLiteral("split_routing_domain_included_rules"), QStringLiteral("^svc\\d+\\.extra$")},
                {QStringLiteral("split_routing_domain_excluded_rules"), QStringLiteral("(?!blocked)")}};

    const std::string included = applyList(rules, "split_proxy_domain_included", "domain_included");
    const RulePatterns patterns = patternsOfRules(rules);
    const QString onePattern = controller().buildDomainRulesRegex(true, patterns.patterns,
                                                                  QStringLiteral("split_proxy_domain_included"));
    EXPECT_EQ(TunnelSetRules(toUtf8String(onePattern).c_str()), -1) << "one pattern of 10,000 rules compiled";
    ASSERT_EQ(TunnelSetRules(included.c_str()), 0) << included.substr(0, 200);

    expectListRouting(list, true);
    EXPECT_TRUE(coreRoutes("svc7.extra"));
    EXPECT_FALSE(coreRoutes("svc7.extra.x"));
    const auto routedByReading = [&list](const std::string& host) {
        return std::any_of(list.rules.begin(), list.rules.end(), [&host](const Json& r) { return ruleMatches(r, host); });
    };
    std::vector<std::string> sample;
    for (std::size_t i = 0; i < list.routed.size(); i += 97)
        sample.push_back(list.routed[i]);
    for (std::size_t i = 0; i < list.missed.size(); i += 89)
        sample.push_back(list.missed[i]);
    for (const std::string& host : sample)
        EXPECT_EQ(coreRoutes(host), routedByReading(host)) << host;

    // The excluded mode: the listed names go around the tunnel, the rest through it unless the
    // service's extra rules keep them out too.
    const std::string excluded = applyList(rules, "split_proxy_domain_excluded", "domain_excluded");
    ASSERT_EQ(TunnelSetRules(excluded.c_str()), 0) << excluded.substr(0, 200);
    expectListRouting(list, false);
    EXPECT_FALSE(coreRoutes("blocked.example"));
}

// Sites typed with capitals (and one in another script), as the editor keeps them, route the
// host names they name in both forms the list goes in (one pattern, the rule set of a long list) and both directions;
// the core itself compares case by case, as the real one does.
TEST_F(LongRuleListTest, SitesTypedWithCapitalsMatchTheirHostsInEveryForm)
{
    ASSERT_EQ(TunnelSetRules("^Mail\\.Example$"), 0);
    ASSERT_FALSE(coreRoutes("mail.example")) << "the stand-in core is laxer than the real one";

    const Json typed = Json::parse(R"([)"
                                   R"({"name":"Mail.Example.ORG","matchType":"wildcard","aliasURL":["Mail.Example.ORG"]},)"
                                   R"({"name":"EQ.Test","matchType":"equals","aliasURL":["EQ.Test"]},)"
                                   R"({"name":"Shop-","matchType":"startswith","aliasURL":["Shop-"]},)"
                                   R"({"name":".CDN.Net","matchType":"endswith","aliasURL":[".CDN.Net"]},)"
                                   R"({"name":"Bücher.DE","matchType":"wildcard","aliasURL":["Bücher.DE"]},)"
                                   R"({"name":"Video","aliasURL":["ViDeo"]}])");
    // Host names as the tunnel sees them: in lower case, a name in another script in ASCII.
    const std::vector<std::string> named = {"mail.example.org", "imap.mail.example.org", "eq.test",
                                            "shop-1.example",   "img.cdn.net",           "myvideo.site",
                                            "xn--bcher-kva.de", "www.xn--bcher-kva.de"};
    const std::vector<std::string> others = {"mail.example.org.x", "xeq.test",    "x.shop-1",
                                             "cdn.net.uk",         "vide.o",      "bcher.de"};
    for (const int longList : {0, 10000}) {
        SCOPED_TRACE(longList ? "rule set" : "one pattern");
        Json rules = mixedRuleList(longList).rules;
        for (const Json& rule : typed)
            rules.push_back(rule);
        for (const bool excluded : {false, true}) {
            SCOPED_TRACE(excluded ? "excluded" : "included");
            const char* mode = excluded ? "split_proxy_domain_excluded" : "split_proxy_domain_included";
            const std::string sent = applyList(rules, mode, excluded ? "domain_excluded" : "domain_included");
            EXPECT_EQ(sent.front() == '{', longList > 0) << sent.substr(0, 80);
            ASSERT_EQ(TunnelSetRules(sent.c_str()), 0) << sent.substr(0, 200);
            for (const std::string& host : named)
                EXPECT_EQ(coreRoutes(host), !excluded) << host;
            for (const std::string& host : others)
                EXPECT_EQ(coreRoutes(host), excluded) << host;
            // The list keeps the sites as they were typed.
            EXPECT_EQ(controller().splitRouteRules()[mode].back()["aliasURL"][0], "ViDeo");
        }
    }
}

// A list short enough for one pattern still goes as the pattern.
TEST_F(LongRuleListTest, AShortListStillGoesAsOnePattern)
{
    const test::RuleListCase list = mixedRuleList(100);
    const std::string sent = applyList(list.rules, "split_proxy_domain_included", "domain_included");
    const RulePatterns patterns = patternsOfRules(list.rules);
    EXPECT_EQ(sent, toUtf8String(domainRulesRegex(false, patterns.patterns, false, QString())));
    ASSERT_EQ(TunnelSetRules(sent.c_str()), 0);
    expectListRouting(list, true);
}

} // namespace
} // namespace velmor::app
