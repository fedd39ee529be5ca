#pragma once
// The rule lists of the split-routing modes, as the rules editor changes and shows them.
// A list holds rule maps {name, aliasURL, matchType[, logo, desc]}, newest first; a name is
// unique within its list without regard to case, because an addition of a name the list
// already holds in any case is refused. The with... functions work on copies and answer the
// new list, storing it being the caller's; the insert and erase ones change the list given.
#include "app/foundation/text/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velmor::app {

// The entry that stands for the service's built-in rules.
inline constexpr const char* kDefaultRuleName = "default";
// The match type of an entry that names none.
inline constexpr const char* kDefaultMatchType = "contains";

// The match types a new rule can take, in the menu's order.
[[nodiscard]] const QStringList& ruleMatchTypes();

// The name of an entry: its "name" when that is a text; an entry that is not a map is
// named by its text form (so that it can be seen and removed); otherwise the empty text.
[[nodiscard]] QString ruleName(const Json& entry);
// Whether `list` holds an entry whose name equals `name` without regard to case.
[[nodiscard]] bool listHoldsNameIgnoringCase(const Json& list, const QString& name);

// What a typed rule is named by: the input trimmed, or the host alone when it reads as a
// link with a host (a pasted link with a scheme and a path).
[[nodiscard]] QString typedRuleName(const QString& input);

enum class RuleAddition { Added, Empty, Duplicate };
struct CustomRuleResult {
    RuleAddition outcome = RuleAddition::Empty;
    // The new entry's name (typedRuleName of the input).
    QString name;
    // The list with the new entry at the front; the given list otherwise.
    Json list = Json::array();
};
// A typed domain as a new rule {name, aliasURL: [name], matchType}. A list that is not an
// array counts as empty.
[[nodiscard]] CustomRuleResult withCustomRule(const Json& list, const QString& input, const QString& matchType);

// The list with the first popular site named exactly `name` at the front (every field of
// the site); none when the list already holds the name in any case, or no site has it.
[[nodiscard]] std::optional<Json> withPopularSite(const Json& list, const Json& sites, const QString& name);

// The list without the entry at `position`; none when there is no such entry.
[[nodiscard]] std::optional<Json> withoutRule(const Json& list, qsizetype position);

// The same three changes made in `list` itself, for a long list that is not copied at each
// edit: the typed rule (`list` of the result stays empty; a `list` that is not an array
// becomes one holding just the new entry), the popular site (false: nothing changed) and the
// removal (false: no such entry).
CustomRuleResult insertCustomRule(Json& list, const QString& input, const QString& matchType);
bool insertPopularSite(Json& list, const Json& sites, const QString& name);
bool eraseRule(Json& list, qsizetype position);

// Puts `logo` into the entry named `name` (exactly), wherever it stands now; false when the
// list holds no such entry. The name follows the entry through additions and removals made
// while its logo was fetched, which a position would not.
bool putRuleLogo(Json& list, const QString& name, const QString& logo);

// What the editor shows of an entry or a popular site.
struct SplitRuleRow {
    // The entry's position in its list (for a popular site: in the site list).
    qsizetype position = 0;
    QString name;
    bool isDefault = false;
    // The entry's match type; "contains" when it has none.
    QString matchType;
    // The logo text as stored (the empty text when none).
    QString logo;
    // The description dialog's text: the "desc" when it is a text, else the aliases joined
    // with ", " (the empty text without aliases). Empty for the default entry, whose text is
    // a translation.
    QString description;
};

// The row of one entry at `position`.
[[nodiscard]] SplitRuleRow splitRuleRow(const Json& entry, qsizetype position = 0);
// One row per entry of `list`, in list order; none when it is not an array.
[[nodiscard]] std::vector<SplitRuleRow> splitRuleRows(const Json& list);
// One row per popular site, in site order, except sites whose name equals (exactly) the
// name of an entry of `list`.
[[nodiscard]] std::vector<SplitRuleRow> popularSiteRows(const Json& sites, const Json& list);

// The base64 part of a logo text: after its last comma (a data prefix ends in one), else
// the whole text.
[[nodiscard]] QString logoPayload(const QString& logo);
// The host names of an entry (its "aliasURL" texts, in order); none unless that is a list.
[[nodiscard]] QStringList ruleAliases(const Json& entry);

} // namespace velmor::app
