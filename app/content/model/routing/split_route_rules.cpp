/*
 * Reads and edits lists of split-routing rules held as JSON, where an entry is either an object
 * with a "name" or a bare value that is itself the name. ruleName hides that difference, and the
 * lookups, edits and row builders rely on it. Adding and erasing come in two forms: one changes
 * the caller's list in place, the other works on a copy through the first and returns it. No state
 * is kept between calls; rows carry the index of their entry, which is valid only until the list
 * changes.
 */
#include "app/content/model/routing/split_route_rules.h"

#include "app/foundation/text/text_form.h"

#include <QUrl>

namespace velmor::app {

namespace {

// The value under `key` when it is a text; none otherwise.
std::optional<QString> stringOfKey(const Json& map, const char* key)
{
    if (!map.is_object())
        return std::nullopt;
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        return std::nullopt;
    return toQString(it->get_ref<const std::string&>());
}

Json arrayOrEmpty(const Json& list)
{
    return list.is_array() ? list : Json::array();
}

// Compares names exactly, unlike listHoldsNameIgnoringCase, which guards the additions.
bool listHoldsExactName(const Json& list, const QString& name)
{
    if (!list.is_array())
        return false;
    for (const Json& entry : list) {
        if (ruleName(entry) == name)
            return true;
    }
    return false;
}

} // namespace

SplitRuleRow splitRuleRow(const Json& entry, qsizetype position)
{
    SplitRuleRow row;
    row.position = position;
    row.name = ruleName(entry);
    row.isDefault = row.name == QLatin1String(kDefaultRuleName);
    row.matchType = stringOfKey(entry, "matchType").value_or(QLatin1String(kDefaultMatchType));
    row.logo = stringOfKey(entry, "logo").value_or(QString());
    if (!row.isDefault) {
        const std::optional<QString> desc = stringOfKey(entry, "desc");
        // A "desc" text wins even when it is empty; the joined aliases are used only when there is
        // none. The default rule gets no description at all.
        row.description = desc ? *desc : ruleAliases(entry).join(QStringLiteral(", "));
    }
    return row;
}

const QStringList& ruleMatchTypes()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const QStringList types{QStringLiteral("wildcard"), QStringLiteral("contains"), QStringLiteral("equals"),
                                   QStringLiteral("startswith"), QStringLiteral("endswith")};
    return types;
}

QString ruleName(const Json& entry)
{
    if (!entry.is_object())
        return entry.is_null() ? QString() : textForm(entry);
    // An object without a text "name" reads as the empty name, the same as a null entry.
    return stringOfKey(entry, "name").value_or(QString());
}

bool listHoldsNameIgnoringCase(const Json& list, const QString& name)
{
    if (!list.is_array())
        return false;
    const QString wanted = name.toLower();
    for (const Json& entry : list) {
        if (ruleName(entry).toLower() == wanted)
            return true;
    }
    return false;
}

QString typedRuleName(const QString& input)
{
    const QString text = input.trimmed();
    // A full link is reduced to its host, losing scheme, port and path. A bare host name parses as
    // a relative link without a host, so it is kept as typed, only trimmed.
    const QUrl link(text, QUrl::StrictMode);
    if (link.isValid() && !link.host().isEmpty())
        return link.host();
    return text;
}

// Reports the outcome and the cleaned name but leaves the result's list unset; withCustomRule
// fills that in.
CustomRuleResult insertCustomRule(Json& list, const QString& input, const QString& matchType)
{
    CustomRuleResult result;
    result.name = typedRuleName(input);
    if (result.name.isEmpty()) {
        result.outcome = RuleAddition::Empty;
        return result;
    }
    if (list.is_array() && listHoldsNameIgnoringCase(list, result.name)) {
        result.outcome = RuleAddition::Duplicate;
        return result;
    }
    // Replaced only after both checks, so a refused addition leaves the caller's value untouched,
    // even one that is no list.
    if (!list.is_array())
        list = Json::array();
    Json entry = Json::object();
    entry["name"] = toUtf8String(result.name);
    // The rule lists its own name as an alias, which is also what its row shows as description,
    // since no "desc" is written.
    entry["aliasURL"] = Json::array({toUtf8String(result.name)});
    entry["matchType"] = toUtf8String(matchType);
    // Goes to the front, which moves every existing entry up by one: positions in rows built
    // earlier no longer fit.
    list.insert(list.begin(), std::move(entry));
    result.outcome = RuleAddition::Added;
    return result;
}

CustomRuleResult withCustomRule(const Json& list, const QString& input, const QString& matchType)
{
    Json copy = arrayOrEmpty(list);
    CustomRuleResult result = insertCustomRule(copy, input, matchType);
    result.list = std::move(copy);
    return result;
}

bool insertPopularSite(Json& list, const Json& sites, const QString& name)
{
    // The name may not be in the list in any letter case, whereas the search in the sites below
    // needs the exact name.
    if ((list.is_array() && listHoldsNameIgnoringCase(list, name)) || !sites.is_array())
        return false;
    for (const Json& site : sites) {
        if (site.is_object() && stringOfKey(site, "name") == name) {
            if (!list.is_array())
                list = Json::array();
            // The site's whole record is copied, so its other fields come along with the name. The
            // first site of that name wins.
            list.insert(list.begin(), site);
            return true;
        }
    }
    return false;
}

std::optional<Json> withPopularSite(const Json& list, const Json& sites, const QString& name)
{
    Json copy = arrayOrEmpty(list);
    if (!insertPopularSite(copy, sites, name))
        return std::nullopt;
    return copy;
}

bool eraseRule(Json& list, qsizetype position)
{
    // With three entries the positions 0 to 2 are accepted; anything else leaves the list
    // unchanged and returns false.
    if (!list.is_array() || position < 0 || static_cast<std::size_t>(position) >= list.size())
        return false;
    list.erase(list.begin() + position);
    return true;
}

std::optional<Json> withoutRule(const Json& list, qsizetype position)
{
    // A value that is no list needs no conversion here: eraseRule refuses it and the result is
    // none.
    Json copy = list;
    if (!eraseRule(copy, position))
        return std::nullopt;
    return copy;
}

bool putRuleLogo(Json& list, const QString& name, const QString& logo)
{
    if (!list.is_array())
        return false;
    for (Json& entry : list) {
        // Bare entries are passed over, as they have no place for a logo. Only the first object
        // with exactly this name is changed.
        if (entry.is_object() && ruleName(entry) == name) {
            entry["logo"] = toUtf8String(logo);
            return true;
        }
    }
    return false;
}

std::vector<SplitRuleRow> splitRuleRows(const Json& list)
{
    std::vector<SplitRuleRow> rows;
    if (!list.is_array())
        return rows;
    rows.reserve(list.size());
    qsizetype position = 0;
    for (const Json& entry : list)
        rows.push_back(splitRuleRow(entry, position++));
    return rows;
}

std::vector<SplitRuleRow> popularSiteRows(const Json& sites, const Json& list)
{
    std::vector<SplitRuleRow> rows;
    if (!sites.is_array())
        return rows;
    qsizetype position = 0;
    for (const Json& site : sites) {
        // The position advances for hidden sites too, so it indexes the full site list: of three
        // sites with the middle one already in the rules, the rows carry 0 and 2.
        SplitRuleRow row = splitRuleRow(site, position++);
        if (!listHoldsExactName(list, row.name))
            rows.push_back(std::move(row));
    }
    return rows;
}

QString logoPayload(const QString& logo)
{
    // Cuts the header off a data URI: "data:image/png;base64,AAAA" gives "AAAA", and text without
    // a comma is returned whole.
    const qsizetype comma = logo.lastIndexOf(QLatin1Char(','));
    return comma < 0 ? logo : logo.mid(comma + 1);
}

QStringList ruleAliases(const Json& entry)
{
    QStringList aliases;
    if (!entry.is_object())
        return aliases;
    const auto it = entry.find("aliasURL");
    if (it == entry.end() || !it->is_array())
        return aliases;
    // Elements that are not text are kept by their text form, so the result has as many aliases as
    // the array has elements.
    for (const Json& alias : *it)
        aliases << textForm(alias);
    return aliases;
}

} // namespace velmor::app
