#pragma once
// The six process-wide menu lists that the remote configuration may replace, their
// built-in defaults, their loaders and the validation of remote items.
//
// Each list holds its built-in default (built on first read) until loadRemoteMenus runs;
// then each is replaced as a whole when its loader finishes. A key that is absent or
// cannot be read gives that list's default; the other lists are unaffected.
#include "app/shell/screens/menu_item.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace velmor::app {

// A flat list: items in display order.
using MenuList = std::vector<MenuItem>;
// A sectioned list: sections in display order, each a list of items.
using MenuSections = std::vector<MenuList>;

// The configuration keys of the six lists.
inline constexpr const char* kHomeAppbarActionMenusKey = "home_appbar_action_menus";
inline constexpr const char* kMenuRegionsKey = "menu_regions";
inline constexpr const char* kBottomNavbarMenusKey = "bottom_navbar_menus";
inline constexpr const char* kAccountMenusKey = "account_menus";
inline constexpr const char* kHelpMenusKey = "help_menus";
inline constexpr const char* kContactMenusKey = "contact_menus";

// --- the current lists (readers take the current list when they build)
[[nodiscard]] const MenuList& homeAppbarActionMenus();
[[nodiscard]] const MenuSections& menuRegions();
[[nodiscard]] const MenuSections& bottomNavbarMenus();
[[nodiscard]] const MenuSections& accountMenus();
[[nodiscard]] const MenuSections& helpMenus();
[[nodiscard]] const MenuList& contactMenus();

// Every item of every section, sections in order.
[[nodiscard]] MenuList flattenMenuSections(const MenuSections& sections);

// --- the built-in defaults, built fresh on each call (audience and review mode are read
// now); every item normalised, none validated.
[[nodiscard]] MenuSections defaultMenuRegions();
[[nodiscard]] MenuSections defaultBottomNavbarMenus();
[[nodiscard]] MenuSections defaultAccountMenus();
[[nodiscard]] MenuSections defaultHelpMenus();
[[nodiscard]] MenuList defaultContactMenu();

// --- loading
// Starts the six loaders from the current configuration values; returns at once.
void loadRemoteMenus();

// Normalises one remote item and decides whether its target can be opened.
QCoro::Task<MenuItem> validateMenuItem(MenuItem raw);
// The part of validation after normalisation: the link check of external items and items
// without an icon, and the link icon for openable ones.
QCoro::Task<MenuItem> checkMenuItemTarget(MenuItem item);

// The flat loader: none gives the default; otherwise a JSON list of objects, each
// validated, keeping those that are openable and not hidden. Any failure gives the
// default. With `validateDefault`, the default's items (already normalised) are checked
// and filtered the same way.
QCoro::Task<MenuList> loadMenuList(std::optional<QString> value, MenuList fallback, bool validateDefault = false);
// The sectioned loader: none gives the default as it is; otherwise a JSON list of
// sections (a list whose first element is no list is one section), items validated,
// hidden ones dropped, empty sections dropped. Any failure gives the default.
QCoro::Task<MenuSections> loadMenuSections(std::optional<QString> value, MenuSections fallback);

// Tells views that a list was replaced (the pages also read the lists afresh on rebuild).
class MenuListsNotifier : public QObject {
    Q_OBJECT

public:
    MenuListsNotifier() = default;
    Q_DISABLE_COPY_MOVE(MenuListsNotifier)

signals:
    void listsChanged();
};
[[nodiscard]] MenuListsNotifier& menuListsNotifier();

// Replaces a list, as its loader does when it finishes; also for tests and the gallery.
void setHomeAppbarActionMenus(MenuList list);
void setMenuRegions(MenuSections sections);
void setBottomNavbarMenus(MenuSections sections);
void setAccountMenus(MenuSections sections);
void setHelpMenus(MenuSections sections);
void setContactMenus(MenuList list);

// Forgets every list (each is its default again at its next read), for tests.
void resetMenuListsForTesting();

} // namespace velmor::app
