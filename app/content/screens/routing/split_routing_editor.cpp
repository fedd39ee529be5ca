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

namespace velmor::app {

namespace {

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
    dispose();
}

void SplitRoutingEditorState::onDispose()
{
    m_errorTimer.cancel();
}

Json& SplitRoutingEditorState::ruleMap() const
{
    return m_deps.controller ? m_deps.controller->splitRouteRules() : m_unsavedRules;
}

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

QVariantList SplitRoutingEditorState::ruleRows() const
{
    QVariantList rows;
    const Json* list = modeList();
    if (!list)
        return rows;
    for (const SplitRuleRow& rule : splitRuleRows(*list)) {
        QVariantMap row;
        row.insert(QStringLiteral("objectName"), QStringLiteral("split_rule_row_%1").arg(rule.position));
        row.insert(QStringLiteral("position"), static_cast<int>(rule.position));
        row.insert(QStringLiteral("name"), rule.name);
        row.insert(QStringLiteral("title"), rule.isDefault ? text(QStringLiteral("split_routing_rules_label")) : rule.name);
        row.insert(QStringLiteral("showMatchType"), !rule.isDefault);
        // l10n-keys: regex_operator_wildcard, regex_operator_contains, regex_operator_equals
        // l10n-keys: regex_operator_startswith, regex_operator_endswith
        row.insert(QStringLiteral("matchTypeText"), rule.isDefault ? QString()
                                                                   : text(QStringLiteral("regex_operator")) + QStringLiteral(": ")
                                                                         + text(QStringLiteral("regex_operator_") + rule.matchType));
        rows.append(logoFields(std::move(row), siteLogoImage(rule.logo, ruleLogoLoading(rule.name))));
    }
    return rows;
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

void SplitRoutingEditorState::chooseMatchType(const QString& type)
{
    if (!ruleMatchTypes().contains(type) || type == m_matchType)
        return;
    m_matchType = type;
    emit changed();
}

void SplitRoutingEditorState::storeList(Json list)
{
    Json& map = ruleMap();
    if (!map.is_object())
        map = Json::object();
    map[toUtf8String(m_modeName)] = std::move(list);
}

void SplitRoutingEditorState::reportChange()
{
    if (m_onChanged)
        m_onChanged();
}

void SplitRoutingEditorState::addCustomRule()
{
    const Json* list = modeList();
    CustomRuleResult result = withCustomRule(list ? *list : Json::array(), m_input, m_matchType);
    if (result.outcome == RuleAddition::Empty) {
        showInputError(QStringLiteral("required_field_empty"));
        return;
    }
    if (result.outcome == RuleAddition::Duplicate) {
        showInputError(QStringLiteral("duplicate_entry_msg"));
        return;
    }
    m_errorShown = false;
    m_errorKey.clear();
    m_errorTimer.cancel();
    storeList(std::move(result.list));
    ++m_ruleLogoLoading[result.name];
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
        onRuleLogo(name, QString());
    }
    setInput(QString());
    reportChange();
}

void SplitRoutingEditorState::onRuleLogo(const QString& name, const QString& logo)
{
    const auto it = m_ruleLogoLoading.find(name);
    if (it != m_ruleLogoLoading.end() && --it->second <= 0)
        m_ruleLogoLoading.erase(it);
    bool stored = false;
    if (!logo.isEmpty()) {
        Json& map = ruleMap();
        const auto list = map.is_object() ? map.find(toUtf8String(m_modeName)) : map.end();
        stored = list != map.end() && putRuleLogo(*list, name, logo);
    }
    emit changed();
    if (stored)
        reportChange();
}

void SplitRoutingEditorState::addPopularSite(const QString& name)
{
    const Json* list = modeList();
    std::optional<Json> updated = withPopularSite(list ? *list : Json::array(), RemoteConfig::popularSites(), name);
    if (!updated)
        return;
    storeList(std::move(*updated));
    reportChange();
    emit changed();
}

void SplitRoutingEditorState::removeRule(int position)
{
    const Json* list = modeList();
    if (!list)
        return;
    std::optional<Json> updated = withoutRule(*list, position);
    if (!updated)
        return;
    storeList(std::move(*updated));
    reportChange();
    emit changed();
}

void SplitRoutingEditorState::showInputError(const QString& key)
{
    if (m_errorShown && m_errorKey == key)
        return;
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
    const Json sites = RemoteConfig::popularSites();
    if (!sites.is_array())
        return;
    for (std::size_t index = 0; index < sites.size(); ++index) {
        const Json& site = sites[index];
        const QStringList aliases = ruleAliases(site);
        const SplitRuleRow row = splitRuleRow(site);
        if (aliases.isEmpty() || !row.logo.isEmpty())
            continue;
        const auto position = static_cast<qsizetype>(index);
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

} // namespace velmor::app
