/*
 * Turns configured menu lists into rows for the contact and help pages and opens the row that is
 * tapped. Each page state keeps a snapshot of converted entries, taken by rebuild() at
 * construction and again when the account, the language or the menu lists change. The view reads
 * the snapshot as maps and reports taps by position, so the maps must keep the snapshot's order.
 * Titles are translated during the conversion, which is why a language change needs a full
 * rebuild.
 */
#include "app/content/screens/help/help_menu_pages.h"

#include "app/account/model/user_model.h"
#include "app/content/model/rules/content_rules.h"
#include "app/content/screens/tours/tour_show.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/style/theme_data.h"

#include <QVariantMap>

namespace velmor::app {
namespace {

// l10n-keys: contact_title help_title

const QUrl kContactPageView(QStringLiteral("qrc:/Velmor/ContentScreens/help/qml/ContactPage.qml"));
const QUrl kHelpMenuPageView(QStringLiteral("qrc:/Velmor/ContentScreens/help/qml/HelpMenuPage.qml"));

constexpr double kGroupSpace = 10;

// `hasColor` tells whether the entry brings its own colour; `color` then holds it, else the
// caller's fallback. A `fontSize` of 0 stands for an entry that sets no size.
QVariantMap entryMap(const HelpMenuEntry& entry, const QColor& fallbackColor)
{
    return QVariantMap{
        {QStringLiteral("route"), entry.route},
        {QStringLiteral("title"), entry.title},
        {QStringLiteral("icon"), static_cast<int>(entry.icon)},
        {QStringLiteral("iconMirrored"), isMirroredMenuIcon(entry.icon)},
        {QStringLiteral("trailingIcon"), static_cast<int>(entry.trailingIcon)},
        {QStringLiteral("hasColor"), entry.color.has_value()},
        {QStringLiteral("color"), entry.color ? QColor::fromRgba(*entry.color) : fallbackColor},
        {QStringLiteral("fontSize"), entry.fontSize.value_or(0)},
        {QStringLiteral("enabled"), entry.enabled},
    };
}

void openEntry(const HelpMenuEntry& entry)
{
    // Disabled entries stay in the lists and are drawn, so the tap has to be stopped here.
    if (!entry.enabled)
        return;
    // Routes open from the root navigator's context, not from the page's own.
    openRoute(entry.route, rootNavigatorKey().currentContext());
}

// Rebuilds `state` when the account, the language or the menu lists change.
template<class State>
void followInputs(State* state, UserModel* userModel)
{
    // Without a user model or a language model that input is just not followed; the menu lists
    // always are. Each connection has `state` as its receiver, so Qt drops it when the state is
    // destroyed.
    if (userModel)
        state->addListener(QObject::connect(userModel, &UserModel::changed, state, &State::rebuild));
    if (LocaleModel* locale = appLocaleModel())
        state->addListener(QObject::connect(locale, &LocaleModel::changed, state, &State::rebuild));
    state->addListener(
        QObject::connect(&menuListsNotifier(), &MenuListsNotifier::listsChanged, state, &State::rebuild));
}

} // namespace

HelpMenuEntry helpMenuEntry(const MenuItem& item)
{
    HelpMenuEntry entry;
    entry.route = menuItemText(item, "route");
    entry.title = translateMenuText(menuItemText(item, "title"));
    entry.icon = menuItemIcon(item);
    entry.trailingIcon = menuItemIcon(item, "trailing_icon");
    entry.color = menuItemColor(item);
    entry.fontSize = menuItemFontSize(item);
    entry.enabled = menuItemOpenable(item);
    return entry;
}

std::vector<HelpMenuGroup> helpMenuGroups(const MenuSections& sections)
{
    std::vector<HelpMenuGroup> groups;
    for (const MenuList& section : sections) {
        // Empty sections are dropped before the spacing is chosen, so they leave no gap. Sections
        // of 0, 3 and 2 items give two groups: the first with space 0, the second with 10.
        if (section.empty())
            continue;
        HelpMenuGroup group;
        group.spaceBefore = groups.empty() ? 0 : kGroupSpace;
        for (const MenuItem& item : section)
            group.rows.push_back(helpMenuEntry(item));
        groups.push_back(std::move(group));
    }
    return groups;
}

ContactGridLayout contactGridLayout()
{
    ContactGridLayout layout;
    // 120 and 30 are the values passed for use when the configuration has no number of its own.
    layout.itemWidth = configNumber(QStringLiteral("contact_menu_width"), 120);
    layout.rowSpacing = configNumber(QStringLiteral("contact_menu_vertical_padding"), 30);
    return layout;
}

QString contactButtonStyle()
{
    return currentBrandStyle().isBrello() ? QStringLiteral("roundedSquare") : QStringLiteral("round");
}

// ---------------------------------------------------------------- contact page

ContactPageState::ContactPageState(NavigationContext context, UserModel* userModel, QObject* parent)
    : ScreenState(parent)
    , m_context(std::move(context))
{
    // buildContactPage() passes no user model, so the app's own is followed. The explicit
    // rebuild() below fills the first snapshot, as the connections only report later changes.
    followInputs(this, userModel ? userModel : appUserModel());
    rebuild();
    spawn(showTourForPage(QStringLiteral("contact")));
}

ContactPageState::~ContactPageState() = default;

void ContactPageState::rebuild()
{
    m_title = translateMenuText(QStringLiteral("contact_title"));
    m_layout = contactGridLayout();
    m_buttonStyle = contactButtonStyle();
    // The old entries go first; without this each rebuild would append the whole menu again.
    m_entries.clear();
    for (const MenuItem& item : contactMenus())
        m_entries.push_back(helpMenuEntry(item));
    emit changed();
}

QVariantList ContactPageState::items() const
{
    // The primary colour is worked out on each read and not kept in the snapshot. It serves the
    // entries without a colour of their own.
    const QColor primary = buildThemeData(currentBrandStyle()).colorScheme.primary;
    QVariantList list;
    for (const HelpMenuEntry& entry : m_entries) {
        QVariantMap map = entryMap(entry, primary);
        // Replaces the 0 that entryMap() writes for an unset size: on this page such an entry gets
        // 16, while one that sets 20 keeps 20.
        map.insert(QStringLiteral("fontSize"), entry.fontSize.value_or(16));
        list.append(map);
    }
    return list;
}

void ContactPageState::tap(int index)
{
    // The position comes from the view and is checked against the current snapshot, which a
    // rebuild may have made shorter.
    if (index < 0 || index >= static_cast<int>(m_entries.size()))
        return;
    openEntry(m_entries[static_cast<std::size_t>(index)]);
}

// ---------------------------------------------------------------- help menu page

HelpMenuPageState::HelpMenuPageState(NavigationContext context, UserModel* userModel, QObject* parent)
    : ScreenState(parent)
    , m_context(std::move(context))
{
    followInputs(this, userModel ? userModel : appUserModel());
    rebuild();
}

HelpMenuPageState::~HelpMenuPageState() = default;

void HelpMenuPageState::rebuild()
{
    m_title = translateMenuText(QStringLiteral("help_title"));
    // A scale of 1 leaves the sizes as they are.
    m_fontScale = configNumber(QStringLiteral("menu_font_scale"), 1);
    m_groups = helpMenuGroups(helpMenus());
    emit changed();
}

QVariantList HelpMenuPageState::groups() const
{
    QVariantList list;
    for (const HelpMenuGroup& group : m_groups) {
        QVariantList rows;
        // The fallback here is an invalid QColor, so the view has to look at `hasColor` before it
        // uses `color`.
        for (const HelpMenuEntry& row : group.rows)
            rows.append(entryMap(row, QColor()));
        list.append(QVariantMap{{QStringLiteral("spaceBefore"), group.spaceBefore}, {QStringLiteral("rows"), rows}});
    }
    return list;
}

void HelpMenuPageState::tapRow(int group, int row)
{
    // Both positions refer to the filtered groups, not to the configured sections: with an empty
    // first section, group 0 is the second section.
    if (group < 0 || group >= static_cast<int>(m_groups.size()))
        return;
    const auto& rows = m_groups[static_cast<std::size_t>(group)].rows;
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return;
    openEntry(rows[static_cast<std::size_t>(row)]);
}

RoutePage buildContactPage(const NavigationContext& context)
{
    RoutePage page;
    page.view = kContactPageView;
    page.state = std::make_unique<ContactPageState>(context);
    return page;
}

RoutePage buildHelpMenuPage(const NavigationContext& context)
{
    RoutePage page;
    page.view = kHelpMenuPageView;
    // The state is made, and its first rebuild() done, before the page is returned, so the view
    // finds its rows ready.
    page.state = std::make_unique<HelpMenuPageState>(context);
    return page;
}

} // namespace velmor::app
