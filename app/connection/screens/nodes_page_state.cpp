/*
 * Drives the nodes page: a row of tabs derived from the account and the catalogue, one region view
 * for each tab, and the dialogs about node classes and the user's country. Construction connects
 * the models, builds the tabs, records the country and then starts a coroutine that reloads the
 * configuration, loads the nodes and shows the tour, in that order. Model notifications lead to
 * rebuild, which replaces the region views only when the tab types differ. The longer flows are
 * static coroutines with an alive flag, tested after an await before the page is used again. The
 * last function hands the page's builder to the router.
 */
#include "app/connection/screens/nodes_page_state.h"

#include "app/account/model/user_model.h"
#include "app/connection/model/country_selection.h"
#include "app/connection/screens/screen_seams.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/models/country_table.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/transport/api_client.h"
#include "app/shell/screens/menu_item.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/open_url.h"
#include "app/shell/router/route_table.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/style/material_icons.h"
#include "app/shell/style/theme_data.h"
#include "app/shell/views/confirm_dialog.h"
#include "app/shell/views/dialog_view.h"
#include "app/shell/views/message_dialog.h"


#include <QQmlEngine>

#include <algorithm>

namespace velmor::app {

namespace {

constexpr const char* kComparisonIcon = "stars_rounded";
constexpr QRgb kBrelloComparison = 0xFFF8B500u;
constexpr QRgb kZorvaneComparison = 0xFF0EBA6Cu;
// Text.RichText of the view's text items.
constexpr int kRichTextFormat = 1;

QString text(const LocaleModel* locale, const QString& key)
{
    return locale ? locale->translate(key) : shellSeams().translate(key, std::nullopt);
}

QString firstText(const LocaleModel* locale, const QStringList& keys)
{
    return locale ? locale->translateFirst(keys) : shellSeams().translateFirst(keys);
}

} // namespace

// Looks for an actual node, because a type or region may be present with an empty list: one type
// with one empty region gives false. Disabled nodes count for administrators only, who are the
// ones to see them.
bool nodeListHeld(const NodeCatalog& catalog, bool admin)
{
    const auto anyNode = [](const NodeGroups& groups) {
        for (const auto& [type, regions] : groups)
            for (const auto& [region, list] : regions)
                if (!list.empty())
                    return true;
        return false;
    };
    return anyNode(catalog.nodes()) || (admin && anyNode(catalog.disabledNodes()));
}

// The first three positions are fixed: a free class, regular, vip. onTabTap relies on vip being at
// index 2, so new tabs belong after it. A new administrator with sign-up nodes gets free_signup,
// regular, vip, free; a user without the role gets the first three.
std::vector<NodesTab> nodesTabsFor(const NodeCatalog& catalog, const UserModel* user, const LocaleModel* locale)
{
    const bool admin = user && user->hasRole(QStringLiteral("admin"));
    const bool signup = user && user->isNewUser()
                        && (hasNodesOfType(catalog.nodes(), QStringLiteral("free_signup"))
                            || (admin && hasNodesOfType(catalog.disabledNodes(), QStringLiteral("free_signup"))));
    // l10n-keys: node_free, node_free_signup, node_vip, node_svip, node_admin_free, node_admin_free_signup
    std::vector<NodesTab> tabs;
    tabs.push_back({signup ? QStringLiteral("free_signup") : QStringLiteral("free"),
                    signup ? firstText(locale, {QStringLiteral("node_free_signup"), QStringLiteral("node_free")})
                           : firstText(locale, {QStringLiteral("node_free")})});
    // As on the location card, labels are one step off the types: regular reads node_vip and vip
    // reads node_svip.
    tabs.push_back({QStringLiteral("regular"), firstText(locale, {QStringLiteral("node_vip")})});
    tabs.push_back({QStringLiteral("vip"), firstText(locale, {QStringLiteral("node_svip")})});
    if (admin) {
        // The fourth tab holds whichever free class the first one left out, so an administrator
        // reaches both.
        if (signup)
            tabs.push_back({QStringLiteral("free"),
                            firstText(locale, {QStringLiteral("node_admin_free"), QStringLiteral("node_free")})});
        else
            tabs.push_back({QStringLiteral("free_signup"),
                            firstText(locale, {QStringLiteral("node_admin_free_signup"), QStringLiteral("node_admin_free"),
                                               QStringLiteral("node_free_signup"), QStringLiteral("node_free")})});
    }
    return tabs;
}

bool countryButtonHidden(const QString& countryCode)
{
    return countryListNames(RemoteConfig::value(QStringLiteral("country_icon_hidden")).value_or(QString()), countryCode);
}

std::optional<QString> knownCountryName(const QString& countryCode, const QString& language)
{
    // Input is normalised before the lookup, so " de " is looked up as "DE". A code without a dial
    // code gives none, which lets the caller supply its own fallback.
    const QString code = countryCode.trimmed().toUpper();
    if (code.isEmpty() || !dialCodeForIsoCode(code))
        return std::nullopt;
    return countryDisplayName(code, language);
}

QString countryLocationText(const QString& message, const QString& countryName)
{
    // Splitting first allows each piece of the message and the name to be escaped while the bold
    // span stays markup. "In {{country}} now" gives two parts with one name between them; a
    // message without the marker gives one part and no name.
    const QStringList parts = message.split(QStringLiteral("{{country}}"));
    QString html;
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            html += QStringLiteral("<span style=\"font-weight:700\">") + countryName.toHtmlEscaped() + QStringLiteral("</span>");
        html += parts[i].toHtmlEscaped();
    }
    return html;
}

// The page also works without preferences or an API client: the pop-up count then starts at zero
// and is not stored, and loading reports false.
NodesPageState::Dependencies NodesPageState::fromApp()
{
    Dependencies dependencies;
    dependencies.catalog = appNodeCatalog();
    dependencies.userModel = appUserModel();
    dependencies.locale = appLocaleModel();
    dependencies.preferences = serviceLocator().getIfReady<Preferences>();
    dependencies.apiClient = serviceLocator().getIfReady<ApiClient>();
    return dependencies;
}

NodesPageState::NodesPageState(NavigationContext context, NodesRouteArgs args, Dependencies dependencies,
                               QObject* parent)
    : ScreenState(parent), m_context(std::move(context)), m_deps(std::move(dependencies)), m_currentTab(args.initialTab)
{
    if (m_deps.catalog)
        addListener(connect(m_deps.catalog, &NodeCatalog::changed, this, &NodesPageState::rebuild));
    if (m_deps.userModel)
        addListener(connect(m_deps.userModel, &UserModel::changed, this, &NodesPageState::rebuild));
    if (m_deps.locale)
        addListener(connect(m_deps.locale, &LocaleModel::changed, this, [this] {
            // Of the three listeners this one alone also compares the country; catalogue and
            // account changes go straight to rebuild.
            onDependenciesChanged();
            rebuild();
        }));
    // The tabs are built first, which also brings the requested initial tab into range. The
    // country is then recorded without a load, since none was stored before, and start does the
    // first load itself.
    rebuild();
    onDependenciesChanged();
    start();
}

NodesPageState::~NodesPageState()
{
    dispose();
}

QString NodesPageState::countryCode() const
{
    // A country function given through the dependencies wins over the shared seam; with neither
    // set the code is empty.
    if (m_deps.countryCode)
        return m_deps.countryCode();
    const NodeSeams& seams = nodeSeams();
    return seams.effectiveCountry ? seams.effectiveCountry() : QString();
}

void NodesPageState::rebuild()
{
    if (!mounted() || !m_deps.catalog)
        return;
    std::vector<NodesTab> tabs = nodesTabsFor(*m_deps.catalog, m_deps.userModel, m_deps.locale);
    bool sameTypes = tabs.size() == m_tabs.size();
    bool sameLabels = sameTypes;
    // Equal sizes are a condition of entering the loop, so both lists can be indexed together; the
    // loop ends at the first differing type.
    for (std::size_t i = 0; sameTypes && i < tabs.size(); ++i) {
        sameTypes = tabs[i].type == m_tabs[i].type;
        sameLabels = sameLabels && tabs[i].label == m_tabs[i].label;
    }
    m_tabs = std::move(tabs);
    if (!sameTypes) {
        // Pointers handed out earlier by tabView end here. The new views are in place before
        // tabsChanged tells the page to ask again.
        m_tabViews.clear();
        for (const NodesTab& tab : m_tabs)
            m_tabViews.push_back(std::make_unique<RegionNodesViewState>(
                m_context, tab.type, RegionNodesViewState::Dependencies{m_deps.catalog, m_deps.userModel, m_deps.locale}));
    }
    // There are at least three tabs, so the upper bound is never below the lower one. An
    // administrator on index 3 who loses the role lands on index 2.
    m_currentTab = std::clamp(m_currentTab, 0, static_cast<int>(m_tabs.size()) - 1);
    // A change of labels alone, as after a language switch, keeps the region views but still has
    // to refresh the tab row.
    if (!sameTypes || !sameLabels)
        emit tabsChanged();
    emit changed();
}

QString NodesPageState::title() const
{
    return text(m_deps.locale, QStringLiteral("nodes_title"));
}

QVariantList NodesPageState::tabs() const
{
    QVariantList list;
    for (const NodesTab& tab : m_tabs)
        list.append(QVariantMap{{QStringLiteral("label"), tab.label}, {QStringLiteral("type"), tab.type}});
    return list;
}

QObject* NodesPageState::tabView(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_tabViews.size())
        return nullptr;
    QObject* view = m_tabViews[static_cast<std::size_t>(index)].get();
    // The page keeps its views; the engine that asked must not take them over.
    QQmlEngine::setObjectOwnership(view, QQmlEngine::CppOwnership);
    return view;
}

bool NodesPageState::countryButtonVisible() const
{
    const bool admin = m_deps.userModel && m_deps.userModel->hasRole(QStringLiteral("admin"));
    // The admin test comes first, so the list of hidden countries does not apply to
    // administrators.
    return admin || !countryButtonHidden(countryCode());
}

int NodesPageState::countryIcon() const
{
    return static_cast<int>(menuIconForRoute(QStringLiteral("country")).value_or(0));
}

QString NodesPageState::noticeText() const
{
    return RemoteConfig::value(QStringLiteral("nodes_notice_bar")).value_or(QString());
}

bool NodesPageState::loading() const
{
    // A list already held is shown as it is and the fresh one merged in when it comes: a
    // bar that would flash for the length of the refresh tells nothing.
    const bool admin = m_deps.userModel && m_deps.userModel->hasRole(QStringLiteral("admin"));
    if (m_deps.catalog && nodeListHeld(*m_deps.catalog, admin))
        return false;
    // Computed on each read from the requests in flight, so startSteps has to emit changed around
    // the load for the bar to follow.
    return m_deps.apiClient && m_deps.apiClient->isInFlight(QString::fromUtf8(NodeCatalog::kNodeListMarker));
}

void NodesPageState::start()
{
    if (m_deps.preferences)
        m_popupCount = m_deps.preferences->getInt(QString::fromLatin1(kNodeDiffPopupCountKey)).value_or(0);
    spawn(startSteps(aliveFlag(), this));
}

QCoro::Task<void> NodesPageState::startSteps(AliveFlag alive, NodesPageState* self)
{
    auto reloading = self->m_deps.reloadConfig();
    co_await std::move(reloading);
    // A page without a catalogue stops here, and so shows no tour either.
    if (!alive || !self->m_deps.catalog)
        co_return;
    auto loading = self->m_deps.catalog->loadNodes();
    // QCoro tasks begin to run when called, so the load has already started at this point and a
    // view that reads loading again can show it.
    emit self->changed();
    co_await std::move(loading);
    if (!alive)
        co_return;
    emit self->changed();
    auto touring = connectionScreenSeams().showTour(QStringLiteral("nodes"));
    co_await std::move(touring);
}

void NodesPageState::onDependenciesChanged()
{
    const QString current = countryCode();
    // The first call has nothing to compare with and only records the code. Later, a change from
    // "DE" to "FR" starts one load, and a repeated "FR" starts none.
    if (m_lastCountry && *m_lastCountry != current && m_deps.catalog)
        spawn(m_deps.catalog->loadNodes());
    m_lastCountry = current;
}

void NodesPageState::onTabTap(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_tabs.size())
        return;
    m_currentTab = index;
    emit changed();
    // Index 2 is the vip tab. With a limit of 3 the dialog opens at counts 0, 1 and 2 and no
    // longer at 3; a limit of 0 keeps it closed. The open flag stops a second tap from stacking
    // another dialog.
    if (index != 2 || m_dialogOpen || m_popupCount >= RemoteConfig::popupDisplayLimit())
        return;
    spawn(comparisonFlow(aliveFlag(), this));
}

QCoro::Task<void> NodesPageState::comparisonFlow(AliveFlag alive, NodesPageState* self)
{
    // Set before the wait, so that taps made while the dialog is up are turned away in onTabTap.
    self->m_dialogOpen = true;
    auto shown = self->regularVsVipDialog();
    (void)co_await std::move(shown);
    if (!alive)
        co_return;
    self->m_dialogOpen = false;
    const qint64 limit = RemoteConfig::popupDisplayLimit();
    // Ticking the box stores the limit itself: at count 1 with a limit of 3, a plain close gives 2
    // and a ticked one gives 3. If the limit is raised later, the dialog can appear again.
    self->m_popupCount = self->m_notShowAgain ? limit : self->m_popupCount + 1;
    if (self->m_deps.preferences) {
        // Nothing reads the page after this wait, so no further alive test is needed.
        auto storing = self->m_deps.preferences->setInt(QString::fromLatin1(kNodeDiffPopupCountKey), self->m_popupCount);
        (void)co_await std::move(storing);
    }
}

QCoro::Task<RouteValue> NodesPageState::regularVsVipDialog()
{
    const QColor accent = QColor::fromRgba(currentBrandStyle().isBrello() ? kBrelloComparison : kZorvaneComparison);
    MessageDialogOptions options;
    options.topImage = DialogView::icon(iconNamed(kComparisonIcon), 60.0, accent);
    options.titleColor = accent;
    options.title = text(m_deps.locale, QStringLiteral("regular_vs_vip_title"));
    options.message = text(m_deps.locale, QStringLiteral("regular_vs_vip_body"));
    options.buttonLabel = text(m_deps.locale, QStringLiteral("popup_dismiss"));
    // Starts from the last answer given on this page, so a reopened dialog shows the box as it was
    // left.
    options.notShowAgainValue = m_notShowAgain;
    options.notShowAgainLabel = text(m_deps.locale, QStringLiteral("not_show_again"));
    // The dialog holds this callback and may call it after the page has gone; the alive flag keeps
    // it from writing through a dangling pointer.
    options.onNotShowAgainChanged = [alive = aliveFlag(), this](bool value) {
        if (alive)
            m_notShowAgain = value;
    };
    return showMessageDialog(m_context, std::move(options));
}

QString NodesPageState::currentCountryName() const
{
    const QString language = m_deps.locale ? m_deps.locale->language() : QStringLiteral("en");
    // An empty or unknown code reads as the "not_applicable" text, so the dialog has something to
    // put in place of the marker.
    return knownCountryName(countryCode(), language).value_or(text(m_deps.locale, QStringLiteral("not_applicable")));
}

QCoro::Task<RouteValue> NodesPageState::countryLocationDialog()
{
    // l10n-keys: country_location_msg, country_location_empty_msg
    const QString key = QStringLiteral("country_location_") + (countryCode().isEmpty() ? QStringLiteral("empty_msg")
                                                                                       : QStringLiteral("msg"));
    // For an empty country the special message is tried first and the general one stands in for
    // it; otherwise both entries are the same key.
    const QString message = firstText(m_deps.locale, {key, QStringLiteral("country_location_msg")});
    DialogView content = DialogView::text(countryLocationText(message, currentCountryName()), 16.0);
    // The text holds a span and escaped characters, so it is marked as rich text explicitly rather
    // than left to the item's default.
    content.properties.insert(QStringLiteral("format"), kRichTextFormat);
    ConfirmDialogOptions options;
    options.title = text(m_deps.locale, QStringLiteral("country_title"));
    options.content = {content};
    options.confirmLabel = text(m_deps.locale, QStringLiteral("country_settings"));
    options.confirmColor = buildThemeData(currentBrandStyle()).colorScheme.primary;
    options.showCancel = true;
    return showConfirmDialog(m_context, std::move(options));
}

QCoro::Task<void> NodesPageState::countryFlow(AliveFlag alive, NodesPageState* self)
{
    auto shown = self->countryLocationDialog();
    const RouteValue answer = co_await std::move(shown);
    // The alive test must come first, as the step below reads the context from the page.
    if (!alive || !isConfirmed(answer))
        co_return;
    openRoute(QStringLiteral("country"), self->m_context);
}

void NodesPageState::tapCountry()
{
    spawn(countryFlow(aliveFlag(), this));
}

void NodesPageState::tapNotice()
{
    // The link is read from the configuration at the moment of the tap, so a value reloaded while
    // the page is open is the one used.
    OpenUrlOptions options;
    options.type = QStringLiteral("launch_url_nodes_notice_bar");
    options.context = m_context;
    spawn(openUrl(RemoteConfig::value(QStringLiteral("nodes_notice_bar_link")).value_or(QString()), std::move(options)));
}

RoutePage buildNodesPage(const NavigationContext& context, NodesRouteArgs args)
{
    RoutePage page;
    page.view = QUrl(QStringLiteral("qrc:/Velmor/Connection/qml/NodesPage.qml"));
    // The models are looked up when the page is built, not when the builder is installed, and the
    // route page owns the resulting state.
    page.state = std::make_unique<NodesPageState>(context, std::move(args), NodesPageState::fromApp());
    return page;
}

void installConnectionScreens()
{
    // Has to run before the first navigation that uses this builder; calling it again just assigns
    // an equivalent one.
    routePageBuilders().nodes = [](const NavigationContext& context, NodesRouteArgs args) {
        return buildNodesPage(context, std::move(args));
    };
}

} // namespace velmor::app
