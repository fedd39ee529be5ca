// Rule lists and popular sites come from the stored preference and the service's
// configuration. The input is a JSON value: an object gives the list ("rules"), the sites
// ("sites") and a typed text ("input"); any other value is used as list and sites at once.
// Whatever their shapes (names that are no texts, aliases that are no list, odd logos and
// descriptions), the rows must stand for every entry in order, the popular rows must leave
// out exactly the names the list holds, and the edits must keep names unique in any case.
#include "app/content/model/routing/split_route_rules.h"
#include "app/foundation/text/bounded_json.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using namespace velmor::app;

void check(const Json& rules, const Json& sites, const QString& input)
{
    const auto rows = splitRuleRows(rules);
    if (rows.size() != (rules.is_array() ? rules.size() : 0))
        __builtin_trap();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].position != static_cast<qsizetype>(i) || logoPayload(rows[i].logo).contains(QLatin1Char(',')))
            __builtin_trap();
        // An entry without a text match type is shown as the tunnel applies it.
        const Json& entry = rules[i];
        const bool typed = entry.is_object() && entry.contains("matchType") && entry["matchType"].is_string();
        if (!typed && rows[i].matchType != QLatin1String(kDefaultMatchType))
            __builtin_trap();
        if (rows[i].isDefault && !rows[i].description.isEmpty())
            __builtin_trap();
    }
    const auto siteRows = popularSiteRows(sites, rules);
    if (siteRows.size() > (sites.is_array() ? sites.size() : 0))
        __builtin_trap();
    for (const SplitRuleRow& site : siteRows) {
        for (const SplitRuleRow& rule : rows) {
            if (rule.name == site.name)
                __builtin_trap();
        }
        const std::optional<Json> added = withPopularSite(rules, sites, site.name);
        if (added && (added->size() != rows.size() + 1 || ruleName(added->front()) != site.name))
            __builtin_trap();
        if (added != std::nullopt && listHoldsNameIgnoringCase(rules, site.name))
            __builtin_trap();
    }

    const CustomRuleResult result = withCustomRule(rules, input, QStringLiteral("contains"));
    if (result.name != typedRuleName(input))
        __builtin_trap();
    switch (result.outcome) {
    case RuleAddition::Empty:
        if (!result.name.isEmpty())
            __builtin_trap();
        break;
    case RuleAddition::Duplicate:
        if (!listHoldsNameIgnoringCase(rules, result.name))
            __builtin_trap();
        break;
    case RuleAddition::Added: {
        if (listHoldsNameIgnoringCase(rules, result.name) || result.list.size() != rows.size() + 1
            || ruleName(result.list.front()) != result.name)
            __builtin_trap();
        Json list = result.list;
        if (!putRuleLogo(list, result.name, QStringLiteral("TE9HTw==")))
            __builtin_trap();
        const std::optional<Json> removed = withoutRule(list, 0);
        if (!removed || removed->size() != rows.size())
            __builtin_trap();
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<Json> value = parseJsonOrNone(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value)
        return 0;
    if (!value->is_object()) {
        check(*value, *value, QString());
        return 0;
    }
    const Json rules = value->value("rules", Json());
    const Json sites = value->value("sites", Json());
    const auto input = value->find("input");
    check(rules, sites,
          input != value->end() && input->is_string() ? toQString(input->get_ref<const std::string&>()) : QString());
    return 0;
}
