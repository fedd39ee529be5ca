/*
 * Flattens the configured menu regions into one list of rows and serves it to the app menu's view,
 * with a login or logout action and a brand image. Rows and action are built together, at
 * construction and again when the user model, the language or the menu lists change. The brand
 * image takes a separate path: a coroutine fetches its location and announces it with a signal of
 * its own, after checking that the page still exists. Taps on rows are resolved against the last
 * built list.
 */
#include "app/shell/screens/app_menu_page.h"

#include "app/account/model/user_model.h"
#include "app/foundation/assets/brand_assets.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/text/number_parse.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"

#include <QVariantMap>

#include <algorithm>

namespace velmor::app {

namespace {

constexpr double kIconSize = 24;
constexpr double kTitleSize = 20;

QVariantMap rowMap(const AppMenuRow& row)
{
    // Gaps and items share one map shape, and the "gap" flag tells the view which of the keys
    // matter.
    return QVariantMap{
        {QStringLiteral("gap"), row.gap},
        {QStringLiteral("gapHeight"), row.gapHeight},
        {QStringLiteral("objectName"), row.objectName},
        {QStringLiteral("route"), row.route},
        {QStringLiteral("icon"), static_cast<int>(row.icon)},
        {QStringLiteral("mirrored"), row.mirrored},
        {QStringLiteral("title"), row.title},
        {QStringLiteral("hasColor"), row.color.has_value()},
        {QStringLiteral("color"), row.color ? QColor::fromRgba(*row.color) : QColor()},
        {QStringLiteral("fontSize"), row.fontSize},
        {QStringLiteral("iconSize"), row.iconSize},
        {QStringLiteral("tappable"), row.tappable},
    };
}

} // namespace

std::vector<AppMenuRow> appMenuRows(const MenuSections& sections, double fontScale, double regionMargin)
{
    std::vector<AppMenuRow> rows;
    for (const auto& section : sections) {
        // A gap goes only between regions that hold items. Regions of 2, 0 and 1 items give item,
        // item, gap, item, so the last item has index 3.
        if (!rows.empty() && !section.empty()) {
            AppMenuRow gap;
            gap.gap = true;
            gap.gapHeight = regionMargin;
            rows.push_back(gap);
        }
        for (const auto& item : section) {
            AppMenuRow row;
            row.route = menuItemText(item, "route");
            row.objectName = QStringLiteral("menu_") + row.route;
            row.icon = menuItemIcon(item);
            row.mirrored = isMirroredMenuIcon(row.icon);
            row.title = translateMenuText(menuItemText(item, "title"));
            row.color = menuItemColor(item);
            // A size set on the item is used as it is; only the default is scaled. With a
            // fontScale of 1.5 the default title size is 30, and the icon size, which is scaled in
            // either case, is 36.
            row.fontSize = menuItemFontSize(item).value_or(kTitleSize * fontScale);
            row.iconSize = kIconSize * fontScale;
            row.tappable = menuItemOpenable(item);
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

AppMenuPageState::AppMenuPageState(NavigationContext context, UserModel* userModel, QObject* parent)
    : ScreenState(parent)
    , m_context(std::move(context))
    , m_userModel(userModel ? userModel : appUserModel())
    , m_brello(currentBrandStyle().isBrello())
{
    // m_brello is fixed at construction, so the choice of background is made once and rebuild()
    // leaves it alone.
    if (!m_brello)
        m_background = assetUrl(QString::fromLatin1(kPlainBackground));
    if (m_userModel)
        addListener(connect(m_userModel, &UserModel::changed, this, &AppMenuPageState::rebuild));
    if (LocaleModel* locale = appLocaleModel())
        addListener(connect(locale, &LocaleModel::changed, this, &AppMenuPageState::rebuild));
    addListener(connect(&menuListsNotifier(), &MenuListsNotifier::listsChanged, this, &AppMenuPageState::rebuild));
    rebuild();
    // The rows are complete by now and do not depend on the image, which can arrive later.
    spawn(resolveBrandImage(aliveFlag(), this));
}

AppMenuPageState::~AppMenuPageState() = default;

// The page can be destroyed while this waits. The flag is therefore a copy held by the coroutine,
// and self must not be touched after the co_await until the flag has been tested.
QCoro::Task<void> AppMenuPageState::resolveBrandImage(AliveFlag alive, AppMenuPageState* self)
{
    const QString path = co_await appIconAssetPath(QString::fromLatin1(kBrandImageTemplate));
    if (!alive)
        co_return;
    self->m_brandImage = assetUrl(path);
    emit self->brandImageChanged();
}

QVariantList AppMenuPageState::rows() const
{
    QVariantList list;
    for (const auto& row : m_rows)
        list.append(rowMap(row));
    return list;
}

bool AppMenuPageState::actionIconMirrored() const
{
    return isMirroredMenuIcon(m_actionIcon);
}

QColor AppMenuPageState::dividerColor() const
{
    // Both values are opaque ARGB, black when m_brello is set and white otherwise.
    return QColor::fromRgba(m_brello ? 0xFF000000u : 0xFFFFFFFFu);
}

void AppMenuPageState::rebuild()
{
    // Set before the icon and title below, which are looked up by this route. A missing user model
    // counts as signed out and gives "login".
    m_actionRoute = m_userModel && m_userModel->isLoggedIn() ? QStringLiteral("logout") : QStringLiteral("login");
    m_fontScale = configNumber(QStringLiteral("menu_font_scale"), 1);
    m_rowSpacing = configNumber(QStringLiteral("menu_vertical_padding"), 6);
    m_rows = appMenuRows(menuRegions(), m_fontScale, configNumber(QStringLiteral("menu_region_margin"), 16));
    // A route without an icon gives 0.
    m_actionIcon = menuIconForRoute(m_actionRoute).value_or(0);
    m_actionTitle = translateMenuText(menuTitleKeyForRoute(m_actionRoute));
    emit rowsChanged();
}

void AppMenuPageState::tapRow(int index)
{
    // The index counts gap rows too, as rows() lists them, so it is not the position of an item in
    // its region.
    if (index < 0 || index >= static_cast<int>(m_rows.size()))
        return;
    const AppMenuRow& row = m_rows[static_cast<std::size_t>(index)];
    // Gap rows keep the default tappable value, so they are tested by their own flag.
    if (row.gap || !row.tappable)
        return;
    OpenRouteOptions options;
    options.useGo = true;
    openRoute(row.route, rootNavigatorKey().currentContext(), options);
}

// Opens the route chosen by the last rebuild(). Unlike a row, it starts from the page's own
// context and asks to replace the current route instead of using go.
void AppMenuPageState::tapAction()
{
    OpenRouteOptions options;
    options.replaceCurrent = true;
    openRoute(m_actionRoute, m_context, options);
}

RoutePage buildAppMenuPage(const NavigationContext& context)
{
    RoutePage page;
    page.view = QUrl(QStringLiteral("qrc:/Velmor/Menus/qml/AppMenuPage.qml"));
    // The state copies the context and, given no model, uses the app's own.
    page.state = std::make_unique<AppMenuPageState>(context);
    return page;
}

} // namespace velmor::app
