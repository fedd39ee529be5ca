/*
 * Turns the stored per-mode host rules into the text handed to the tunnel core. The stored JSON
 * passes through decodeSplitRouteRules, one mode's list through patternsOfRules, and the result
 * becomes either one pattern (domainRulesRegex) or a JSON rule set (domainRuleSet).
 * patternsOfRules fills the material for both forms in one pass, so the choice can wait until the
 * pattern's length is known. The capability flags, the size count and the internet-test decoder
 * stand beside that path. No function keeps state that changes between calls.
 */
#include "app/connection/model/split_routing.h"

#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/config_values.h"
#include "app/foundation/text/json_writer.h"
#include "app/foundation/text/text_form.h"

#include <QUrl>

#include <algorithm>

namespace velmor::app {

namespace {

constexpr const char* kModeNames[] = {
    "split_tun_domain_included", "split_proxy_domain_included", "split_net_ext_domain_included",
    "split_tun_domain_excluded", "split_proxy_domain_excluded", "split_net_ext_domain_excluded",
};

std::optional<Json> decodeJsonText(const QString& text)
{
    return parseJsonOrNone(toUtf8String(text));
}

} // namespace

std::map<QString, bool> splitCapabilitiesFrom(const Json& routingModes)
{
    // Only "off" and "dynamic" are compared below, so any other text acts like this default:
    // available, domain mode enabled, default on, not configurable.
    QString domain = QStringLiteral("fixed");
    bool app = false;
    if (routingModes.is_object()) {
        if (const std::optional<QString> text = textOfKey(routingModes, "split_domain"))
            domain = text->toLower();
        const auto it = routingModes.find("split_app");
        app = it != routingModes.end() && isTruthy(*it);
    }
    const bool off = domain == QLatin1String("off");
    const bool dynamic = domain == QLatin1String("dynamic");
    return {
        {QStringLiteral("split_mode_available"), !off},
        {QStringLiteral("split_app_mode_enabled"), app},
        {QStringLiteral("split_domain_mode_enabled"), !off},
        {QStringLiteral("split_mode_default"), !dynamic},
        {QStringLiteral("split_domain_mode_dynamic"), dynamic},
        {QStringLiteral("split_mode_configurable"), dynamic},
    };
}

// Must run once per alias: a second pass would escape the backslashes added by the first. "a.b"
// becomes "a\.b", so its dot matches only a dot.
QString escapeRuleAlias(const QString& alias)
{
    static const QString special = QStringLiteral(".*+?^$|()[]{}\\");
    QString escaped;
    escaped.reserve(alias.size() * 2);
    for (const QChar c : alias) {
        if (special.contains(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

namespace {

// Falls back to "contains" exactly where rulePattern does, so an alias means the same in both
// forms. The comparison minds case: "Equals" reads as "contains".
QString knownMatchType(const QString& matchType)
{
    static const QStringList known = {QStringLiteral("equals"), QStringLiteral("wildcard"),
                                      QStringLiteral("startswith"), QStringLiteral("endswith")};
    return known.contains(matchType) ? matchType : QStringLiteral("contains");
}

// Host names carry no case, but the core compares them as given and is handed them in lower
// case: a site typed "Mail.Example.ORG" is sent as the name it is. A name typed in its own
// script ("bücher.de") reaches the core in the ASCII form the tunnel sees ("xn--bcher-kva.de").
QString aliasAsSent(const QString& typed)
{
    const QString lower = typed.toLower();
    const bool ascii = std::all_of(lower.cbegin(), lower.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii)
        return lower;
    const QByteArray ace = QUrl::toAce(lower);
    // toAce gives an empty result for a name it cannot convert. Passing that on would make a
    // "contains" rule ".*.*", which matches every host, so the lower-case text is kept instead.
    return ace.isEmpty() ? lower : QString::fromLatin1(ace);
}

} // namespace

QString rulePattern(const QString& matchType, const QString& escapedAlias)
{
    if (matchType == QLatin1String("equals"))
        return QLatin1Char('^') + escapedAlias + QLatin1Char('$');
    // With "example\.org" this matches "example.org" and "mail.example.org" but not
    // "badexample.org": the name must begin the text or follow a dot.
    if (matchType == QLatin1String("wildcard"))
        return QStringLiteral("(?:^|.*\\.)") + escapedAlias + QLatin1Char('$');
    if (matchType == QLatin1String("startswith"))
        return QLatin1Char('^') + escapedAlias + QStringLiteral(".*");
    if (matchType == QLatin1String("endswith"))
        return QStringLiteral(".*") + escapedAlias + QLatin1Char('$');
    return QStringLiteral(".*") + escapedAlias + QStringLiteral(".*");
}

RulePatterns patternsOfRules(const Json& rules)
{
    RulePatterns result;
    if (!rules.is_array())
        return result;
    for (const Json& rule : rules) {
        if (!rule.is_object())
            continue;
        // The marker gives only the flag; aliases listed in the same item are passed over.
        if (textOfKey(rule, "name").value_or(QString()).toLower() == QLatin1String("default")) {
            result.useExtra = true;
            continue;
        }
        const QString kind = textOfKey(rule, "matchType").value_or(QStringLiteral("contains"));
        const auto aliases = rule.find("aliasURL");
        if (aliases == rule.end() || !aliases->is_array())
            continue;
        for (const Json& alias : *aliases) {
            const QString text = aliasAsSent(textForm(alias));
            // Folding comes before escaping, and the two lists must grow together, since each
            // alias belongs to the pattern at its own index.
            result.patterns << rulePattern(kind, escapeRuleAlias(text));
            result.aliases.push_back({knownMatchType(kind), text});
        }
    }
    return result;
}

QString domainRulesRegex(bool useExtra, const QStringList& patterns, bool excluded, const QString& extra)
{
    // The placeholder wants the start of the text after a "-", which cannot happen: without extra
    // rules, an empty included list selects no host and an empty excluded list refuses none.
    const QString core = patterns.isEmpty() ? QStringLiteral("(?:-^-^-)")
                                            : QStringLiteral("(?:") + patterns.join(QLatin1Char('|')) + QLatin1Char(')');
    // The service's extra rules join only when there are some: an empty group would match
    // every host and turn an included list into "everything".
    const bool withExtra = useExtra && !extra.isEmpty();
    if (!excluded)
        return withExtra ? QLatin1Char('(') + core + QStringLiteral(")|(") + extra + QLatin1Char(')') : core;
    // The ".*" may match nothing, so anchored rules still work inside the lookahead: "^a\.org$"
    // gives "^(?!.*(?:^a\.org$)).*$", which refuses "a.org" and accepts "b.org".
    QString text = QStringLiteral("^(?!.*") + core + QLatin1Char(')');
    if (withExtra)
        text += QLatin1Char('(') + extra + QLatin1Char(')');
    return text + QStringLiteral(".*$");
}

QString domainRuleSet(const RulePatterns& rules, bool excluded, const QString& extra)
{
    Json set = Json::object();
    set["form"] = "domain_sets";
    set["excluded"] = excluded;
    // Every type gets its list up front, so one without aliases is still sent, as an empty list.
    for (const char* type : {"equals", "wildcard", "startswith", "endswith", "contains"})
        set[type] = Json::array();
    for (const RuleAlias& alias : rules.aliases)
        set[toUtf8String(alias.matchType)].push_back(toUtf8String(alias.alias));
    if (rules.useExtra && !extra.isEmpty())
        set["extra"] = toUtf8String(extra);
    return toQString(writeCompactJson(set));
}

qint64 tunnelRulesBytes(const QString& rules)
{
    const QByteArray bytes = rules.toUtf8();
    qint64 size = bytes.size();
    for (const char c : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative without this cast and be
        // counted as control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\' || byte == '\b' || byte == '\f' || byte == '\n' || byte == '\r' || byte == '\t')
            size += 1;
        else if (byte < 0x20)
            size += 5;
    }
    return size;
}

Json defaultSplitRouteRules()
{
    Json rules = Json::object();
    for (const char* name : kModeNames) {
        Json marker = Json::object();
        marker["name"] = "default";
        rules[name] = Json::array({marker});
    }
    return rules;
}

Json decodeSplitRouteRules(const QString& stored)
{
    Json rules = Json::object();
    const std::optional<Json> decoded = decodeJsonText(stored);
    if (!decoded || !decoded->is_object())
        return rules;
    for (const auto& [key, value] : decoded->items()) {
        if (!value.is_array())
            continue;
        // Only the first item decides, and empty() must be asked before front(), which needs an
        // item.
        if (value.empty() || value.front().is_object() || value.front().is_string())
            rules[key] = value;
    }
    return rules;
}

std::optional<InternetTestConfig> decodeInternetTestConfig(const std::optional<QString>& text)
{
    const std::optional<Json> decoded = decodeJsonText(text.value_or(QStringLiteral("{}")));
    if (!decoded || !decoded->is_object())
        return std::nullopt;
    InternetTestConfig config;
    if (const auto domains = decoded->find("domains"); domains != decoded->end() && domains->is_array()) {
        for (const Json& domain : *domains)
            config.domains << textForm(domain);
    }
    const auto status = decoded->find("status");
    // Has to follow the loop above: a truthy status without a single domain leaves the test
    // disabled.
    config.enabled = status != decoded->end() && isTruthy(*status) && !config.domains.isEmpty();
    config.disconnectOnFail = textOfKey(*decoded, "on_fail_action") == QStringLiteral("disconnect");
    return config;
}

} // namespace velmor::app
