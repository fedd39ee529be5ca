/*
 * Turns the controller's mode table into radio rows and a chosen row back into controller
 * settings. A choice sets the global flag, the proxy preference and the split filter, starts the
 * routing change without waiting for it, then redraws and may open the counted notice. The mode
 * name is not kept here: rows and rule section read it from the controller, so redraw must follow
 * each change of it. The coroutines take an alive flag beside the raw page pointer and test it
 * after each wait before they touch the page again.
 */
#include "app/content/screens/routing/routing_mode_page.h"

#include "app/connection/model/connection_controller.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/text/text_form.h"
#include "app/shell/router/open_url.h"
#include "app/shell/router/route_table.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/dialog_view.h"
#include "app/shell/views/message_dialog.h"

namespace velmor::app {

namespace {

const QUrl kRoutingModeView(QStringLiteral("qrc:/Velmor/ContentScreens/routing/qml/RoutingModePage.qml"));

} // namespace

RoutingModePageState::Dependencies RoutingModePageState::fromApp()
{
    Dependencies dependencies;
    dependencies.preferences = serviceLocator().get<Preferences>();
    dependencies.controller = serviceLocator().get<ConnectionController>();
    dependencies.analytics = [] { return serviceLocator().get<AnalyticsService>(); };
    dependencies.locale = appLocaleModel();
    return dependencies;
}

RoutingModePageState::RoutingModePageState(NavigationContext context, Dependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_context(std::move(context))
    , m_deps(std::move(dependencies))
{
    // Read once; from here on the member is the working count, and noticeFlow writes it back after
    // each notice. Without preferences the count starts at 0 and lasts as long as the page.
    if (m_deps.preferences)
        m_popupCount = m_deps.preferences->getInt(QLatin1String(kRouteModePopupCountKey)).value_or(0);
    // Titles and descriptions are translated at each read, so a language change needs only the
    // signal to make the view read them again.
    if (m_deps.locale)
        addListener(connect(m_deps.locale, &LocaleModel::changed, this, [this] { emit changed(); }));
}

RoutingModePageState::~RoutingModePageState()
{
    // Called here because a virtual call made from the base class's destructor would no longer
    // reach this class's onDispose.
    dispose();
}

void RoutingModePageState::onDispose()
{
    m_rules.reset();
}

void RoutingModePageState::start()
{
    // The rule section works on the stored rules.
    if (m_deps.controller)
        m_deps.controller->reloadSplitRouteRules();
    // Creates the rule section, when the mode has one, after the stored rules have been reloaded.
    redraw();
    spawn(checkReadMore(aliveFlag(), this));
}

QCoro::Task<void> RoutingModePageState::checkReadMore(AliveFlag alive, RoutingModePageState* self)
{
    // With no link configured nothing is awaited and the answer is "not available". The checked
    // flag is set in either case, which tells "not yet known" from "no".
    const std::optional<QString> link = RemoteConfig::value(QLatin1String(kRoutingReadMoreLinkKey));
    bool available = false;
    if (link) {
        auto asking = self->m_deps.canOpen ? self->m_deps.canOpen(*link) : canOpenUrl(*link);
        available = co_await std::move(asking);
    }
    // The page may have been closed during the wait; `self` would then dangle, so the flag is
    // tested first.
    if (!alive)
        co_return;
    self->m_readMoreAvailable = available;
    self->m_readMoreChecked = true;
    emit self->changed();
}

QString RoutingModePageState::text(const QString& key) const
{
    return routingText(m_deps.locale, key);
}

// l10n-keys: routing_mode_title, routing_mode_body, confirm, not_show_again
MessageDialogOptions routingModeNotice(const LocaleModel* locale, bool notShowAgain)
{
    MessageDialogOptions options;
    options.topImage = DialogView::noticeIcon();
    options.title = routingText(locale, QStringLiteral("routing_mode_title"));
    options.message = routingText(locale, QStringLiteral("routing_mode_body"));
    options.buttonLabel = routingText(locale, QStringLiteral("confirm"));
    options.notShowAgainValue = notShowAgain;
    options.notShowAgainLabel = routingText(locale, QStringLiteral("not_show_again"));
    return options;
}

QString RoutingModePageState::title() const
{
    return text(QStringLiteral("routing_mode_title"));
}

QVariantList RoutingModePageState::modeRows() const
{
    QVariantList rows;
    if (!m_deps.controller)
        return rows;
    const QString current = m_deps.controller->modeName();
    const Json table = m_deps.controller->routingModeTable();
    for (auto it = table.begin(); it != table.end(); ++it) {
        const Json& entry = it.value();
        const auto available = entry.find("available");
        // Only an explicit boolean false hides a mode; an entry without the field, or with another
        // type in it, stays in the list.
        if (available != entry.end() && available->is_boolean() && !available->get<bool>())
            continue;
        const QString key = toQString(it.key());
        const auto named = entry.find("default_translation_key");
        // The translation base may differ from the key: with "split_proxy" as
        // default_translation_key the title comes from "split_proxy_mode" and the description from
        // "split_proxy_mode_desc", while the object name and the selection still use the table's
        // key.
        const QString base = named != entry.end() && named->is_string() ? toQString(named->get_ref<const std::string&>()) : key;
        // l10n-keys: global_tun_mode, global_proxy_mode, global_net_ext_mode, split_proxy_mode, split_net_ext_mode
        // l10n-keys: split_proxy_domain_included_mode, split_proxy_domain_excluded_mode
        // l10n-keys: split_net_ext_domain_included_mode, split_net_ext_domain_excluded_mode
        TranslateOptions quiet;
        // An empty default is passed for descriptions on both paths below, since a mode may have
        // no description text; the title gets no such default.
        quiet.defaultText = QString();
        const QString descriptionKey = base + QStringLiteral("_mode_desc");
        QVariantMap row;
        row.insert(QStringLiteral("objectName"), QStringLiteral("routing_mode_row_") + key);
        row.insert(QStringLiteral("key"), key);
        row.insert(QStringLiteral("title"), text(base + QStringLiteral("_mode")));
        row.insert(QStringLiteral("description"), m_deps.locale ? m_deps.locale->translate(descriptionKey, quiet)
                                                                 : shellSeams().translate(descriptionKey, QString()));
        // When the current mode is filtered out above or not in the table, no row is selected.
        row.insert(QStringLiteral("selected"), key == current);
        rows.append(row);
    }
    return rows;
}

// Needs both the capability flag, where a missing entry counts as false, and the "split" scope;
// the flag alone would show rules under a global mode.
bool RoutingModePageState::rulesShown() const
{
    if (!m_deps.controller)
        return false;
    const auto& capabilities = m_deps.controller->splitCapabilities();
    const auto configurable = capabilities.find(QStringLiteral("split_mode_configurable"));
    return configurable != capabilities.end() && configurable->second
           && m_deps.controller->routingScope() == QLatin1String("split");
}

// Brings the rule section in line with the controller, then signals the view. A global mode
// destroys the section, a first split mode builds it, and a change from one split mode to another
// updates the existing object, so the view keeps the same section.
void RoutingModePageState::redraw()
{
    if (!rulesShown()) {
        m_rules.reset();
    } else if (!m_rules) {
        RoutingRulesPageState::Dependencies dependencies;
        dependencies.controller = m_deps.controller.get();
        dependencies.locale = m_deps.locale;
        dependencies.logoRoutine = m_deps.logoRoutine;
        m_rules = std::make_unique<RoutingRulesPageState>(
            m_context, m_deps.controller->modeName(),
            [alive = aliveFlag(), this] {
                // The callback holds a raw page pointer, hence the flag test before use.
                if (alive)
                    toggleModeList();
            },
            m_modeListVisible, std::move(dependencies));
    } else {
        m_rules->update(m_deps.controller->modeName(), m_modeListVisible);
    }
    emit changed();
}

void RoutingModePageState::toggleModeList()
{
    m_modeListVisible = !m_modeListVisible;
    redraw();
}

void RoutingModePageState::logEvent(const char* name, Json value)
{
    // A lookup that returns null is not remembered, so the next event asks again; until one
    // succeeds, events are dropped.
    if (!m_analytics && m_deps.analytics)
        m_analytics = m_deps.analytics();
    if (!m_analytics)
        return;
    Json parameters = Json::object();
    parameters["value"] = std::move(value);
    spawn(logEventDetached(m_analytics, QString::fromLatin1(name), std::move(parameters)));
}

void RoutingModePageState::selectMode(const QString& key)
{
    ConnectionController* controller = m_deps.controller.get();
    if (!controller || key == controller->modeName())
        return;
    const Json table = controller->routingModeTable();
    const auto found = table.find(toUtf8String(key));
    // A key missing from the table acts as an empty entry: both flags stay as they are and the
    // filter is cleared.
    const Json entry = found != table.end() ? *found : Json::object();

    const auto global = entry.find("global");
    // An absent field means "leave as is", while a present one that is not boolean true means
    // false. The comparison with the current state keeps unchanged flags from being set and
    // logged.
    if (global != entry.end()) {
        const bool requested = global->is_boolean() && global->get<bool>();
        if (requested != controller->isGlobalMode()) {
            controller->setGlobalMode(requested);
            logEvent("global_mode_change", requested);
        }
    }
    const auto method = entry.find("method");
    if (method != entry.end()) {
        // Every value but the string "proxy" turns the preference off. An entry without "method"
        // keeps the user's present preference.
        const bool requested = method->is_string() && method->get_ref<const std::string&>() == "proxy";
        if (requested != controller->proxyPreferred()) {
            controller->setProxyPreferred(requested);
            logEvent("proxy_mode_change", controller->proxyPreferred());
        }
    }
    // Set unconditionally, unlike the two flags: a mode without a filter must clear the one left
    // by the previous mode.
    controller->setSplitModeFilter(textOfKey(entry, "filter").value_or(QString()));
    // Logged after all three settings, so that the event carries the resulting mode name.
    logEvent("routing_mode_change", toUtf8String(controller->modeName()));
    // Runs under the controller's locks; the page goes on without waiting.
    spawn(controller->applyRoutingState(true));
    redraw();
    // With a limit of 3 and a count of 2 the notice opens once more; closing it makes the count 3,
    // and 3 < 3 ends the showings. A mode chosen while the notice is open is applied without a
    // second dialog.
    if (!m_noticeOpen && m_popupCount < RemoteConfig::popupDisplayLimit())
        spawn(noticeFlow(aliveFlag(), this));
}

QCoro::Task<void> RoutingModePageState::noticeFlow(AliveFlag alive, RoutingModePageState* self)
{
    self->m_noticeOpen = true;
    MessageDialogOptions options = routingModeNotice(self->m_deps.locale, self->m_notShowAgain);
    // The dialog can report a tick after the page is gone. The tick only changes the member here;
    // it reaches the stored count when the dialog closes.
    options.onNotShowAgainChanged = [alive, self](bool value) {
        if (alive)
            self->m_notShowAgain = value;
    };
    auto shown = showMessageDialog(self->m_context, std::move(options));
    (void)co_await std::move(shown);
    if (!alive)
        co_return;
    self->m_noticeOpen = false;
    // The showing counts on closing, so a page disposed while its notice is open leaves the count
    // unchanged. A ticked box jumps straight to the limit: with a limit of 3, a count of 0 becomes
    // 3 instead of 1.
    self->m_popupCount = self->m_notShowAgain ? RemoteConfig::popupDisplayLimit() : self->m_popupCount + 1;
    if (self->m_deps.preferences) {
        // The coroutine's own reference keeps the store alive through the write, even if the page
        // goes away meanwhile; the page is not touched after it.
        const std::shared_ptr<Preferences> preferences = self->m_deps.preferences;
        auto storing = preferences->setInt(QLatin1String(kRouteModePopupCountKey), self->m_popupCount);
        (void)co_await std::move(storing);
    }
}

void RoutingModePageState::openReadMore()
{
    OpenUrlOptions options;
    options.context = m_context;
    spawn(openUrl(RemoteConfig::value(QLatin1String(kRoutingReadMoreLinkKey)).value_or(QString()), std::move(options)));
}

RoutePage buildRoutingModePage(const NavigationContext& context)
{
    RoutePage page;
    page.view = kRoutingModeView;
    auto state = std::make_unique<RoutingModePageState>(context, RoutingModePageState::fromApp());
    // Started before the state is handed over, so the rule section already exists when the view
    // first reads it.
    state->start();
    page.state = std::move(state);
    return page;
}

void installRoutingPages()
{
    routePageBuilders().routingMode = [](const NavigationContext& context) { return buildRoutingModePage(context); };
}

} // namespace velmor::app
