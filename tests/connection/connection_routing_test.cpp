// Routing modes and split rules: the capabilities the configuration gives, the mode table,
// the rules text the runner receives, and the order of the calls a routing change makes.
#include "tests/connection/controller_harness.h"

#include "app/connection/model/split_routing.h"
#include "app/foundation/async/spawn.h"

#include <gtest/gtest.h>

#include <chrono>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;
using Mode = FakeRunner::Mode;

Json parse(const char* text) { return Json::parse(text); }

// Drops status polls and log lines, whose number and timing are not what the tests check, so the
// remaining names can be compared as one exact sequence.
std::vector<std::string> commandsOf(const FakeRunner& runner)
{
    std::vector<std::string> methods = runner.methods();
    std::erase_if(methods, [](const std::string& m) { return m == "get_status" || m == "print"; });
    return methods;
}

// Reads the latest call of the method. The two marker texts keep "no such call" and "call without
// this key" apart from an empty string, which is a valid argument: one rules case expects exactly
// that.
std::string argumentOf(const FakeRunner& runner, const std::string& method, const std::string& key)
{
    const std::vector<FakeRunner::Call> calls = runner.callsOf(method);
    if (calls.empty())
        return "<not sent>";
    const Json arguments = fromEncodable(calls.back().arguments);
    return arguments.value(key, std::string("<missing>"));
}

class RoutingTest : public ControllerTest {
public:
    void startFresh(Mode mode, const std::function<void(Preferences&)>& prepare = {})
    {
        // The controller shares ownership of the old store, so it goes before the store is
        // replaced. start() alone would keep the store and carry one case's preferences into the
        // next.
        m_controller.reset();
        m_preferences = std::make_shared<Preferences>(nullptr, Preferences::Hooks{});
        start(mode, prepare);
    }

    // The tunnel up in global routing, then the routing-mode page's split choice.
    void upThenPickSplitRouting(Mode mode)
    {
        startFresh(mode);
        // Also clears the recorded calls, so what a test compares afterwards starts with the
        // routing change.
        bringUp();
        // The two setters change the controller's state; the runner hears of it when
        // applyRoutingState() runs.
        controller().setGlobalMode(false);
        controller().setSplitModeFilter(QStringLiteral("domain_included"));
    }
};

// ---------------------------------------------------------------- capabilities and the table

TEST_F(RoutingTest, SplitDomainOffForcesGlobalRoutingButTheTableStillListsSplitModes)
{
    startFresh(Mode::Helper, [](Preferences& p) { (void)p.setBool(QStringLiteral("globalMode"), false); });
    // Shows that the stored split choice was in force, so the switch to global below comes from
    // loading the capabilities.
    ASSERT_FALSE(controller().isGlobalMode());
    // The values are read leniently: upper-case OFF turns split routing off and the string "1"
    // turns the app mode on.
    controller().loadSplitCapabilities(parse(R"({"split_domain": "OFF", "split_app": "1"})"));
    EXPECT_FALSE(controller().splitCapabilities().at(QStringLiteral("split_mode_available")));
    EXPECT_TRUE(controller().splitCapabilities().at(QStringLiteral("split_app_mode_enabled")));
    EXPECT_TRUE(controller().isGlobalMode());

    const Json table = controller().routingModeTable();
    std::vector<std::string> names;
    for (const auto& [name, entry] : table.items())
        names.push_back(name);
    // The order counts too: the global modes come before the split ones, in the order the table
    // lists them.
    EXPECT_EQ(names, (std::vector<std::string>{"global_tun", "global_proxy", "split_proxy_domain_included",
                                               "split_proxy_domain_excluded"}));
    // Comparing the dumped text fixes the order of the keys as well as their values, so adding a
    // field elsewhere in the entry fails here.
    EXPECT_EQ(table["split_proxy_domain_included"].dump(),
              R"({"global":false,"method":"proxy","filter":"domain_included","available":false,)"
              R"("default_translation_key":"split_proxy"})");
    EXPECT_EQ(table["split_proxy_domain_excluded"]["available"], false);
    // A global entry has neither a filter nor an availability flag.
    EXPECT_EQ(table["global_tun"].dump(), R"({"global":true,"method":"tun"})");
}

TEST_F(RoutingTest, TableByRunnerModeAndConfiguration)
{
    struct Case {
        const char* name;
        Mode mode;
        const char* osVersion;
        const char* routingModes;
        const char* expected;
    };
    // A dynamic configuration makes both domain filters available and gives no default key. A
    // fixed one makes just the included filter available and puts the key on it. The method in the
    // names follows the runner: net_ext for the packet tunnel, proxy for split modes of the
    // helper, and on Windows 7 global_tun is left out.
    const Case cases[] = {
        {"dynamic packet tunnel: excluded available, no default key", Mode::PacketTunnel, "Debian", R"({"split_domain":"dynamic"})",
         R"({"global_net_ext":{"global":true,"method":"net_ext"},)"
         R"("split_net_ext_domain_included":{"global":false,"method":"net_ext","filter":"domain_included","available":true},)"
         R"("split_net_ext_domain_excluded":{"global":false,"method":"net_ext","filter":"domain_excluded","available":true}})"},
        {"fixed helper on windows 7: no tun mode", Mode::Helper, "Microsoft Windows 7 Professional", R"({"split_domain":"fixed"})",
         R"({"global_proxy":{"global":true,"method":"proxy"},)"
         R"("split_proxy_domain_included":{"global":false,"method":"proxy","filter":"domain_included","available":true,"default_translation_key":"split_proxy"},)"
         R"("split_proxy_domain_excluded":{"global":false,"method":"proxy","filter":"domain_excluded","available":false}})"},
    };
    for (const Case& c : cases) {
        // Assigned before the start, because the controller gets its copy of the version text when
        // it is built.
        m_osVersion = QString::fromLatin1(c.osVersion);
        startFresh(c.mode);
        controller().loadSplitCapabilities(parse(c.routingModes));
        EXPECT_EQ(controller().routingModeTable().dump(), c.expected) << c.name;
    }
}

TEST_F(RoutingTest, AFilterTheConfigurationNoLongerAllowsGoesBackToGlobalRouting)
{
    struct Case {
        const char* name;
        const char* routingModes;
        const char* storedFilter;
        QString filterAfter;
        bool globalAfter;
    };
    // In the first row apps_included is stored but split_app is false, so the filter is cleared
    // and routing becomes global. The second row allows apps, here with the string "true", and
    // keeps its filter. Under a fixed configuration the stored filter plays no part and
    // domain_included is derived, so routing stays split.
    const Case cases[] = {
        {"dynamic without apps: app filter cleared", R"({"split_domain":"dynamic","split_app":false})", "apps_included",
         QString(), true},
        {"dynamic with apps: app filter kept", R"({"split_domain":"dynamic","split_app":"true"})", "apps_excluded",
         QStringLiteral("apps_excluded"), false},
        {"fixed: the stored filter is not used", R"({"split_domain":"fixed","split_app":false})", "apps_included",
         QStringLiteral("domain_included"), false},
        {"dynamic domain filter stays", R"({"split_domain":"dynamic"})", "domain_excluded",
         QStringLiteral("domain_excluded"), false},
    };
    for (const Case& c : cases) {
        startFresh(Mode::Helper, [&c](Preferences& p) {
            (void)p.setBool(QStringLiteral("globalMode"), false);
            (void)p.setString(QStringLiteral("splitModeFilter"), QString::fromLatin1(c.storedFilter));
        });
        controller().loadSplitCapabilities(parse(c.routingModes));
        // The corrected global flag is written in detached work and is checked in the store below.
        drain();
        EXPECT_EQ(controller().splitFilter(), c.filterAfter) << c.name;
        EXPECT_EQ(controller().isGlobalMode(), c.globalAfter) << c.name;
        // The fallback is also saved, so the stored flag agrees with the mode in force. Rows that
        // stay split have no such write to check.
        if (c.globalAfter) {
            EXPECT_EQ(m_preferences->getBool(QStringLiteral("globalMode")), true) << c.name;
        }
    }
}

// ---------------------------------------------------------------- the rules text

TEST(SplitRoutingTest, AliasesEscapeExactlyThePatternMetacharacters)
{
    // Places each metacharacter between letters so that a missed or doubled backslash shows: a.b
    // becomes a\.b. The dash, slash and underscore at the end must come through unchanged.
    EXPECT_EQ(escapeRuleAlias(QStringLiteral(R"(a.b*c+d?e^f$g|h(i)j[k]l{m}n\o-p/q_r)")),
              QStringLiteral(R"(a\.b\*c\+d\?e\^f\$g\|h\(i\)j\[k\]l\{m\}n\\o-p/q_r)"));
}

// The size the bound is held to is the rule text's size as a JSON string, as the tunnel's
// links carry it: escapes count, multi-byte characters count their bytes.
TEST(SplitRoutingTest, TheRulesSizeIsTheirSizeAsAJsonString)
{
    const QString texts[] = {
        QString(),
        QStringLiteral("(?:^|.*\\.)example\\.com$"),
        QStringLiteral("\"quoted\"\ttab\nline\r\b\f"),
        QString(QChar(0x01)) + QChar(0x1F) + QStringLiteral("controls"),
        QStringLiteral("例子.中国|ümlaut.de|😀.example"),
    };
    for (const QString& text : texts) {
        const std::string dumped = Json(text.toStdString()).dump();
        // Takes off the two quotes that dump() puts around the text. The empty string dumps as two
        // bytes and so counts 0.
        EXPECT_EQ(tunnelRulesBytes(text), static_cast<qint64>(dumped.size()) - 2) << text.toStdString();
    }
}

TEST_F(RoutingTest, RulesTextSentToTheRunner)
{
    struct Case {
        const char* name;
        Mode mode;
        const char* filter;
        const char* routingModes;
        // None: nothing stored (the default map is written).
        std::optional<const char*> storedRules;
        std::map<QString, QString> remote;
        const char* expected;
    };
    // One-letter rules make it easy to see where the remote text lands in the expected pattern,
    // and whether it is there at all.
    const std::map<QString, QString> extras = {
        {QStringLiteral("split_routing_domain_included_rules"), QStringLiteral("R")},
        {QStringLiteral("split_routing_domain_excluded_rules"), QStringLiteral("Q")},
    };
    // The entry named "Default", in either case, is the marker: it adds no pattern of its own but
    // lets the service's rules join the user's.
    const char* equalsWithMarker =
        R"({"split_proxy_domain_included":[{"name":"Default"},{"name":"x","matchType":"equals","aliasURL":["a.b"]}],)"
        R"("split_proxy_domain_excluded":[{"name":"default"},{"name":"x","matchType":"equals","aliasURL":["a.b"]}]})";
    // Traced for the first row: the alias a.b is escaped to a\.b, "equals" anchors it as ^a\.b$,
    // the list is wrapped in (?:...), and the marker adds R as a second alternative. The excluded
    // form puts the list in a negative lookahead instead. An empty list becomes -^-^-, which
    // cannot match, since ^ would have to hold after a dash. Stored rules that do not parse, or
    // are not an object, give that same pattern without the remote text. A fixed configuration
    // ignores the stored rules.
    const Case cases[] = {
        {"included with the marker", Mode::Helper, "domain_included", R"({"split_domain":"dynamic"})",
         equalsWithMarker, extras, R"(((?:^a\.b$))|(R))"},
        {"excluded with the marker", Mode::Helper, "domain_excluded", R"({"split_domain":"dynamic"})",
         equalsWithMarker, extras, R"(^(?!.*(?:^a\.b$))(Q).*$)"},
        {"excluded without the marker", Mode::PacketTunnel, "domain_excluded", R"({"split_domain":"dynamic"})",
         R"({"split_net_ext_domain_excluded":[{"name":"x","matchType":"wildcard","aliasURL":["a.b"]}]})", extras,
         R"(^(?!.*(?:(?:^|.*\.)a\.b$)).*$)"},
        {"no match type, several rules and aliases in order", Mode::PacketTunnel, "domain_included",
         R"({"split_domain":"dynamic"})",
         R"({"split_net_ext_domain_included":[{"name":"one","aliasURL":["a.b","c"]},"skipped",)"
         R"({"name":"two","matchType":"startswith","aliasURL":["d"]},{"name":"three","matchType":"endswith","aliasURL":[5]}]})",
         extras, R"((?:.*a\.b.*|.*c.*|^d.*|.*5$))"},
        {"the default map: marker only", Mode::Helper, "domain_included", R"({"split_domain":"dynamic"})",
         std::nullopt, extras, R"(((?:-^-^-))|(R))"},
        // Only the marker and no remote rules: the list is empty, so nothing is routed by it
        // (an empty extra group would match every host).
        {"the default map, no remote rules", Mode::Helper, "domain_included", R"({"split_domain":"dynamic"})",
         std::nullopt, {}, "(?:-^-^-)"},
        {"the marker, no remote excluded rules", Mode::Helper, "domain_excluded", R"({"split_domain":"dynamic"})",
         equalsWithMarker, {}, R"(^(?!.*(?:^a\.b$)).*$)"},
        {"bad stored rules, included", Mode::Helper, "domain_included", R"({"split_domain":"dynamic"})", "{oops",
         extras, "(?:-^-^-)"},
        {"bad stored rules, excluded", Mode::Helper, "domain_excluded", R"({"split_domain":"dynamic"})", "[1,2]",
         extras, "^(?!.*(?:-^-^-)).*$"},
        {"fixed: the service's included rules", Mode::Helper, "domain_included", R"({"split_domain":"fixed"})",
         equalsWithMarker, extras, "R"},
        {"fixed: split_tunnel_rules first", Mode::Helper, "domain_included", R"({})", equalsWithMarker,
         {{QStringLiteral("split_tunnel_rules"), QStringLiteral("T")},
          {QStringLiteral("split_routing_domain_included_rules"), QStringLiteral("R")}},
         "T"},
        {"fixed: nothing configured", Mode::Helper, "domain_included", R"({})", std::nullopt, {}, ""},
    };
    for (const Case& c : cases) {
        startFresh(c.mode, [&c](Preferences& p) {
            (void)p.setBool(QStringLiteral("globalMode"), false);
            (void)p.setString(QStringLiteral("splitModeFilter"), QString::fromLatin1(c.filter));
            if (c.storedRules)
                (void)p.setString(QStringLiteral("splitRouteRules"), QString::fromUtf8(*c.storedRules));
        });
        // The reader looks into this map at each call, so filling it after the start is early
        // enough. Assigning it also removes the previous row's values.
        m_remote = c.remote;
        // Has to come before the routing is applied, as it decides whether the stored rules or the
        // service's rules are sent.
        controller().loadSplitCapabilities(parse(c.routingModes));
        run(controller().applyRoutingState());
        EXPECT_EQ(argumentOf(runner(), "set_rules", "rules"), c.expected) << c.name;
        // These rows all route split, and split routing sends the force flag as "off".
        EXPECT_EQ(argumentOf(runner(), "set_force_routing", "state"), "off") << c.name;
    }
}

TEST_F(RoutingTest, AFreshInstallWritesTheDefaultRulesAtOnce)
{
    startFresh(Mode::Helper);
    // Building the controller writes nothing; the first access to the rules does.
    EXPECT_EQ(m_preferences->getString(QStringLiteral("splitRouteRules")), std::nullopt);
    (void)controller().splitRouteRules();
    // The default map is saved in detached work, so the store is read after the drain.
    drain();
    const std::optional<QString> stored = m_preferences->getString(QStringLiteral("splitRouteRules"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(Json::parse(stored->toStdString()), defaultSplitRouteRules());
    EXPECT_EQ(defaultSplitRouteRules().size(), 6U);

    // The editor's change is what the next process reads.
    const Json changed = parse(R"([{"name":"n","aliasURL":["x.y"]}])");
    // The accessor returns a reference to the controller's own map. The assignment changes that
    // copy, and the save below puts it in the store.
    controller().splitRouteRules()["split_proxy_domain_included"] = changed;
    run(controller().saveSplitRouteRules());
    m_controller.reset();
    // start() and not startFresh(): the store must survive for the new controller to read the
    // edited rules.
    start(Mode::Helper);
    EXPECT_EQ(controller().splitRouteRules()["split_proxy_domain_included"], changed);
    // Changing one list leaves the others in place, so the map still has its six entries.
    EXPECT_EQ(controller().splitRouteRules().size(), 6U);
}

// ---------------------------------------------------------------- applying a routing change

TEST_F(RoutingTest, TheSameRoutingTwiceSendsEachCallOnce)
{
    startFresh(Mode::Helper, [](Preferences& p) { (void)p.setBool(QStringLiteral("globalMode"), false); });
    run(controller().applyRoutingState());
    // The second application finds the flag and the rules as they were last sent and makes no
    // call.
    run(controller().applyRoutingState());
    EXPECT_EQ(commandsOf(runner()), (std::vector<std::string>{"set_force_routing", "set_rules"}));

    // Back to global: only the force flag changes.
    runner().clearCalls();
    controller().setGlobalMode(true);
    run(controller().applyRoutingState());
    run(controller().applyRoutingState());
    EXPECT_EQ(commandsOf(runner()), std::vector<std::string>{"set_force_routing"});
    EXPECT_EQ(argumentOf(runner(), "set_force_routing", "state"), "on");
}

TEST_F(RoutingTest, ARestartingChangeWhileUpSendsOffRoutingCallsThenOn)
{
    // Each pass begins with a fresh runner, controller and store, so the sequence holds for both
    // kinds of runner on its own.
    for (const Mode mode : {Mode::Helper, Mode::PacketTunnel}) {
        upThenPickSplitRouting(mode);
        // True asks for a restart. The routing calls go out between "off" and "on", so the tunnel
        // comes back up with the new rules already in place.
        run(controller().applyRoutingState(true));
        EXPECT_EQ(commandsOf(runner()), (std::vector<std::string>{"off", "set_force_routing", "set_rules", "on"}));
        EXPECT_TRUE(controller().tunneled());
        EXPECT_EQ(controller().connectedLevel(), 1);
        // The pending mark is cleared once the tunnel is on again; if it stayed, the next
        // application would switch on once more.
        EXPECT_FALSE(controller().restartPending());
    }
}

TEST_F(RoutingTest, AModeChangedMeanwhileKeepsTheTunnelOffUntilTheNextApplication)
{
    upThenPickSplitRouting(Mode::Helper);
    // Holds the application inside this call for two seconds of virtual time, which opens a gap
    // for the mode change.
    runner().setDelay("set_force_routing", 2s);
    bool finished = false;
    // Started detached, because run() would see it through to the end before the mode could be
    // changed.
    spawn(controller().applyRoutingState(true), &controller(), [&finished] { finished = true; });
    m_clock.advance(1s);
    // The user picks global routing again while the force flag is on its way.
    controller().setGlobalMode(true);
    // Three seconds in total, past the two-second delay, so the held call answers and the
    // application goes on.
    m_clock.advance(2s);
    drain();
    ASSERT_TRUE(finished);
    // The rules follow the mode now in force: global routing has none to send.
    EXPECT_EQ(commandsOf(runner()), (std::vector<std::string>{"off", "set_force_routing"}));
    // No "on" was sent: the mode differs from the one this application began with. The restart is
    // remembered instead of being dropped.
    EXPECT_FALSE(controller().tunneled());
    EXPECT_TRUE(controller().restartPending());

    // The next application, without a restart of its own, switches on.
    runner().clearCalls();
    runner().setDelay("set_force_routing", 0ms);
    // The last flag sent was "off" for split routing, so global routing sends it again as "on".
    // The command "on" that follows comes from the remembered restart, as this call asks for none.
    run(controller().applyRoutingState());
    EXPECT_EQ(commandsOf(runner()), (std::vector<std::string>{"set_force_routing", "on"}));
    EXPECT_EQ(argumentOf(runner(), "set_force_routing", "state"), "on");
    EXPECT_TRUE(controller().tunneled());
    EXPECT_FALSE(controller().restartPending());
}

TEST_F(RoutingTest, AChangeWithoutRestartLeavesAnUpTunnelAlone)
{
    upThenPickSplitRouting(Mode::Helper);
    // Without the restart argument the flag and the rules go to the running tunnel, with neither
    // "off" nor "on" around them.
    run(controller().applyRoutingState());
    EXPECT_EQ(commandsOf(runner()), (std::vector<std::string>{"set_force_routing", "set_rules"}));
    EXPECT_TRUE(controller().tunneled());
}

} // namespace
} // namespace velmor::app
