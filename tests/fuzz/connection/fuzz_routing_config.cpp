// The first byte picks the decoder, the rest is its text: 0 the routing configuration,
// 1 the internet-test configuration, anything else the stored split rules. None may crash,
// and what they yield must hold together: consistent capability flags, a test that is only
// on with hosts, and rules whose every alias, once escaped, matches itself literally inside
// a pattern that compiles.
#include "app/connection/model/split_routing.h"

#include <QRegularExpression>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

using namespace velmor::app;

// Traps on a missing name instead of returning false, so a capability that is absent or renamed
// cannot pass for one that is switched off.
bool flag(const std::map<QString, bool>& capabilities, const char* name)
{
    const auto it = capabilities.find(QLatin1String(name));
    if (it == capabilities.end())
        __builtin_trap();
    return it->second;
}

void checkRoutingModes(const QString& text)
{
    // With exceptions off, malformed text comes back as a discarded value, which the next check
    // drops together with any JSON that is not an object.
    const Json decoded = Json::parse(toUtf8String(text), nullptr, /*allow_exceptions=*/false);
    if (decoded.is_discarded() || !decoded.is_object())
        return;
    const std::map<QString, bool> capabilities = splitCapabilitiesFrom(decoded);
    if (capabilities.size() != 6)
        __builtin_trap();
    const bool available = flag(capabilities, "split_mode_available");
    const bool dynamic = flag(capabilities, "split_domain_mode_dynamic");
    // Only three combinations pass: nothing available, available but static, and available and
    // dynamic. For example, available true with dynamic false requires enabled true, configurable
    // false and default true.
    if (available != flag(capabilities, "split_domain_mode_enabled")
        || dynamic != flag(capabilities, "split_mode_configurable") || dynamic == flag(capabilities, "split_mode_default")
        || (dynamic && !available))
        __builtin_trap();
}

void checkInternetTest(const QString& text)
{
    const std::optional<InternetTestConfig> config = decodeInternetTestConfig(text);
    if (config && config->enabled && config->domains.isEmpty())
        __builtin_trap();
}

void checkSplitRules(const QString& text)
{
    const Json rules = decodeSplitRouteRules(text);
    if (!rules.is_object())
        __builtin_trap();
    for (const auto& [mode, list] : rules.items()) {
        if (!list.is_array())
            __builtin_trap();
        const RulePatterns patterns = patternsOfRules(list);
        // The pattern has to compile in both the excluded and the non-excluded form.
        for (const bool excluded : {false, true}) {
            const QString pattern = domainRulesRegex(patterns.useExtra, patterns.patterns, excluded, QStringLiteral("x"));
            if (!QRegularExpression(pattern).isValid())
                __builtin_trap();
        }
        for (const Json& rule : list) {
            // The order matters: indexing a const Json by key needs an object that holds that key,
            // so both are established before the lookup.
            if (!rule.is_object() || !rule.contains("aliasURL") || !rule["aliasURL"].is_array())
                continue;
            for (const Json& alias : rule["aliasURL"]) {
                if (!alias.is_string())
                    continue;
                const QString literal = toQString(alias.get<std::string>());
                // The group keeps both anchors around the whole alias, and \z, unlike $, does not
                // match before a final newline. An alias a|b whose bar stayed unescaped would
                // match only "a" or "b", not itself, and trap.
                const QRegularExpression exact(QStringLiteral("\\A(?:") + escapeRuleAlias(literal)
                                               + QStringLiteral(")\\z"));
                if (!exact.isValid() || !exact.match(literal).hasMatch())
                    __builtin_trap();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An empty input has no selector byte to read; the limit counts that byte, leaving at most
    // 8191 for the text.
    if (size == 0 || size > 8192)
        return 0;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    // The selector is the raw byte value, so a seed starting with the character '0' (48) goes to
    // the split rules, not to the routing configuration.
    switch (data[0]) {
    case 0:
        checkRoutingModes(text);
        break;
    case 1:
        checkInternetTest(text);
        break;
    default:
        checkSplitRules(text);
        break;
    }
    return 0;
}
