/*
 * Keeps the app's six menu lists in one shared state and fills them from the remote configuration.
 * A load decodes the JSON text, normalises and validates the items, drops the ones that must not
 * show, and stores the result through a setter that then signals the change. A missing or
 * undecodable value gives the built-in default instead. A getter called before any load has stored
 * its list builds the default on first use and keeps it, so pages can read at once and read again
 * on the signal.
 */
#include "app/shell/screens/menu_lists.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/async/when_all.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/text/bounded_json.h"
#include "app/shell/screens/menu_seams.h"
#include "app/shell/style/material_icons.h"

#include <stdexcept>

namespace velmor::app {

namespace {

// An unset member means nobody has asked for or stored the list yet. That differs from a set but
// empty one: a configured "[]" is stored as an empty list, and the default does not come back.
struct Lists {
    std::optional<MenuList> homeAppbarActions;
    std::optional<MenuSections> regions;
    std::optional<MenuSections> bottomNavbar;
    std::optional<MenuSections> account;
    std::optional<MenuSections> help;
    std::optional<MenuList> contact;
};

// Access has no lock, so getters and setters must stay on one thread.
Lists& lists()
{
    static Lists state;
    return state;
}

// Holds nothing but the route; normalisation derives the icon, title and the rest from it.
MenuItem routeItem(const char* route)
{
    MenuItem item = Json::object();
    item["route"] = route;
    return item;
}

// Hidden items stay in the result, marked with is_excluded, so a reader of these lists has to
// check menuItemHidden.
MenuList normalisedItems(std::initializer_list<const char*> routes)
{
    MenuList items;
    for (const char* route : routes)
        items.push_back(normalisedMenuItem(routeItem(route)));
    return items;
}

// Must be applied before normalisation, because the tokens are evaluated there.
MenuItem withAudience(MenuItem item, const char* key, const char* token)
{
    item[key] = Json::array({token});
    return item;
}

// Flat lists drop items that cannot be opened. Sections go through loadSection, which drops only
// hidden ones, so a page can still show the row without a tap.
bool keptInFlatList(const MenuItem& item)
{
    return menuItemOpenable(item) && !menuItemHidden(item);
}

// The items of a decoded list, each a text-keyed object; throws for any other element.
std::vector<MenuItem> objectsOf(const Json& list)
{
    std::vector<MenuItem> items;
    for (const auto& element : list) {
        if (!element.is_object())
            throw std::invalid_argument("a menu item is no object");
        items.push_back(element);
    }
    return items;
}

// Both failures throw; the decoding coroutines catch this and report none, which leads to the
// default list.
Json decodeList(const QString& text)
{
    std::optional<Json> decoded = parseJsonOrNone(toUtf8String(text));
    if (!decoded || !decoded->is_array())
        throw std::invalid_argument("the menu value is no JSON list");
    return std::move(*decoded);
}

// One task per item lets the target checks overlap instead of waiting for each other. The menu's
// order rests on whenAll giving results in task order.
QCoro::Task<std::vector<MenuItem>> validateAll(std::vector<MenuItem> items)
{
    std::vector<QCoro::Task<MenuItem>> tasks;
    tasks.reserve(items.size());
    for (auto& item : items)
        tasks.push_back(validateMenuItem(std::move(item)));
    co_return co_await whenAll(std::move(tasks));
}

// For items that are already normalised, such as the defaults. Sending them through
// validateMenuItem would normalise twice, and a link route whose route is now its configured link
// would no longer be recognised.
QCoro::Task<std::vector<MenuItem>> checkAll(std::vector<MenuItem> items)
{
    std::vector<QCoro::Task<MenuItem>> tasks;
    tasks.reserve(items.size());
    for (auto& item : items)
        tasks.push_back(checkMenuItemTarget(std::move(item)));
    co_return co_await whenAll(std::move(tasks));
}

MenuList keepFlat(std::vector<MenuItem> items)
{
    MenuList kept;
    for (auto& item : items) {
        if (keptInFlatList(item))
            kept.push_back(std::move(item));
    }
    return kept;
}

// Without validation the default is returned whole, including any hidden items.
QCoro::Task<MenuList> flatDefault(MenuList fallback, bool validate)
{
    if (!validate)
        co_return fallback;
    co_return keepFlat(co_await checkAll(std::move(fallback)));
}

// The section is taken by value because the coroutine may suspend and must not depend on the
// caller's decoded JSON. An element that is no array gives an empty section, which decodeSections
// then leaves out.
QCoro::Task<MenuList> loadSection(Json section)
{
    if (!section.is_array())
        co_return MenuList{};
    auto validated = co_await validateAll(objectsOf(section));
    MenuList kept;
    for (auto& item : validated) {
        if (!menuItemHidden(item))
            kept.push_back(std::move(item));
    }
    co_return kept;
}

QCoro::Task<std::optional<MenuSections>> decodeSections(QString text)
{
    try {
        Json decoded = decodeList(text);
        // A plain list of items is taken as one section: [{"route":"home"}] becomes
        // [[{"route":"home"}]]. Only the first element decides, so [5, [...]] is wrapped too and
        // then fails on the 5, while [[...], 5] loads and loses the 5.
        if (!decoded.empty() && !decoded.front().is_array())
            decoded = Json::array({decoded});
        // Elements that are no object fail the load before anything starts.
        for (const auto& section : decoded) {
            if (section.is_array())
                (void)objectsOf(section);
        }
        std::vector<QCoro::Task<MenuList>> tasks;
        for (const auto& section : decoded)
            tasks.push_back(loadSection(section));
        auto loaded = co_await whenAll(std::move(tasks));
        MenuSections sections;
        for (auto& section : loaded) {
            // A section whose items were all hidden disappears, so it leaves no empty group
            // behind.
            if (!section.empty())
                sections.push_back(std::move(section));
        }
        co_return sections;
    } catch (...) {
        // Failures during validation end here as well, so a section list is either loaded as a
        // whole or replaced by the default.
        co_return std::nullopt;
    }
}

// One element that is no object rejects the whole list: [{"route":"faq"}, 3] gives none, not a
// list with just the first item.
QCoro::Task<std::optional<MenuList>> decodeFlat(QString text)
{
    try {
        auto validated = co_await validateAll(objectsOf(decodeList(text)));
        co_return keepFlat(std::move(validated));
    } catch (...) {
        co_return std::nullopt;
    }
}

std::optional<QString> configText(const char* key)
{
    return RemoteConfig::value(QString::fromLatin1(key));
}

// The flag picks the default, the setter and whether the default is validated. Only the contact
// default needs that, as the other one is empty.
QCoro::Task<void> runFlatLoader(std::optional<QString> value, bool contact)
{
    MenuList fallback = contact ? defaultContactMenu() : MenuList{};
    MenuList list = co_await loadMenuList(std::move(value), std::move(fallback), contact);
    if (contact)
        setContactMenus(std::move(list));
    else
        setHomeAppbarActionMenus(std::move(list));
}

using SectionsSetter = void (*)(MenuSections);
using SectionsDefault = MenuSections (*)();

// The default is built even when the configured value loads, because it is an argument of the
// load.
QCoro::Task<void> runSectionsLoader(std::optional<QString> value, SectionsDefault makeDefault, SectionsSetter set)
{
    set(co_await loadMenuSections(std::move(value), makeDefault()));
}

// The signal does not say which list changed, so listeners have to read again whatever they show.
void announce()
{
    emit menuListsNotifier().listsChanged();
}

} // namespace

// The reference points into the shared state, and a later setter replaces what it refers to. Copy
// the list before doing anything that may store a new one.
const MenuList& homeAppbarActionMenus()
{
    auto& list = lists().homeAppbarActions;
    if (!list)
        list = MenuList{};
    return *list;
}

// The default is built with the review mode, brand style and user of the first call and then kept;
// later calls do not build it again until a setter replaces it.
const MenuSections& menuRegions()
{
    auto& list = lists().regions;
    if (!list)
        list = defaultMenuRegions();
    return *list;
}

const MenuSections& bottomNavbarMenus()
{
    auto& list = lists().bottomNavbar;
    if (!list)
        list = defaultBottomNavbarMenus();
    return *list;
}

const MenuSections& accountMenus()
{
    auto& list = lists().account;
    if (!list)
        list = defaultAccountMenus();
    return *list;
}

const MenuSections& helpMenus()
{
    auto& list = lists().help;
    if (!list)
        list = defaultHelpMenus();
    return *list;
}

// A default made here has not been through checkAll, so it may hold hidden or unopenable items
// until loadRemoteMenus stores a checked list.
const MenuList& contactMenus()
{
    auto& list = lists().contact;
    if (!list)
        list = defaultContactMenu();
    return *list;
}

// Section borders are lost and nothing is filtered, so hidden items carry over.
MenuList flattenMenuSections(const MenuSections& sections)
{
    MenuList all;
    for (const auto& section : sections)
        all.insert(all.end(), section.begin(), section.end());
    return all;
}

MenuSections defaultMenuRegions()
{
    // Review mode is read when the list is built; while it is on, the store section holds "store"
    // alone.
    MenuList store = normalisedItems({"store"});
    if (!RemoteConfig::reviewMode())
        store.push_back(normalisedMenuItem(routeItem("couponCenter")));
    return {
        normalisedItems({"account"}),
        std::move(store),
        normalisedItems({"share", "refer"}),
        normalisedItems({"contact", "topSites", "setting", "about"}),
    };
}

MenuSections defaultBottomNavbarMenus()
{
    return {normalisedItems({"topSites", "store", "home", "helpMenu", "accountMenu"})};
}

// l10n-keys: my_point
MenuSections defaultAccountMenus()
{
    // This reuses the "share" route under another title and icon. Both are set before
    // normalisation, which would otherwise fill in the route's own; the numeric icon survives
    // because its decimal text is read back as a code point.
    MenuItem points = routeItem("share");
    points["title"] = "my_point";
    points["icon"] = static_cast<qint64>(iconNamed("star"));
    // When the "logged-out" token matches, only "login" remains; otherwise the six others do.
    const MenuItem candidates[] = {
        withAudience(routeItem("accountManage"), "exclude", "logged-out"),
        withAudience(routeItem("myPlans"), "exclude", "logged-out"),
        withAudience(points, "exclude", "logged-out"),
        withAudience(routeItem("unbind"), "exclude", "logged-out"),
        withAudience(routeItem("deleteAccount"), "exclude", "logged-out"),
        withAudience(routeItem("login"), "include", "logged-out"),
        withAudience(routeItem("logout"), "exclude", "logged-out"),
    };
    // This section is filtered here, while the two below keep hidden items with their mark.
    MenuList first;
    for (const auto& candidate : candidates) {
        MenuItem item = normalisedMenuItem(candidate);
        if (!menuItemHidden(item))
            first.push_back(std::move(item));
    }
    return {
        std::move(first),
        normalisedItems({"setting", "share", "refer"}),
        normalisedItems({"couponCenter", "about"}),
    };
}

MenuSections defaultHelpMenus()
{
    return {
        normalisedItems({"notice", "faq", "repairNetwork"}),
        normalisedItems({"liveChat", "telegram", "telegramGroup"}),
        normalisedItems({"website", "backupDomain"}),
        normalisedItems({"featureRequest", "bugReport"}),
        normalisedItems({"toursReset"}),
    };
}

MenuList defaultContactMenu()
{
    return normalisedItems({"notice", "toursReset", "repairNetwork", "faq", "liveChat", "telegram", "telegramGroup",
                            "website", "backupDomain", "featureRequest", "bugReport"});
}

// Starts six loads that run on their own and store their lists as they finish, so the lists may
// change at different moments. Configuration values are read during this call. A key without a
// value still stores a freshly built default, replacing whatever list was there.
void loadRemoteMenus()
{
    spawn(runFlatLoader(configText(kHomeAppbarActionMenusKey), false));
    spawn(runSectionsLoader(configText(kMenuRegionsKey), &defaultMenuRegions, &setMenuRegions));
    spawn(runSectionsLoader(configText(kBottomNavbarMenusKey), &defaultBottomNavbarMenus, &setBottomNavbarMenus));
    spawn(runSectionsLoader(configText(kAccountMenusKey), &defaultAccountMenus, &setAccountMenus));
    spawn(runSectionsLoader(configText(kHelpMenusKey), &defaultHelpMenus, &setHelpMenus));
    spawn(runFlatLoader(configText(kContactMenusKey), true));
}

// Normalisation has to come first, since the target check reads the route, icon and external flag
// it writes.
QCoro::Task<MenuItem> validateMenuItem(MenuItem raw)
{
    // Only validation decides whether a target can be opened.
    if (raw.is_object())
        raw.erase("valid_route");
    normaliseMenuItem(raw);
    co_return co_await checkMenuItemTarget(std::move(raw));
}

// Expects an object. A plain route with an icon is not checked and gets no valid_route, which
// counts as openable. An external item is checked, and so is one without an icon, which receives
// the link icon if its target opens.
QCoro::Task<MenuItem> checkMenuItemTarget(MenuItem item)
{
    // Copied before the first suspension, so replacing the hook meanwhile does not affect this
    // check.
    auto canOpen = menuSeams().canOpenUrl;
    const QString route = menuItemText(item, "route");
    const auto external = item.find("external");
    // Any value other than false counts as external, including text or null from the
    // configuration.
    if (external != item.end() && !(external->is_boolean() && !external->get<bool>()))
        item["valid_route"] = co_await canOpen(route);
    if (menuItemIcon(item) == 0) {
        item.erase("icon");
        // An external item already has its answer, so the target is not asked about twice.
        if (!item.contains("valid_route"))
            item["valid_route"] = co_await canOpen(route);
        if (item["valid_route"].is_boolean() && item["valid_route"].get<bool>())
            item["icon"] = static_cast<qint64>(iconNamed(kMenuLinkIcon));
    }
    co_return item;
}

// The fallback covers a missing or undecodable value only; a valid list that ends up empty after
// filtering is kept empty.
QCoro::Task<MenuList> loadMenuList(std::optional<QString> value, MenuList fallback, bool validateDefault)
{
    if (value) {
        if (auto loaded = co_await decodeFlat(*value))
            co_return std::move(*loaded);
    }
    co_return co_await flatDefault(std::move(fallback), validateDefault);
}

// Unlike the flat loader, this returns the default without checking its targets.
QCoro::Task<MenuSections> loadMenuSections(std::optional<QString> value, MenuSections fallback)
{
    if (!value)
        co_return fallback;
    if (auto loaded = co_await decodeSections(*value))
        co_return std::move(*loaded);
    co_return fallback;
}

MenuListsNotifier& menuListsNotifier()
{
    static MenuListsNotifier notifier;
    return notifier;
}

// The list is stored before the signal goes out, so a listener that calls the getter in its
// handler already sees the new one. The other setters keep the same order.
void setHomeAppbarActionMenus(MenuList list)
{
    lists().homeAppbarActions = std::move(list);
    announce();
}

void setMenuRegions(MenuSections sections)
{
    lists().regions = std::move(sections);
    announce();
}

void setBottomNavbarMenus(MenuSections sections)
{
    lists().bottomNavbar = std::move(sections);
    announce();
}

void setAccountMenus(MenuSections sections)
{
    lists().account = std::move(sections);
    announce();
}

void setHelpMenus(MenuSections sections)
{
    lists().help = std::move(sections);
    announce();
}

void setContactMenus(MenuList list)
{
    lists().contact = std::move(list);
    announce();
}

// Clears without a signal; the next getter call builds its default afresh. References obtained
// earlier must not be used after this.
void resetMenuListsForTesting()
{
    lists() = Lists{};
}

} // namespace velmor::app
