#pragma once
// Menu items: one loose, insertion-ordered map per item, the same shape whether it was
// written in the code or decoded from configuration JSON. normaliseMenuItem turns a raw
// item into a displayable one: canonical route (or the configured link of a link route),
// icon, title, colour and size, and the hide flag from the audience and version rules.
// Keys this file does not know survive normalisation untouched.
//
// Normalised keys:
//   route          text: canonical route name, or the configured link of a link route
//   icon           integer code point of the toolkit icon font; absent when none
//   trailing_icon  integer code point; absent when none
//   title          text: a translation key or literal text, placeholders filled
//   external       true for the six link routes
//   color          integer: 32-bit ARGB
//   font_size      number
//   include, exclude  lists of audience tokens
//   is_excluded    true when hidden, else absent
//   valid_route    set by validation (menu_lists.h)
#include "app/content/model/rules/content_rules.h"
#include "app/foundation/text/json.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace velmor::app {

class UserModel;

using MenuItem = Json;

// A route whose target is a link read from the remote configuration.
struct MenuLinkRoute {
    const char* route;
    const char* configKey;
    const char* titleKey;
};
inline constexpr std::array<MenuLinkRoute, 6> kMenuLinkRoutes{{
    {"liveChat", "live_chat_link", "online_support"},
    {"telegram", "contact_telegram", "contact_telegram"},
    {"telegramGroup", "contact_telegram_group", "contact_telegram_group"},
    {"website", "contact_website", "contact_website"},
    {"featureRequest", "feature_request_link", "menu_feature_request"},
    {"bugReport", "bug_report_link", "menu_bug_report"},
}};
// The link route of a canonical route name; none for any other name.
[[nodiscard]] std::optional<MenuLinkRoute> menuLinkRoute(const QString& route);

// The toolkit name of the icon that validation gives a link item without an icon of its own.
inline constexpr const char* kMenuLinkIcon = "link_rounded";

// Normalises `item` in place and returns it. A value of an unexpected type is read as its
// text form; never fails on an object. `userModel` is handed to the audience rules (none:
// the app's account model).
MenuItem& normaliseMenuItem(MenuItem& item, const UserModel* userModel = nullptr);
// The same on a copy.
[[nodiscard]] MenuItem normalisedMenuItem(MenuItem item, const UserModel* userModel = nullptr);

// True when at least one token (a list, or a single value taken as a list of one) matches
// this device and user (audienceTokenMatches, tokens in their text form). An empty list
// gives false.
[[nodiscard]] bool matchesAudience(const Json& tokens, const UserModel* userModel = nullptr);

// The title key of a route name (alias-normalised first); any other route gives itself.
[[nodiscard]] QString menuTitleKeyForRoute(const QString& route);

// The icon of a route name (alias-normalised first), for the current brand style; else the
// text read as a code point (decimal or "0x" hexadecimal); else none.
[[nodiscard]] std::optional<char32_t> menuIconForRoute(const QString& text);
// Every code point of the route icon table, in both looks.
[[nodiscard]] std::vector<char32_t> routeIconCodePoints();
// Whether an icon of the table is drawn mirrored in right-to-left layouts.
[[nodiscard]] bool isMirroredMenuIcon(char32_t codePoint);

// Item readers for pages: the text of a key (empty when absent), the icon code point (0
// when none), the colour (none when absent).
[[nodiscard]] QString menuItemText(const MenuItem& item, const char* key);
[[nodiscard]] char32_t menuItemIcon(const MenuItem& item, const char* key = "icon");
[[nodiscard]] std::optional<quint32> menuItemColor(const MenuItem& item);
[[nodiscard]] std::optional<double> menuItemFontSize(const MenuItem& item);
[[nodiscard]] bool menuItemHidden(const MenuItem& item);
// valid_route is not false.
[[nodiscard]] bool menuItemOpenable(const MenuItem& item);

// LocaleModel.translate of the app's language model (a text without a translation shows
// unchanged); the shell's translate hook while there is no model.
[[nodiscard]] QString translateMenuText(const QString& key);

} // namespace velmor::app
