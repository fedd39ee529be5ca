/*
 * Turns the bottom menu's items into bar entries and keeps the highlighted one in step with the
 * router. Changes of location, user, locale or style all lead to rebuild, which reads the style,
 * the menu and the location afresh and then emits barChanged for the view. The selection passes
 * through selectedBarIndex, with a remembered highlight as the fallback for pages that match no
 * entry. A tap only opens a route; the highlight moves when the resulting location change comes
 * back through rebuild.
 */
#include "app/shell/screens/navigation_shell.h"

#include "app/account/model/user_model.h"
#include "app/foundation/assets/brand_assets.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"

#include <QVariantMap>

#include <algorithm>

namespace velmor::app {

std::vector<ShellBarEntry> shellBarEntries(const MenuSections& sections)
{
    std::vector<ShellBarEntry> entries;
    for (const auto& item : flattenMenuSections(sections)) {
        ShellBarEntry entry;
        entry.route = menuItemText(item, "route");
        entry.icon = menuItemIcon(item);
        entry.mirrored = isMirroredMenuIcon(entry.icon);
        const QString asset = menuItemText(item, "asset");
        if (!asset.isEmpty())
            entry.image = assetUrl(brandIconPath(asset));
        entry.label = translateMenuText(menuItemText(item, "title"));
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool barEntryMatchesLocation(const QString& route, const QString& path)
{
    if (route == QLatin1String("home"))
        return path == QLatin1String("/") || path == QLatin1String("/home");
    // The slash is part of the prefix test so that a longer name does not match: "store" accepts
    // "/store/plans" but not "/storefront".
    const QString own = QLatin1Char('/') + route;
    return path == own || path.startsWith(own + QLatin1Char('/'));
}

int selectedBarIndex(const std::vector<ShellBarEntry>& entries, const QString& path, int current)
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (barEntryMatchesLocation(entries[i].route, path))
            return static_cast<int>(i);
    }
    return current;
}

int shownBarIndex(int index, int entryCount)
{
    // Must come before the clamp, whose result is undefined when the upper bound is below the
    // lower one, as with 0 and -1. With two entries, the initial index 2 is shown as 1.
    if (entryCount <= 0)
        return -1;
    return std::clamp(index, 0, entryCount - 1);
}

QString locationPath(const QString& location)
{
    qsizetype cut = location.size();
    // The earlier of the two marks wins: "/nodes?tab=1#top" has them at 6 and 12, so the cut is 6
    // and "/nodes" remains. With neither mark the whole string is kept.
    for (const QChar mark : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = location.indexOf(mark);
        if (at >= 0)
            cut = std::min(cut, at);
    }
    return location.left(cut);
}

NavigationShellState::NavigationShellState(NavigationContext context, NavigatorStack* shellNavigator, QObject* parent)
    : ScreenState(parent)
    , m_context(std::move(context))
    , m_navigator(shellNavigator)
{
    if (Router* router = m_context.router())
        addListener(connect(router, &Router::locationChanged, this, &NavigationShellState::rebuild));
    if (UserModel* user = appUserModel())
        addListener(connect(user, &UserModel::changed, this, &NavigationShellState::rebuild));
    if (LocaleModel* locale = appLocaleModel())
        addListener(connect(locale, &LocaleModel::changed, this, &NavigationShellState::rebuild));
    addListener(connect(&brandStyleNotifier(), &BrandStyleNotifier::styleChanged, this, &NavigationShellState::rebuild));
    // Fills the entries and the selection before a view can read them.
    rebuild();
}

NavigationShellState::~NavigationShellState() = default;

bool NavigationShellState::showBar() const
{
    return m_brello && m_entries.size() >= 2;
}

QVariantList NavigationShellState::entries() const
{
    QVariantList list;
    for (const auto& entry : m_entries) {
        list.append(QVariantMap{
            {QStringLiteral("route"), entry.route},
            {QStringLiteral("icon"), static_cast<int>(entry.icon)},
            {QStringLiteral("mirrored"), entry.mirrored},
            {QStringLiteral("image"), entry.image},
            {QStringLiteral("label"), entry.label},
        });
    }
    return list;
}

int NavigationShellState::currentIndex() const
{
    return shownBarIndex(m_selectedIndex, static_cast<int>(m_entries.size()));
}

QColor NavigationShellState::selectedColor() const
{
    return QColor::fromRgba(m_brello ? 0xFFF8B500u : 0xFF0EBA6Cu);
}

void NavigationShellState::rebuild()
{
    const Router* router = m_context.router();
    rebuildForLocation(router ? locationPath(router->currentLocation()) : QString());
}

void NavigationShellState::rebuildForLocation(const QString& path)
{
    m_brello = currentBrandStyle().isBrello();
    if (m_brello) {
        m_entries = shellBarEntries(bottomNavbarMenus());
        // The order matters here. Matching needs the new entries, and unmatchedBarIndex must look
        // up the top page's old highlight before rememberTopIndex overwrites it. The index is
        // stored unclamped; currentIndex clamps it for display.
        m_selectedIndex = selectedBarIndex(m_entries, path, unmatchedBarIndex());
        rememberTopIndex();
    } else {
        m_entries.clear();
    }
    emit barChanged();
}

int NavigationShellState::unmatchedBarIndex() const
{
    // A page opened from an entry's page (a row of the account menu) keeps that entry lit;
    // coming back to a page of no entry shows the entry it was shown with, so leaving the
    // store opened over the nodes page does not leave the store lit.
    if (m_navigator && !m_navigator->entries().empty()) {
        const std::shared_ptr<RouteEntry>& top = m_navigator->entries().back();
        // For example, a page matching no entry is shown with 2, then a page matching entry 3
        // opens above it. Once the first page is on top again, its record gives 2, although
        // m_selectedIndex is still 3.
        for (const auto& [page, index] : m_shownWith) {
            if (page.lock() == top)
                return index;
        }
    }
    return m_selectedIndex;
}

void NavigationShellState::rememberTopIndex()
{
    // Records hold weak pointers, so they do not keep closed pages alive; dropping the expired
    // ones here stops the list from growing with each page visited.
    std::erase_if(m_shownWith, [](const auto& shown) { return shown.first.expired(); });
    if (!m_navigator || m_navigator->entries().empty())
        return;
    const std::shared_ptr<RouteEntry>& top = m_navigator->entries().back();
    for (auto& [page, index] : m_shownWith) {
        if (page.lock() == top) {
            index = m_selectedIndex;
            return;
        }
    }
    m_shownWith.emplace_back(top, m_selectedIndex);
}

void NavigationShellState::tapEntry(int index)
{
    // The index comes from the view and may not fit the current entries. The check precedes the
    // cast because a negative value would become a huge unsigned one.
    if (index < 0 || index >= static_cast<int>(m_entries.size()))
        return;
    OpenRouteOptions options;
    options.useGo = true;
    openRoute(m_entries[static_cast<std::size_t>(index)].route, m_context, options);
}

RoutePage navigationShellPage(const NavigationContext& context, const RouterState&, NavigatorStack* shellNavigator)
{
    RoutePage page;
    page.view = QUrl(QStringLiteral("qrc:/Velmor/Menus/qml/NavigationShell.qml"));
    page.state = std::make_unique<NavigationShellState>(context, shellNavigator);
    // The page owns its state but not the navigator, which the state holds through a QPointer that
    // becomes null if the navigator is destroyed.
    page.properties.insert(QStringLiteral("navigator"), QVariant::fromValue(static_cast<QObject*>(shellNavigator)));
    return page;
}

} // namespace velmor::app
