/*
 * Edits one routing mode's list of site rules and gives the view a windowed model of it. The rules
 * stay in the controller's rule map and are read afresh on each access, so no second copy has to
 * be kept in step. An edit goes through editableList, then listChanged, which updates the row
 * model and the count, and then the change callback. Logo fetches finish later and find their
 * entry again by name, or by index and name for popular sites. The row model holds just the
 * window's bounds and asks the editor for the entries themselves.
 */
#include "app/content/screens/routing/split_routing_editor.h"

#include "app/connection/model/connection_controller.h"
#include "app/content/model/routing/split_route_rules.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/shared_views.h"

#include <algorithm>

namespace velmor::app {

namespace {

// Sets the two picture fields shared by rule rows and popular-site rows. The row is taken by
// value, so callers can move theirs in.
QVariantMap logoFields(QVariantMap row, const SiteLogo& logo)
{
    row.insert(QStringLiteral("loading"), logo.loading);
    row.insert(QStringLiteral("image"), logo.image);
    return row;
}

} // namespace

// l10n-keys: split_routing_rules_label, split_routing_rules_desc, regex_operator
// l10n-keys: required_field_empty, duplicate_entry_msg, routing_rules_update_notice
QString routingText(const LocaleModel* locale, const QString& key)
{
    return locale ? locale->translate(key) : shellSeams().translate(key, std::nullopt);
}

SiteLogo siteLogoImage(const QString& logo, bool loading)
{
    // Loading wins over a logo that is already there: the ring shows and the logo is not decoded.
    // Only the length of an undecodable logo is logged, not its content.
    SiteLogo picture;
    picture.loading = loading;
    if (loading || logo.isEmpty())
        return picture;
    picture.image = decodedImageUrl(logoPayload(logo));
    if (picture.image.isEmpty())
        logDebug(LogMessage(QStringLiteral("Failed to decode a site logo of ") + QString::number(logo.size())
                            + QStringLiteral(" characters")));
    return picture;
}

SplitRoutingEditorState::SplitRoutingEditorState(NavigationContext context, QString modeName,
                                                 std::function<void()> onChanged, Dependencies dependencies,
                                                 QObject* parent)
    : ScreenState(parent)
    , m_context(std::move(context))
    , m_modeName(std::move(modeName))
    , m_onChanged(std::move(onChanged))
    , m_deps(std::move(dependencies))
    , m_matchType(QLatin1String(kDefaultMatchType))
{
}

SplitRoutingEditorState::~SplitRoutingEditorState()
{
    // Runs while this class is still whole. Once the base destructor has begun, a virtual call no
    // longer reaches the onDispose defined here.
    dispose();
}

void SplitRoutingEditorState::onDispose()
{
    m_errorTimer.cancel();
}

// Returns a writable reference even from a const method, so the read-only getters and the edits
// share one access path. Without a controller the rules live in m_unsavedRules, which is mutable
// for this reason.
Json& SplitRoutingEditorState::ruleMap() const
{
    return m_deps.controller ? m_deps.controller->splitRouteRules() : m_unsavedRules;
}

// Points into the rule map and is not a copy, so take it again after an edit. A non-null result
// may still be something other than an array, which is why callers also test is_array.
const Json* SplitRoutingEditorState::modeList() const
{
    const Json& map = ruleMap();
    if (!map.is_object())
        return nullptr;
    const auto it = map.find(toUtf8String(m_modeName));
    return it == map.end() ? nullptr : &*it;
}

QString SplitRoutingEditorState::text(const QString& key) const
{
    return routingText(m_deps.locale, key);
}

bool SplitRoutingEditorState::ruleLogoLoading(const QString& name) const
{
    return m_ruleLogoLoading.count(name) > 0;
}

QVariantMap SplitRoutingEditorState::ruleRow(const Json& entry, qsizetype position) const
{
    const SplitRuleRow rule = splitRuleRow(entry, position);
    QVariantMap row;
    row.insert(QStringLiteral("objectName"), QStringLiteral("split_rule_row_%1").arg(rule.position));
    row.insert(QStringLiteral("position"), static_cast<int>(rule.position));
    row.insert(QStringLiteral("name"), rule.name);
    row.insert(QStringLiteral("title"), ruleTitle(rule));
    row.insert(QStringLiteral("showMatchType"), !rule.isDefault);
    row.insert(QStringLiteral("matchTypeText"), matchTypeLine(rule));
    return logoFields(std::move(row), siteLogoImage(rule.logo, ruleLogoLoading(rule.name)));
}

QString SplitRoutingEditorState::ruleTitle(const SplitRuleRow& rule) const
{
    return rule.isDefault ? text(QStringLiteral("split_routing_rules_label")) : rule.name;
}

// Builds the line from two translations: for the match type "contains", the text of
// regex_operator, then ": ", then the text of regex_operator_contains. A default entry has no such
// line.
QString SplitRoutingEditorState::matchTypeLine(const SplitRuleRow& rule) const
{
    // l10n-keys: regex_operator_wildcard, regex_operator_contains, regex_operator_equals
    // l10n-keys: regex_operator_startswith, regex_operator_endswith
    return rule.isDefault ? QString()
                          : text(QStringLiteral("regex_operator")) + QStringLiteral(": ")
                                + text(QStringLiteral("regex_operator_") + rule.matchType);
}

QVariantList SplitRoutingEditorState::ruleRows() const
{
    QVariantList rows;
    const Json* list = modeList();
    if (!list || !list->is_array())
        return rows;
    for (std::size_t position = 0; position < list->size(); ++position)
        rows.append(ruleRow((*list)[position], static_cast<qsizetype>(position)));
    return rows;
}

int SplitRoutingEditorState::ruleCount() const
{
    const Json* list = modeList();
    return list && list->is_array() ? static_cast<int>(list->size()) : 0;
}

QVariantList SplitRoutingEditorState::siteRows() const
{
    QVariantList rows;
    const Json* list = modeList();
    for (const SplitRuleRow& site : popularSiteRows(RemoteConfig::popularSites(), list ? *list : Json::array())) {
        QVariantMap row;
        row.insert(QStringLiteral("objectName"), QStringLiteral("popular_site_row_%1").arg(site.position));
        row.insert(QStringLiteral("index"), static_cast<int>(site.position));
        row.insert(QStringLiteral("name"), site.name);
        row.insert(QStringLiteral("title"), site.isDefault ? text(QStringLiteral("split_routing_rules_label")) : site.name);
        // The position is looked up in m_siteLogoLoading, which fetchPopularSiteLogos fills with
        // indexes in the service's list and not in the mode's rule list.
        rows.append(logoFields(std::move(row), siteLogoImage(site.logo, siteLogoLoading(site.position))));
    }
    return rows;
}

QVariantList SplitRoutingEditorState::matchTypes() const
{
    QVariantList types;
    for (const QString& type : ruleMatchTypes())
        types.append(QVariantMap{{QStringLiteral("type"), type},
                                 {QStringLiteral("label"), text(QStringLiteral("regex_operator_") + type)}});
    return types;
}

QString SplitRoutingEditorState::matchTypeLabel() const
{
    return text(QStringLiteral("regex_operator_") + m_matchType);
}

// Typing does not clear a shown input error. The error goes when its timer ends or when a custom
// rule is added.
void SplitRoutingEditorState::setInput(const QString& input)
{
    if (input == m_input)
        return;
    m_input = input;
    emit inputChanged();
}

QString SplitRoutingEditorState::errorText() const
{
    return m_errorShown ? text(m_errorKey) : QString();
}

// A type outside ruleMatchTypes is ignored, so the value stored with a new rule is one the menu
// offers. The choice stays in place after a rule is added.
void SplitRoutingEditorState::chooseMatchType(const QString& type)
{
    if (!ruleMatchTypes().contains(type) || type == m_matchType)
        return;
    m_matchType = type;
    emit changed();
}

// Creates what is missing on the way: a map that is not an object is replaced by an empty one, and
// so is a mode's value that is not an array. Since the call itself can change the map, callers do
// their checks first and call it only when they are about to edit.
Json& SplitRoutingEditorState::editableList()
{
    Json& map = ruleMap();
    if (!map.is_object())
        map = Json::object();
    Json& list = map[toUtf8String(m_modeName)];
    if (!list.is_array())
        list = Json::array();
    return list;
}

// Call it after the edit, not before: the model works out its new rows from the list's present
// length.
void SplitRoutingEditorState::listChanged(qsizetype position)
{
    m_ruleModel.endListChange(position);
    emit ruleCountChanged();
}

void SplitRoutingEditorState::reportChange()
{
    if (m_onChanged)
        m_onChanged();
}

void SplitRoutingEditorState::addCustomRule()
{
    // The list is changed in place: a long one is not copied at each addition.
    const QString typed = typedRuleName(m_input);
    const Json* current = modeList();
    if (typed.isEmpty()) {
        showInputError(QStringLiteral("required_field_empty"));
        return;
    }
    // Checked before editableList is called, so a refused entry leaves the rule map as it was. The
    // comparison ignores case: "Example.com" is a duplicate of "example.com".
    if (current && current->is_array() && listHoldsNameIgnoringCase(*current, typed)) {
        showInputError(QStringLiteral("duplicate_entry_msg"));
        return;
    }
    const CustomRuleResult result = insertCustomRule(editableList(), m_input, m_matchType);
    m_errorShown = false;
    m_errorKey.clear();
    m_errorTimer.cancel();
    // Counted before the row is announced, so the new row is drawn with its ring from the start. A
    // count is needed because a name can be added, removed and added again during one fetch: it
    // then stands at 2, and the first result does not end the loading state.
    ++m_ruleLogoLoading[result.name];
    listChanged(0);
    emit changed();

    LocaleModel* locale = m_deps.locale ? m_deps.locale : appLocaleModel();
    const QString name = result.name;
    if (locale) {
        spawn(fetchWebLogo(
            *locale, 0, name,
            [alive = aliveFlag(), this, name](const QString& logo, int) {
                if (alive)
                    onRuleLogo(name, logo);
            },
            m_deps.logoRoutine));
    } else {
        // With no locale no fetch starts, so an empty result is delivered at once. Otherwise the
        // count raised above would never fall and the ring would stay.
        onRuleLogo(name, QString());
    }
    setInput(QString());
    reportChange();
}

// Ends one fetch for the name, whether or not it brought a logo. An entry's logo is looked up by
// name because its position may have changed since the fetch began.
void SplitRoutingEditorState::onRuleLogo(const QString& name, const QString& logo)
{
    const auto it = m_ruleLogoLoading.find(name);
    if (it != m_ruleLogoLoading.end() && --it->second <= 0)
        m_ruleLogoLoading.erase(it);
    bool stored = false;
    if (!logo.isEmpty()) {
        Json& map = ruleMap();
        // Looks the list up without creating it, unlike editableList: a late logo must not add an
        // empty list to the map.
        const auto list = map.is_object() ? map.find(toUtf8String(m_modeName)) : map.end();
        stored = list != map.end() && putRuleLogo(*list, name, logo);
    }
    // Only the entry's own row is drawn again, wherever it stands by now.
    if (const Json* list = modeList(); list && list->is_array()) {
        for (std::size_t position = 0; position < list->size(); ++position) {
            if (ruleName((*list)[position]) == name) {
                // Sent for an empty logo too, since the row still has to change from the ring to
                // the generic icon.
                m_ruleModel.rowChanged(static_cast<qsizetype>(position));
                break;
            }
        }
    }
    emit changed();
    // Only a stored logo changes the rule map, so a failed fetch does not trigger a save.
    if (stored)
        reportChange();
}

// A name already in the list is ignored silently, whereas a typed duplicate shows an error. No
// logo fetch is started here.
void SplitRoutingEditorState::addPopularSite(const QString& name)
{
    const Json* current = modeList();
    const Json& sites = RemoteConfig::popularSites();
    if (current && current->is_array() && listHoldsNameIgnoringCase(*current, name))
        return;
    const bool offered = sites.is_array() && std::any_of(sites.begin(), sites.end(), [&name](const Json& site) {
                             return site.is_object() && ruleName(site) == name;
                         });
    // The order matters: an unknown name stops at the first test, so editableList is not reached
    // and no empty list is created for the mode.
    if (!offered || !insertPopularSite(editableList(), sites, name))
        return;
    listChanged(0);
    reportChange();
    emit changed();
}

// A position outside the list is ignored. The name's loading count is left alone, because a fetch
// under way still lowers it when it ends.
void SplitRoutingEditorState::removeRule(int position)
{
    const Json* list = modeList();
    if (!list || !list->is_array() || position < 0 || static_cast<std::size_t>(position) >= list->size())
        return;
    (void)eraseRule(editableList(), position);
    listChanged(position);
    reportChange();
    emit changed();
}

// Repeating the shown error does not extend it: raised at 0 s and again at 2 s, it still goes at 3
// s. A different error at 2 s replaces it and stays until 5 s.
void SplitRoutingEditorState::showInputError(const QString& key)
{
    if (m_errorShown && m_errorKey == key)
        return;
    // Without this the earlier error's timer would fire during the new one and clear it too soon.
    m_errorTimer.cancel();
    m_errorShown = true;
    m_errorKey = key;
    emit changed();
    m_errorTimer = clock().singleShot(kRuleInputErrorDuration, [alive = aliveFlag(), this] {
        if (!alive)
            return;
        m_errorShown = false;
        m_errorKey.clear();
        emit changed();
    });
}

void SplitRoutingEditorState::fetchPopularSiteLogos()
{
    LocaleModel* locale = m_deps.locale ? m_deps.locale : appLocaleModel();
    if (!locale)
        return;
    // A copy, so that a change to the configured list while the fetches are being started cannot
    // disturb the loop.
    const Json sites = RemoteConfig::popularSites();
    if (!sites.is_array())
        return;
    for (std::size_t index = 0; index < sites.size(); ++index) {
        const Json& site = sites[index];
        const QStringList aliases = ruleAliases(site);
        const SplitRuleRow row = splitRuleRow(site);
        // Skips a site without an alias, as there is no name to fetch by, and a site that already
        // has a logo.
        if (aliases.isEmpty() || !row.logo.isEmpty())
            continue;
        const auto position = static_cast<qsizetype>(index);
        // The mark and the pending count are set before the fetch starts. If a result came back at
        // once, onSiteLogo would otherwise run first, and the index would then stay marked as
        // loading.
        m_siteLogoLoading.insert(position);
        ++m_siteLogosPending;
        spawn(fetchWebLogo(
            *locale, static_cast<int>(index), aliases.front(),
            [alive = aliveFlag(), this, siteName = row.name](const QString& logo, int at) {
                if (alive)
                    onSiteLogo(at, siteName, logo);
            },
            m_deps.logoRoutine));
    }
}

void SplitRoutingEditorState::onSiteLogo(qsizetype index, const QString& siteName, const QString& logo)
{
    // A configuration load may have replaced the list meanwhile: the logo is kept only with
    // the site it was fetched for.
    const Json& sites = RemoteConfig::popularSites();
    if (!logo.isEmpty() && sites.is_array() && index >= 0 && static_cast<std::size_t>(index) < sites.size()
        && ruleName(sites[static_cast<std::size_t>(index)]) == siteName)
        RemoteConfig::setPopularSiteLogo(static_cast<std::size_t>(index), logo);
    m_siteLogoLoading.erase(index);
    // The view is told once, after the last result: with three fetches under way, the first two
    // update the state silently and the third emits changed.
    if (--m_siteLogosPending <= 0) {
        m_siteLogosPending = 0;
        emit changed();
    }
}

void SplitRoutingEditorState::openDescriptionDialog(const QString& description)
{
    MessageDialogOptions options;
    options.message = description;
    options.noButton = true;
    spawn(showMessageDialog(m_context, std::move(options)));
}

void SplitRoutingEditorState::openRuleDescription(int position)
{
    const Json* list = modeList();
    if (!list || !list->is_array() || position < 0 || static_cast<std::size_t>(position) >= list->size())
        return;
    const SplitRuleRow row = splitRuleRow((*list)[static_cast<std::size_t>(position)]);
    openDescriptionDialog(row.isDefault ? text(QStringLiteral("split_routing_rules_desc")) : row.description);
}

void SplitRoutingEditorState::openSiteDescription(int index)
{
    const Json& sites = RemoteConfig::popularSites();
    if (!sites.is_array() || index < 0 || static_cast<std::size_t>(index) >= sites.size())
        return;
    const SplitRuleRow row = splitRuleRow(sites[static_cast<std::size_t>(index)]);
    openDescriptionDialog(row.isDefault ? text(QStringLiteral("split_routing_rules_desc")) : row.description);
}

// Only the reference may be stored here. The model is a member of the editor, which is still being
// constructed at this point.
SplitRuleRowsModel::SplitRuleRowsModel(const SplitRoutingEditorState& editor) : m_editor(editor) {}

int SplitRuleRowsModel::total() const { return m_editor.ruleCount(); }

// Limits the start to the list's end: a window asked to start at 10 in a list of 4 starts at 4 and
// holds no rows.
int SplitRuleRowsModel::startIn(int total) const { return std::min(m_first, total); }

// Takes the smaller of the requested count and what is left after the start: first 2 and count 5
// in a list of 4 give 2 rows.
int SplitRuleRowsModel::shownRows(int total) const
{
    return static_cast<int>(std::min<qint64>(m_count, qint64(total) - startIn(total)));
}

// Reports the last announced size, not one computed from the list. Qt requires the row count to
// change only between the matching begin and end calls, and the list itself is edited before the
// model hears of it.
int SplitRuleRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_shown; }

QHash<int, QByteArray> SplitRuleRowsModel::roleNames() const
{
    return {{ObjectNameRole, "objectName"},       {PositionRole, "position"},   {NameRole, "name"},
            {TitleRole, "title"},                 {ShowMatchTypeRole, "showMatchType"},
            {MatchTypeTextRole, "matchTypeText"}, {LoadingRole, "loading"},     {ImageRole, "image"}};
}

QVariant SplitRuleRowsModel::data(const QModelIndex& index, int role) const
{
    const Json* list = m_editor.modeList();
    // Model rows count from the window's start: with m_start at 20, row 3 is entry 23. The bounds
    // check below also covers a read between an edit and endListChange, when the list may already
    // be shorter than the announced rows.
    const qsizetype position = qsizetype(m_start) + index.row();
    if (!index.isValid() || index.row() >= m_shown || !list || !list->is_array() || position >= qsizetype(list->size()))
        return QVariant();
    ++m_rowsRead;
    const Json& entry = (*list)[static_cast<std::size_t>(position)];
    const SplitRuleRow rule = splitRuleRow(entry, position);
    switch (role) {
    case ObjectNameRole:
        return QStringLiteral("split_rule_row_%1").arg(position);
    case PositionRole:
        return static_cast<int>(position);
    case NameRole:
        return rule.name;
    case TitleRole:
        return m_editor.ruleTitle(rule);
    case ShowMatchTypeRole:
        return !rule.isDefault;
    case MatchTypeTextRole:
        return m_editor.matchTypeLine(rule);
    case LoadingRole:
        return m_editor.ruleLogoLoading(rule.name);
    case ImageRole:
        return siteLogoImage(rule.logo, m_editor.ruleLogoLoading(rule.name)).image;
    default:
        return QVariant();
    }
}

void SplitRuleRowsModel::setFirst(int first) { setWindow(first, m_count); }

void SplitRuleRowsModel::setCount(int count) { setWindow(m_first, count); }

// Moves the window with as few row changes as possible. From entries 0 to 9 of 100, setWindow(3,
// 10) removes rows 0 to 2, leaving 7, then inserts rows 7 to 9. Negative arguments count as 0.
void SplitRuleRowsModel::setWindow(int first, int count)
{
    first = std::max(first, 0);
    count = std::max(count, 0);
    if (first == m_first && count == m_count)
        return;
    const int all = total();
    const int oldStart = m_start;
    const int oldEnd = m_start + m_shown;
    // Stored as requested, without limiting it to the list, so endListChange can work out the
    // window again when the length changes.
    m_first = first;
    m_count = count;
    const int newStart = startIn(all);
    const int newEnd = newStart + shownRows(all);
    // The end is exclusive, so windows that merely touch, such as 0 to 9 and 10 to 19, share no
    // row.
    if (newStart >= oldEnd || newEnd <= oldStart || m_shown == 0) {
        // No row in common: the old rows go, the new ones come.
        if (m_shown > 0) {
            beginRemoveRows(QModelIndex(), 0, m_shown - 1);
            m_shown = 0;
            endRemoveRows();
        }
        m_start = newStart;
        if (newEnd > newStart) {
            beginInsertRows(QModelIndex(), 0, newEnd - newStart - 1);
            m_shown = newEnd - newStart;
            endInsertRows();
        }
        emit windowChanged();
        return;
    }
    // The rows both windows hold stay; only those at the edges come or go.
    if (newStart > oldStart) {
        beginRemoveRows(QModelIndex(), 0, newStart - oldStart - 1);
        m_start = newStart;
        m_shown -= newStart - oldStart;
        endRemoveRows();
    } else if (newStart < oldStart) {
        beginInsertRows(QModelIndex(), 0, oldStart - newStart - 1);
        m_start = newStart;
        m_shown += oldStart - newStart;
        endInsertRows();
    }
    // The starts agree by now, so only the tail can differ. The end is computed again because the
    // step above changed both m_start and m_shown.
    const int end = m_start + m_shown;
    if (newEnd < end) {
        beginRemoveRows(QModelIndex(), newEnd - m_start, m_shown - 1);
        m_shown = newEnd - m_start;
        endRemoveRows();
    } else if (newEnd > end) {
        beginInsertRows(QModelIndex(), m_shown, newEnd - m_start - 1);
        m_shown = newEnd - m_start;
        endInsertRows();
    }
    emit windowChanged();
}

// Brings the window in line with a list that has already been edited. Removing entry 4 from a
// fully shown list of 10 drops the last row, row 9, and then reports rows 4 to 8 as changed, since
// each now shows the entry after its old one.
void SplitRuleRowsModel::endListChange(qsizetype position)
{
    const int all = total();
    const int newStart = startIn(all);
    const int newShown = shownRows(all);
    // The start also moves when the list grows but still ends before the requested first entry:
    // with first 5, going from 3 to 4 entries moves it from 3 to 4.
    if (newStart != m_start) {
        // The list became shorter than where the window starts: its rows are all new.
        if (m_shown > 0) {
            beginRemoveRows(QModelIndex(), 0, m_shown - 1);
            m_shown = 0;
            endRemoveRows();
        }
        m_start = newStart;
        if (newShown > 0) {
            beginInsertRows(QModelIndex(), 0, newShown - 1);
            m_shown = newShown;
            endInsertRows();
        }
    } else {
        const int kept = std::min(m_shown, newShown);
        if (newShown < m_shown) {
            beginRemoveRows(QModelIndex(), newShown, m_shown - 1);
            m_shown = newShown;
            endRemoveRows();
        } else if (newShown > m_shown) {
            beginInsertRows(QModelIndex(), m_shown, newShown - 1);
            m_shown = newShown;
            endInsertRows();
        }
        // The rows kept from the changed entry on show what now stands there.
        const int from = static_cast<int>(std::clamp<qsizetype>(position - m_start, 0, kept));
        if (from < kept)
            emit dataChanged(index(from), index(kept - 1));
    }
    emit totalChanged();
}

void SplitRuleRowsModel::rowChanged(qsizetype position)
{
    // An entry outside the window needs no signal: its data is read when the window reaches it.
    const qsizetype row = position - m_start;
    if (row >= 0 && row < m_shown)
        emit dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)));
}

} // namespace velmor::app
