#pragma once
// The split rules as the core applies them to host names. A rules text is one of two forms:
//
// - a pattern (the client's one regular expression, or a fixed text from the service): a
//   host matches when the pattern matches anywhere in it;
// - a rule set, a JSON object {"form": "domain_sets", ...} the client sends when its list is
//   too long for one pattern: literal names by match type and the service's extra pattern,
//   matched as the one pattern built from them would match (see matches()).
//
// A matched host is one the tunnel routes in split mode. Loading is all or nothing: a text
// that is neither form leaves the rules in force as they were.
#include <QRegularExpression>

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>

namespace velmor::standins {

class RuleMatcher {
public:
    // Matches every host, as the runner's "no rules" text does.
    RuleMatcher();

    [[nodiscard]] bool load(std::string_view rules);
    [[nodiscard]] bool matches(std::string_view host) const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    using Names = std::unordered_set<std::string, Hash, std::equal_to<>>;

    // Literal names of one match type, with the lengths they come in, so a host is looked
    // up once per length rather than against every name.
    struct Literals {
        Names names;
        std::set<std::size_t> lengths;
        void add(std::string name);
    };

    struct RuleSet {
        bool excluded = false;
        Names equals;
        Names wildcard;
        Literals startswith;
        Literals endswith;
        Literals contains;
        std::optional<QRegularExpression> extra;
        [[nodiscard]] bool inList(std::string_view host) const;
    };

    // A JSON object whose "form" is "domain_sets".
    [[nodiscard]] static bool isRuleSet(std::string_view rules);
    [[nodiscard]] static std::optional<RuleSet> ruleSetOf(std::string_view rules);

    std::variant<QRegularExpression, RuleSet> m_rules;
};

} // namespace velmor::standins
