/*
 * Turns a raw menu item, a loose JSON map, into one a page can show, and reads the finished values
 * back out. Normalising reduces the route to its canonical name, uses that name to look up an icon
 * and a title key in two static tables, then applies the link target, colour, size and hide rules.
 * Results go back under the same keys, so the readers further down expect integers and numbers
 * where the raw item may have held text. The result reflects the brand style, configuration and
 * user at the time of the call, and does not follow later changes.
 */
#include "app/shell/screens/menu_item.h"

#include "app/account/model/user_model.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/text/version_text.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/style/material_icons.h"

#include <QHash>
#include <QStringList>


namespace velmor::app {

namespace {

// Both glyphs are kept so that the look is chosen at each lookup and not when the table is built.
struct RouteIcon {
    char32_t brello;
    char32_t other;
};

// Built once, on the first call. Keys must be in the form normaliseRouteAlias returns, because
// menuIconForRoute searches for the normalised name and would miss any other spelling.
const QHash<QString, RouteIcon>& routeIcons()
{
    static const QHash<QString, RouteIcon> table = [] {
        QHash<QString, RouteIcon> t;
        // Leaving `other` at 0 gives both looks the same glyph: "home" stores one code point
        // twice, while "menu" stores "toc" for Brello and "menu" for the rest.
        auto add = [&t](std::initializer_list<const char*> routes, char32_t brello, char32_t other = 0) {
            for (const char* route : routes)
                t.insert(QString::fromLatin1(route), RouteIcon{brello, other ? other : brello});
        };
        add({"storeFront"}, iconNamed("storefront"));
        add({"country", "nodes", "nodesRegular", "nodesVip"}, iconNamed("location_pin"));
        add({"menu"}, iconNamed("toc"), iconNamed("menu"));
        add({"account", "accountMenu"}, iconNamed("account_box"), iconNamed("account_circle"));
        add({"home"}, iconNamed("home"));
        add({"accountManage"}, iconNamed("edit_square"));
        add({"planUpgrade"}, iconNamed("upgrade"));
        add({"myPlans"}, iconNamed("assignment"));
        add({"store", "storeVip"}, iconNamed("shopping_bag_outlined"), iconNamed("shopping_cart"));
        add({"couponCenter", "redeem", "giftCode"}, iconNamed("card_giftcard"));
        add({"share"}, iconNamed("open_in_new"), iconNamed("share"));
        add({"shareHistory"}, iconNamed("contact_page_outlined"));
        add({"sharePoster"}, iconNamed("share"));
        add({"agentPage"}, iconNamed("business_center"));
        add({"luckySpin"}, iconNamed("casino"));
        add({"refer"}, iconNamed("smartphone"), iconNamed("phone_android"));
        add({"contact", "liveChat"}, iconNamed("phone_in_talk"), iconNamed("support_agent"));
        add({"faq"}, iconNamed("forum_outlined"), iconNamed("question_answer_rounded"));
        add({"topSites"}, iconNamed("apps"));
        add({"setting"}, iconNamed("settings_applications"), iconNamed("settings"));
        add({"routingMode"}, iconNamed("alt_route"));
        add({"languages"}, iconNamed("language"));
        add({"unbind"}, iconNamed("devices_rounded"));
        add({"about"}, iconNamed("info_outline"), iconNamed("info"));
        add({"logout"}, iconNamed("logout_rounded"), iconNamed("logout_sharp"));
        add({"login"}, iconNamed("login_rounded"), iconNamed("login_sharp"));
        add({"repairNetwork"}, iconNamed("handyman"));
        add({"notice"}, iconNamed("notifications_active"));
        add({"toursReset"}, iconNamed("touch_app"));
        add({"telegram", "telegramGroup"}, iconNamed("telegram"));
        add({"website"}, iconNamed("web"));
        add({"backupDomain"}, iconNamed("download_rounded"), iconNamed("cloud_download"));
        add({"featureRequest"}, iconNamed("lightbulb"));
        add({"bugReport"}, iconNamed("bug_report"));
        add({"helpMenu"}, iconNamed("support"));
        add({"deleteAccount"}, iconNamed("delete"));
        add({"inAppMessage"}, iconNamed("message"));
        return t;
    }();
    return table;
}

// Title keys are looked up by route at run time; the tables must hold them all. A row is
// named as the page it opens is titled, so a route whose page has a title of its own takes
// that page's key.
// l10n-keys: nodes_title menu_menu my_account_title menu_account menu_home menu_help
// l10n-keys: menu_delete_account account_manage_title menu_plan_upgrade menu_my_plans
// l10n-keys: store_title coupon_center_title menu_redeem share_title history_title
// l10n-keys: menu_share_poster menu_gift_code menu_agent menu_lucky_spin menu_contact menu_faq
// l10n-keys: top_sites menu_settings menu_routing_mode menu_language country_title
// l10n-keys: device_unbind_title menu_about notice_contact_title in_app_message_title
// l10n-keys: tours_reset repair_network backup_domain online_support contact_telegram
// l10n-keys: contact_telegram_group contact_website menu_feature_request menu_bug_report
// l10n-keys: refer_app_title computer_refer_mobile login logout
const QHash<QString, QString>& titleKeys()
{
    // "refer" is absent because menuTitleKeyForRoute picks its key at run time; "login" and
    // "logout" are absent because their route names already are their keys.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        auto add = [&t](std::initializer_list<const char*> routes, const char* key) {
            for (const char* route : routes)
                t.insert(QString::fromLatin1(route), QString::fromLatin1(key));
        };
        add({"nodes", "nodesRegular", "nodesVip"}, "nodes_title");
        add({"menu"}, "menu_menu");
        add({"account"}, "my_account_title");
        add({"accountMenu"}, "menu_account");
        add({"home"}, "menu_home");
        add({"helpMenu"}, "menu_help");
        add({"deleteAccount"}, "menu_delete_account");
        add({"accountManage"}, "account_manage_title");
        add({"planUpgrade"}, "menu_plan_upgrade");
        add({"myPlans"}, "menu_my_plans");
        add({"store", "storeVip"}, "store_title");
        add({"couponCenter"}, "coupon_center_title");
        add({"redeem"}, "menu_redeem");
        add({"share"}, "share_title");
        add({"shareHistory"}, "history_title");
        add({"sharePoster"}, "menu_share_poster");
        add({"giftCode"}, "menu_gift_code");
        add({"agentPage"}, "menu_agent");
        add({"luckySpin"}, "menu_lucky_spin");
        add({"contact"}, "menu_contact");
        add({"faq"}, "menu_faq");
        add({"topSites"}, "top_sites");
        add({"setting"}, "menu_settings");
        add({"routingMode"}, "menu_routing_mode");
        add({"languages"}, "menu_language");
        add({"country"}, "country_title");
        add({"unbind"}, "device_unbind_title");
        add({"about"}, "menu_about");
        add({"notice"}, "notice_contact_title");
        add({"inAppMessage"}, "in_app_message_title");
        add({"toursReset"}, "tours_reset");
        add({"repairNetwork"}, "repair_network");
        add({"backupDomain"}, "backup_domain");
        // Link routes bring their title keys from kMenuLinkRoutes, so a link added there needs no
        // line here, though its key still belongs in the l10n-keys list above.
        for (const auto& link : kMenuLinkRoutes)
            add({link.route}, link.titleKey);
        return t;
    }();
    return table;
}

// The text of a key, none when absent or null.
std::optional<QString> keyText(const MenuItem& item, const char* key)
{
    return textOfKey(item, key);
}

// A lone value such as "logged-out" becomes ["logged-out"], so the audience rules can loop over
// either form.
Json asList(const Json& value)
{
    return value.is_array() ? value : Json::array({value});
}

} // namespace

// The comparison is exact, so an alias must be resolved before the call; normaliseMenuItem passes
// its canonical name.
std::optional<MenuLinkRoute> menuLinkRoute(const QString& route)
{
    for (const auto& link : kMenuLinkRoutes) {
        if (route == QLatin1String(link.route))
            return link;
    }
    return std::nullopt;
}

// The order of the steps matters. The local `route` holds the canonical name throughout, because
// step 5 may overwrite item["route"] with a link while step 8 still has to compare the name. The
// title must be final before step 8, which hides an item without one. Running this again on a
// finished link item would no longer recognise the link route, since its route is then the link
// itself.
MenuItem& normaliseMenuItem(MenuItem& item, const UserModel* userModel)
{
    if (!item.is_object())
        item = Json::object();

    // 1. The canonical route.
    const QString route = normaliseRouteAlias(keyText(item, "route").value_or(QString()));
    item["route"] = toUtf8String(route);

    // 2. The icon: a given one that means nothing falls back to the route's.
    const auto givenIcon = keyText(item, "icon");
    // The given icon may be a route name or a code point. With route "home", an icon of "share"
    // shows the share glyph, and one that is neither a known route nor a number ends up with the
    // home glyph.
    auto icon = menuIconForRoute(givenIcon.value_or(route));
    if (!icon && givenIcon)
        icon = menuIconForRoute(route);
    // Unusable text is removed and not left in place, so that a missing icon has one form and
    // checkMenuItemTarget can supply the link icon.
    if (icon)
        item["icon"] = static_cast<qint64>(*icon);
    else
        item.erase("icon");

    // 3. The trailing icon.
    if (const auto trailing = menuIconForRoute(keyText(item, "trailing_icon").value_or(QString())))
        item["trailing_icon"] = static_cast<qint64>(*trailing);
    else
        item.erase("trailing_icon");

    // 4. The title.
    const QString title = keyText(item, "title").value_or(menuTitleKeyForRoute(route));
    // A title given in the item wins over the route's key. Placeholders are filled before the hide
    // rules run, so a title that comes out empty hides the item.
    item["title"] = toUtf8String(LocaleModel::fillPlaceholders(title));

    // 5. Links take their target from the configuration.
    if (const auto link = menuLinkRoute(route)) {
        // Without a configured value the route name stays as the target, and the item still counts
        // as external, so validation asks whether that name can be opened.
        if (const auto target = RemoteConfig::value(QString::fromLatin1(link->configKey)))
            item["route"] = toUtf8String(*target);
        item["external"] = true;
    }

    // 6. The colour: the low 32 bits of an integer.
    if (item.contains("color")) {
        // Going through unsigned types keeps the bit pattern: -1 becomes 0xFFFFFFFF, and
        // 0x1FF00FF00 loses its top bit and becomes 0xFF00FF00. The result is stored as a
        // non-negative 64-bit integer.
        if (const auto value = parseDecimalOrHexInteger(keyText(item, "color").value_or(QString())))
            item["color"] = static_cast<qint64>(static_cast<quint32>(static_cast<quint64>(*value) & 0xFFFFFFFFu));
        else
            item.erase("color");
    }

    // 7. The title size.
    if (item.contains("font_size")) {
        // Reading the text form lets the number 18 and the text "18" give the same size; text that
        // does not parse drops the key, and menuItemFontSize then reports none.
        if (const auto size = parseReal(keyText(item, "font_size").value_or(QString())))
            item["font_size"] = *size;
        else
            item.erase("font_size");
    }

    // 8. Hiding: every rule is evaluated; each can only hide.
    item.erase("is_excluded");
    // An is_excluded left by the configuration or an earlier pass was dropped just above, so the
    // flag depends on these rules alone. The "menu" route is hidden whatever its audience lists
    // say.
    bool hidden = menuItemText(item, "title").isEmpty() || route == QLatin1String("menu");
    // One matching token hides the item, so an empty exclude list hides nobody. The list form is
    // written back for later readers.
    if (item.contains("exclude")) {
        item["exclude"] = asList(item["exclude"]);
        if (matchesAudience(item["exclude"], userModel))
            hidden = true;
    }
    // The reverse of exclude: an empty include list matches nobody and hides the item, while a
    // missing key sets no limit. When a user matches both lists, exclude wins, because no rule can
    // unhide.
    if (item.contains("include")) {
        item["include"] = asList(item["include"]);
        if (!matchesAudience(item["include"], userModel))
            hidden = true;
    }
    // The upper bound is passed first and the lower bound second; swapping them would turn the
    // range around.
    if (isVersionOutOfRange(keyText(item, "max_version"), keyText(item, "min_version")))
        hidden = true;
    // The key is written only when true; menuItemHidden takes its absence as shown.
    if (hidden)
        item["is_excluded"] = true;
    return item;
}

// The parameter is taken by value, so the caller's raw item stays available for another
// normalisation later.
MenuItem normalisedMenuItem(MenuItem item, const UserModel* userModel)
{
    normaliseMenuItem(item, userModel);
    return item;
}

// The first match ends the loop. Wrapping here as well lets a caller pass a raw single value
// without going through normaliseMenuItem.
bool matchesAudience(const Json& tokens, const UserModel* userModel)
{
    for (const auto& token : asList(tokens)) {
        if (audienceTokenMatches(textForm(token), userModel))
            return true;
    }
    return false;
}

// Only "refer" depends on the language: its first-choice key is used when it has a translation,
// otherwise the second. Other routes come straight from the table.
QString menuTitleKeyForRoute(const QString& route)
{
    const QString name = normaliseRouteAlias(route);
    if (name == QLatin1String("refer")) {
        const QString referTitle = QStringLiteral("refer_app_title");
        const LocaleModel* locale = appLocaleModel();
        const auto& translate = shellSeams().translate;
        // The empty fallback text makes a missing translation come back empty, not as the key,
        // which is what the test relies on. With neither a model nor a hook the result is false
        // and the second key is used.
        const bool translated = locale ? !locale->translate(referTitle, TranslateOptions{QString()}).isEmpty()
                                       : translate && !translate(referTitle, QString()).isEmpty();
        return translated ? referTitle : QStringLiteral("computer_refer_mobile");
    }
    const auto& table = titleKeys();
    const auto it = table.constFind(name);
    // A name outside the table is returned as it is, which is how "login" and "logout" get their
    // keys.
    return it != table.constEnd() ? *it : name;
}

// The route table is tried before the number, and the number is read from the original text, not
// the alias-normalised name. "0xE88A" and "59530" give the same code point, while "0x110000" lies
// beyond the Unicode range and gives none.
std::optional<char32_t> menuIconForRoute(const QString& text)
{
    const QString name = normaliseRouteAlias(text);
    const auto& table = routeIcons();
    const auto it = table.constFind(name);
    if (it != table.constEnd())
        return currentBrandStyle().isBrello() ? it->brello : it->other;
    const auto value = parseDecimalOrHexInteger(text);
    if (!value || *value < 0 || *value > 0x10FFFF)
        return std::nullopt;
    return static_cast<char32_t>(*value);
}

// Two entries are added per route, so shared glyphs appear more than once, and the order follows
// the hash and must not be relied on.
std::vector<char32_t> routeIconCodePoints()
{
    std::vector<char32_t> all;
    for (const RouteIcon& icon : routeIcons()) {
        all.push_back(icon.brello);
        all.push_back(icon.other);
    }
    return all;
}

// The test is on the glyph, not the route: "share" is mirrored in the Brello look, where it uses
// "open_in_new", but not in the others, where it uses "share".
bool isMirroredMenuIcon(char32_t codePoint)
{
    return codePoint == iconNamed("toc") || codePoint == iconNamed("assignment")
        || codePoint == iconNamed("open_in_new");
}

// Absent, null and empty text all come back empty; use textOfKey where the difference matters.
QString menuItemText(const MenuItem& item, const char* key)
{
    return textOfKey(item, key).value_or(QString());
}

// Only an integer is accepted, so an icon still held as text reads as 0 until the item is
// normalised. Values outside 1 to 0x10FFFF also give 0, which callers treat as no icon.
char32_t menuItemIcon(const MenuItem& item, const char* key)
{
    if (!item.is_object())
        return 0;
    const auto it = item.find(key);
    if (it == item.end() || !it->is_number_integer())
        return 0;
    const auto value = it->get<qint64>();
    return value > 0 && value <= 0x10FFFF ? static_cast<char32_t>(value) : 0;
}

// Narrowing restores the 32 bits stored by normalisation: 4278255360 becomes 0xFF00FF00.
std::optional<quint32> menuItemColor(const MenuItem& item)
{
    if (!item.is_object())
        return std::nullopt;
    const auto it = item.find("color");
    if (it == item.end() || !it->is_number_integer())
        return std::nullopt;
    return static_cast<quint32>(it->get<qint64>());
}

std::optional<double> menuItemFontSize(const MenuItem& item)
{
    if (!item.is_object())
        return std::nullopt;
    const auto it = item.find("font_size");
    if (it == item.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

// A missing flag, or one that is not a boolean, counts as shown.
bool menuItemHidden(const MenuItem& item)
{
    if (!item.is_object())
        return false;
    const auto it = item.find("is_excluded");
    return it != item.end() && it->is_boolean() && it->get<bool>();
}

// Only an explicit false blocks the item, so one that was never validated, such as a built-in
// default, counts as openable.
bool menuItemOpenable(const MenuItem& item)
{
    if (!item.is_object())
        return true;
    const auto it = item.find("valid_route");
    return !(it != item.end() && it->is_boolean() && !it->get<bool>());
}

// No fallback text is passed, unlike in the "refer" test, so literal titles can go through here
// too. With neither a model nor a hook the key itself is returned.
QString translateMenuText(const QString& key)
{
    if (const LocaleModel* locale = appLocaleModel())
        return locale->translate(key);
    const auto& translate = shellSeams().translate;
    return translate ? translate(key, std::nullopt) : key;
}

} // namespace velmor::app
