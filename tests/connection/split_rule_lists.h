#pragma once
// Long split-rule lists for the tests and the benchmark: rules of every match type, host
// names that each rule must route and near misses that no rule routes, and a plain
// per-rule reading of what a rule matches to judge any host by.
#include "app/foundation/text/json.h"

#include <string>
#include <vector>

namespace velmor::test {

struct RuleListCase {
    app::Json rules = app::Json::array();
    // Each routed by the rule it was made for.
    std::vector<std::string> routed;
    // Routed by none of the rules.
    std::vector<std::string> missed;
};

// `count` rules, their match types in turn: "equals", "wildcard", "startswith", "endswith",
// and "contains" (written as no match type at all, every fifth of those as "contains").
inline RuleListCase mixedRuleList(int count)
{
    RuleListCase list;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        app::Json rule = app::Json::object();
        rule["name"] = "rule " + n;
        std::string alias;
        switch (i % 5) {
        case 0:
            rule["matchType"] = "equals";
            alias = "eq" + n + ".example.com";
            list.routed.push_back(alias);
            list.missed.push_back(alias + ".evil");
            list.missed.push_back("x" + alias);
            break;
        case 1:
            rule["matchType"] = "wildcard";
            alias = "wc" + n + ".example.net";
            list.routed.push_back(alias);
            list.routed.push_back("a.b." + alias);
            list.missed.push_back("x" + alias);
            list.missed.push_back(alias + ".org");
            break;
        case 2:
            rule["matchType"] = "startswith";
            alias = "sw" + n + "-";
            list.routed.push_back(alias + "host.io");
            list.missed.push_back("x." + alias + "host.io");
            break;
        case 3:
            rule["matchType"] = "endswith";
            alias = "-ew" + n + ".org";
            list.routed.push_back("host" + alias);
            list.missed.push_back("host" + alias + ".uk");
            break;
        default:
            if (i % 25 == 4)
                rule["matchType"] = "contains";
            alias = "ct" + n + "x";
            list.routed.push_back("a." + alias + ".b");
            list.missed.push_back("a.ct" + n + ".b");
            break;
        }
        rule["aliasURL"] = app::Json::array({alias});
        list.rules.push_back(rule);
    }
    return list;
}

// Whether one rule's aliases match `host`, read from the rule itself.
inline bool ruleMatches(const app::Json& rule, const std::string& host)
{
    const std::string type = rule.value("matchType", std::string("contains"));
    for (const app::Json& entry : rule.value("aliasURL", app::Json::array())) {
        const std::string alias = entry.get<std::string>();
        const bool ends = host.size() >= alias.size() && host.compare(host.size() - alias.size(), alias.size(), alias) == 0;
        bool hit = false;
        if (type == "equals")
            hit = host == alias;
        else if (type == "wildcard")
            hit = host == alias || (ends && host.size() > alias.size() && host[host.size() - alias.size() - 1] == '.');
        else if (type == "startswith")
            hit = host.rfind(alias, 0) == 0;
        else if (type == "endswith")
            hit = ends;
        else
            hit = host.find(alias) != std::string::npos;
        if (hit)
            return true;
    }
    return false;
}

} // namespace velmor::test
