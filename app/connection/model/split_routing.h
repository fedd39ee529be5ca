// Routing without the controller: what the service's routing configuration allows, the
// user's stored per-mode domain rules, and how they become the one pattern text the tunnel
// core applies to host names (or, for a list too long for one pattern, the rule set the core
// matches the same way). Also the internet-test configuration's decoder. Pure
// functions, so that the controller, the tests and the fuzz target share them.
#pragma once

#include "app/foundation/text/json.h"

#include <QString>
#include <QStringList>

#include <map>
#include <vector>
#include <optional>

namespace velmor::app {

// The six capability flags, from the routing configuration map ({split_domain, split_app}).
// A missing or null "split_domain" counts as "fixed"; "split_app" goes through isTruthy.
[[nodiscard]] std::map<QString, bool> splitCapabilitiesFrom(const Json& routingModes);

// Every pattern metacharacter (. * + ? ^ $ | ( ) [ ] { } and backslash) behind a backslash;
// nothing else is touched, because the tunnel core reads the text as a pattern.
[[nodiscard]] QString escapeRuleAlias(const QString& alias);

// One alias (already escaped) as the pattern of its match type: "equals", "wildcard",
// "startswith", "endswith"; any other type (also "contains") matches anywhere.
[[nodiscard]] QString rulePattern(const QString& matchType, const QString& escapedAlias);

// One alias in lower case, with its rule's match type: "equals", "wildcard", "startswith",
// "endswith" or "contains" (any other type, and none, reads as "contains").
struct RuleAlias {
    QString matchType;
    QString alias;
};

struct RulePatterns {
    // The list held the "default" marker: the service's extra rules join in.
    bool useExtra = false;
    QStringList patterns;
    // The same aliases unescaped, one per pattern, in the same order.
    std::vector<RuleAlias> aliases;
};

// The patterns of one mode's rule list, in rule order then alias order. Items that are not
// maps are skipped, and so are aliases of a rule whose "aliasURL" is not a list. Aliases are
// folded to lower case, and a name in another script to its ASCII form (the editor keeps them
// as typed): the core matches host names as they come, so, and compares case by case.
[[nodiscard]] RulePatterns patternsOfRules(const Json& rules);

// The pattern text for a mode: `excluded` for the "..._excluded" modes, `extra` the
// service's extra rules of that direction, left out when empty. No patterns gives a group
// that never matches.
[[nodiscard]] QString domainRulesRegex(bool useExtra, const QStringList& patterns, bool excluded,
                                       const QString& extra);

// The longest pattern text sent as it is. A pattern engine bounds the compiled size of one
// pattern (PCRE2's default: 64K code units, which a text of 16K characters stays well
// within however its rules are written); a longer text goes as the rule set instead.
inline constexpr qsizetype kLongestRulesPattern = 16 * 1024;

// A list too long for one pattern, as the rule set the tunnel core matches exactly as it
// would match domainRulesRegex(...) of the same list: the JSON object
//   {"form": "domain_sets", "excluded": bool, "equals": [...], "wildcard": [...],
//    "startswith": [...], "endswith": [...], "contains": [...], "extra": text}
// with the aliases in lower case (not escaped), each under its match type, and "extra" only
// when it joins (the marker and a non-empty text).
[[nodiscard]] QString domainRuleSet(const RulePatterns& rules, bool excluded, const QString& extra);

// The six mode names with [{"name": "default"}] each: the stored rules of a fresh install.
[[nodiscard]] Json defaultSplitRouteRules();

// The stored JSON text of the rules, as the process keeps it: per key, a list that is empty
// or begins with a map or a text is kept (items that are not maps are skipped when the
// patterns are built); any other value is dropped. A text that is not a JSON object gives
// the empty map.
[[nodiscard]] Json decodeSplitRouteRules(const QString& stored);

// The largest rule text the tunnel is given, counted as its links carry it: each text goes
// as a JSON string inside one frame of the helper's or the packet-tunnel provider's link,
// and both take 16 MiB a frame. The tightest of them is a setting message to a running
// provider, whose JSON goes base64-encoded (4 bytes for 3) inside its frame; 11 MiB leaves
// room for that and for the rest of the largest message (the provider's start options carry
// every setting with the rules). A text past it is never sent, and the tunnel is not switched
// on in a mode that needs it.
inline constexpr qint64 kMaxTunnelRulesBytes = 11 * 1024 * 1024;
// The rule text's size as a JSON string carries it: UTF-8, with quotes, backslashes and
// control characters escaped, without the enclosing quotes.
[[nodiscard]] qint64 tunnelRulesBytes(const QString& rules);

struct InternetTestConfig {
    QStringList domains;
    bool enabled = false;
    bool disconnectOnFail = false;
};

// "internet_test_status" (none reads as "{}"): none when the text is not a JSON object.
[[nodiscard]] std::optional<InternetTestConfig> decodeInternetTestConfig(const std::optional<QString>& text);

} // namespace velmor::app
