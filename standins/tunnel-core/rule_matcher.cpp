/*
 * Turns a rules text into either a compiled pattern or a set of literal names, and tests host
 * names against whichever is held. load chooses the form, builds the whole new value aside and
 * only then assigns it to m_rules, so a refused text changes nothing. matches then goes by the
 * alternative the variant holds. Literal names are compared byte for byte, while patterns run on
 * the host decoded from UTF-8. Nothing here locks, so a caller with several threads has to keep
 * load and matches apart, as the core does with its mutex.
 */
#include "standins/tunnel-core/rule_matcher.h"

#include <nlohmann/json.hpp>

namespace velmor::standins {

namespace {

// An empty text is a valid pattern too, and matches every host.
std::optional<QRegularExpression> patternOf(std::string_view text)
{
    QRegularExpression pattern(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    if (!pattern.isValid())
        return std::nullopt;
    // Compiles now, at load time, rather than during the first matches.
    pattern.optimize();
    return pattern;
}

// Anchored, the match must begin at the first character but need not reach the end: "cdn" is found
// in "my.cdn.net" only without the anchor.
bool matchesPattern(const QRegularExpression& pattern, std::string_view host, bool anchored = false)
{
    const QString text = QString::fromUtf8(host.data(), static_cast<qsizetype>(host.size()));
    return pattern
        .match(text, 0, QRegularExpression::NormalMatch,
               anchored ? QRegularExpression::AnchorAtOffsetMatchOption : QRegularExpression::NoMatchOption)
        .hasMatch();
}

} // namespace

// The dereference relies on ".*" being a valid pattern.
RuleMatcher::RuleMatcher()
    : m_rules(*patternOf(".*"))
{
}

void RuleMatcher::Literals::add(std::string name)
{
    // The length is taken first, because the next line moves the name away.
    lengths.insert(name.size());
    names.insert(std::move(name));
}

bool RuleMatcher::RuleSet::inList(std::string_view host) const
{
    if (equals.contains(host))
        return true;
    // The name itself or any name under it.
    for (std::string_view rest = host;;) {
        // For "a.b.com" this tries "a.b.com", "b.com" and "com". Cutting at dots keeps to whole
        // labels, so "xb.com" is not taken for a name under "b.com".
        if (wildcard.contains(rest))
            return true;
        const std::size_t dot = rest.find('.');
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    // The lengths come in ascending order, so the first one longer than the host ends the search.
    // An empty name has length 0 and matches every host.
    for (const std::size_t length : startswith.lengths) {
        if (length > host.size())
            break;
        if (startswith.names.contains(host.substr(0, length)))
            return true;
    }
    for (const std::size_t length : endswith.lengths) {
        if (length > host.size())
            break;
        if (endswith.names.contains(host.substr(host.size() - length)))
            return true;
    }
    for (const std::size_t length : contains.lengths) {
        if (length > host.size())
            break;
        // Slides a window over the host: with length 3, "abcd" is looked up as "abc" and "bcd".
        for (std::size_t at = 0; at + length <= host.size(); ++at) {
            if (contains.names.contains(host.substr(at, length)))
                return true;
        }
    }
    return false;
}

bool RuleMatcher::isRuleSet(std::string_view rules)
{
    // The brace must be the very first byte; a text with a blank before it is tried as a pattern.
    if (rules.empty() || rules.front() != '{')
        return false;
    // With exceptions off, broken JSON gives a discarded value, which is not an object.
    const nlohmann::json decoded = nlohmann::json::parse(rules, nullptr, false);
    return decoded.is_object() && decoded.value("form", nlohmann::json()) == "domain_sets";
}

// Expects a text isRuleSet has accepted. One value of the wrong type refuses the whole set, and
// what was read so far is dropped with the local set.
std::optional<RuleMatcher::RuleSet> RuleMatcher::ruleSetOf(std::string_view rules)
{
    const nlohmann::json decoded = nlohmann::json::parse(rules, nullptr, false);
    RuleSet set;
    const auto excluded = decoded.find("excluded");
    if (excluded != decoded.end()) {
        if (!excluded->is_boolean())
            return std::nullopt;
        set.excluded = excluded->get<bool>();
    }
    // Each list holds texts only; a missing list is an empty one.
    const auto names = [&decoded](const char* key, const std::function<void(std::string)>& add) {
        const auto list = decoded.find(key);
        if (list == decoded.end())
            return true;
        if (!list->is_array())
            return false;
        for (const nlohmann::json& name : *list) {
            if (!name.is_string())
                return false;
            add(name.get<std::string>());
        }
        return true;
    };
    const bool read = names("equals", [&set](std::string n) { set.equals.insert(std::move(n)); })
                      && names("wildcard", [&set](std::string n) { set.wildcard.insert(std::move(n)); })
                      && names("startswith", [&set](std::string n) { set.startswith.add(std::move(n)); })
                      && names("endswith", [&set](std::string n) { set.endswith.add(std::move(n)); })
                      && names("contains", [&set](std::string n) { set.contains.add(std::move(n)); });
    if (!read)
        return std::nullopt;
    if (const auto extra = decoded.find("extra"); extra != decoded.end()) {
        // A null "extra" is refused as well; only leaving the key out means there is no extra
        // pattern.
        if (!extra->is_string())
            return std::nullopt;
        set.extra = patternOf(extra->get_ref<const std::string&>());
        if (!set.extra)
            return std::nullopt;
    }
    return set;
}

bool RuleMatcher::load(std::string_view rules)
{
    // A rule set that cannot be read is refused, not taken for a pattern of its text.
    if (isRuleSet(rules)) {
        std::optional<RuleSet> set = ruleSetOf(rules);
        if (!set)
            return false;
        m_rules = std::move(*set);
        return true;
    }
    std::optional<QRegularExpression> pattern = patternOf(rules);
    if (!pattern)
        return false;
    m_rules = std::move(*pattern);
    return true;
}

bool RuleMatcher::matches(std::string_view host) const
{
    if (const auto* pattern = std::get_if<QRegularExpression>(&m_rules))
        return matchesPattern(*pattern, host);
    const RuleSet& set = std::get<RuleSet>(m_rules);
    // As "(list)|(extra)" for the included modes and "^(?!.*list)(extra).*$" for the
    // excluded ones: there the extra pattern must match at the start of the name.
    if (!set.excluded)
        return set.inList(host) || (set.extra && matchesPattern(*set.extra, host));
    return !set.inList(host) && (!set.extra || matchesPattern(*set.extra, host, true));
}

} // namespace velmor::standins
