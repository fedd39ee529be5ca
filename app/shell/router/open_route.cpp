/*
 * Turns a requested name into one navigation, dialog or launched link. openRoute resolves the
 * alias, expands a shorthand into a page plus a type argument, then tests for home, pages, actions
 * and links in that order, and the first match ends the call. Actions that wait for an answer run
 * as spawned coroutines holding their own copy of the context, because openRoute returns before
 * they finish. The link's origin decides whether arguments travel as query or as extra and whether
 * a logout asks first.
 */
#include "app/shell/router/open_route.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/text/text_form.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_url.h"
#include "app/shell/router/router.h"
#include "app/shell/router/shell_seams.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <utility>

namespace velmor::app {

namespace {

// The comparison is exact and case-sensitive, so every accepted spelling needs its own entry.
struct Alias {
    const char* form;
    const char* name;
};

constexpr std::array kAliases{
    Alias{"storefront", "storeFront"},       Alias{"store-front", "storeFront"},
    Alias{"nodesregular", "nodesRegular"},   Alias{"nodes-regular", "nodesRegular"},
    Alias{"nodesvip", "nodesVip"},           Alias{"nodes-vip", "nodesVip"},
    Alias{"accountmanage", "accountManage"}, Alias{"account-manage", "accountManage"},
    Alias{"planupgrade", "planUpgrade"},     Alias{"plan-upgrade", "planUpgrade"},
    Alias{"storevip", "storeVip"},           Alias{"store-vip", "storeVip"},
    Alias{"sharehistory", "shareHistory"},   Alias{"share-history", "shareHistory"},
    Alias{"topsites", "topSites"},           Alias{"top-sites", "topSites"},
    Alias{"livechat", "liveChat"},           Alias{"live-chat", "liveChat"},
    Alias{"telegramgroup", "telegramGroup"}, Alias{"telegram-group", "telegramGroup"},
    Alias{"tours-reset", "toursReset"},      Alias{"toursreset", "toursReset"},
    Alias{"tourReset", "toursReset"},        Alias{"tour-reset", "toursReset"},
    Alias{"tourreset", "toursReset"},        Alias{"bugreport", "bugReport"},
    Alias{"bug-report", "bugReport"},        Alias{"featurerequest", "featureRequest"},
    Alias{"feature-request", "featureRequest"}, Alias{"backupdomain", "backupDomain"},
    Alias{"backup-domain", "backupDomain"},  Alias{"repairnetwork", "repairNetwork"},
    Alias{"repair-network", "repairNetwork"}, Alias{"couponcenter", "couponCenter"},
    Alias{"coupon-center", "couponCenter"},
};

// Matched after the aliases: "nodes-vip" first becomes "nodesVip", which then opens the page
// "nodes" with type "vip".
struct Shorthand {
    const char* name;
    const char* page;
    const char* type;
};

constexpr std::array kShorthands{
    Shorthand{"nodesRegular", "nodes", "regular"},
    Shorthand{"nodesVip", "nodes", "vip"},
    Shorthand{"storeVip", "store", "vip"},
};

// Feeds isActionRouteName only. A new action also needs its own branch in openRoute, or its name
// falls through to the link opener there.
constexpr std::array<const char*, 6> kActions{"logout", "repairNetwork", "notice", "toursReset", "backupDomain",
                                               "deleteAccount"};

QString translate(const char* key)
{
    return shellSeams().translate(QString::fromLatin1(key), std::nullopt);
}

// Without a registered analytics service the event is dropped; with one it is sent without waiting
// for the result.
void logEvent(const char* name)
{
    if (const auto analytics = serviceLocator().get<AnalyticsService>())
        spawn(analytics->logEvent(QString::fromLatin1(name)));
}

QString remoteText(const char* key)
{
    // An absent value and a JSON null both give an empty text, which noticeContactDialog leaves
    // out of its lines.
    const auto value = shellSeams().remoteConfigValue(QString::fromLatin1(key));
    if (!value || value->is_null())
        return QString();
    return textForm(*value);
}

void leaveCurrentPage(const NavigationContext& context)
{
    auto* router = context.router();
    // The context may have been unmounted while a dialog was open, and canPop keeps the last page
    // of the stack from being popped.
    if (context.mounted() && router && router->canPop())
        router->pop();
}

QCoro::Task<void> runLogout(NavigationContext context, bool replaceCurrent)
{
    // A link from outside the app must not sign the user out unasked.
    ShellConfirmDialog confirm;
    confirm.title = translate("logout");
    confirm.confirmLabel = translate("logout");
    auto shown = showConfirmDialog(context, std::move(confirm));
    const RouteValue answer = co_await std::move(shown);
    // Only the boolean true goes on; a null answer or a value of another type counts as a refusal.
    if (!(answer == RouteValue(true)))
        co_return;
    // The sign-out is started but not awaited, so the page is left while it may still be running.
    spawn(shellSeams().logout());
    if (replaceCurrent)
        leaveCurrentPage(context);
}

QCoro::Task<void> runRepairNetwork(NavigationContext context)
{
    auto shown = shellSeams().showRepairNetworkDialog(context);
    const RouteValue answer = co_await std::move(shown);
    // Neither the repair nor its event happens unless the dialog answered true, so the event
    // counts confirmed repairs, not opened dialogs.
    if (!(answer == RouteValue(true)))
        co_return;
    spawn(shellSeams().repairNetwork(context));
    logEvent("repair_network");
}

// The steps after a true answer are ordered: report, remove the stored "tours" entry, go home.
// Without a Preferences service the removal is skipped and the rest still happens.
QCoro::Task<void> runToursReset(NavigationContext context)
{
    auto shown = toursResetDialog(context);
    const RouteValue answer = co_await std::move(shown);
    if (!(answer == RouteValue(true)))
        co_return;
    logEvent("tours_reset");
    if (const auto preferences = serviceLocator().get<Preferences>()) {
        auto removal = preferences->remove(QStringLiteral("tours"));
        // Awaited so that the removal has finished before home is opened; an exception from it
        // ends the coroutine before the navigation.
        co_await std::move(removal);
    }
    // The router is fetched after the waits instead of being held as a pointer across them.
    if (auto* router = context.router())
        router->goNamed(QStringLiteral("home"));
}

} // namespace

// One pass is enough, since no canonical name in the table is itself listed as a loose form;
// normalising a name twice gives the same result.
QString normaliseRouteAlias(const QString& name)
{
    for (const auto& alias : kAliases) {
        if (name == QLatin1String(alias.form))
            return QString::fromLatin1(alias.name);
    }
    return name;
}

// Does no alias lookup of its own, so a loose form has to go through normaliseRouteAlias first.
bool isPageRouteName(const QString& name)
{
    if (name == QLatin1String("home"))
        return true;
    return std::any_of(kPageRouteNames.begin(), kPageRouteNames.end(),
                       [&](const char* page) { return name == QLatin1String(page); });
}

bool isActionRouteName(const QString& name)
{
    return std::any_of(kActions.begin(), kActions.end(), [&](const char* action) { return name == QLatin1String(action); });
}

QCoro::Task<RouteValue> noticeContactDialog(NavigationContext context, QString homePopup, QString shopPopup)
{
    ShellMessageDialog dialog;
    dialog.title = translate("notice_contact_title");
    // The home text comes before the shop text and empty ones are skipped: an empty homePopup with
    // shopPopup "Sale" gives the single line "Sale". With both empty, the "no_notice" text keeps
    // the dialog from having no lines.
    for (const auto& line : {homePopup, shopPopup}) {
        if (!line.isEmpty())
            dialog.moreLines.append(line);
    }
    if (dialog.moreLines.isEmpty())
        dialog.moreLines.append(translate("no_notice"));
    dialog.centreText = false;
    auto shown = showMessageDialog(std::move(context), std::move(dialog));
    RouteValue answer = co_await std::move(shown);
    co_return answer;
}

QCoro::Task<RouteValue> toursResetDialog(NavigationContext context)
{
    ShellConfirmDialog dialog;
    dialog.title = translate("tours_reset");
    const QString message = shellSeams().translate(QStringLiteral("tours_reset_msg"), QString());
    // An empty translation leaves the content unset, so the dialog is not given an empty message.
    if (!message.isEmpty())
        dialog.content = message;
    dialog.confirmLabel = translate("reset");
    auto shown = showConfirmDialog(std::move(context), std::move(dialog));
    RouteValue answer = co_await std::move(shown);
    co_return answer;
}

PagePlace placeAt(std::optional<NavigationContext> context)
{
    // The captured context is returned on every call, even once it is unmounted; openRoute makes
    // that check.
    return [context = std::move(context)] { return context; };
}

PagePlace placeAtOrRoot(std::optional<NavigationContext> context)
{
    // The root context is looked up on each call, not when the hook is made, so a hook created
    // before the root navigator exists can still work later.
    return [context = std::move(context)] { return context ? context : rootNavigatorKey().currentContext(); };
}

void RouteOpener::operator()(const QString& name, RouteValue extra, bool replaceCurrent) const
{
    OpenRouteOptions options;
    options.extra = std::move(extra);
    options.replaceCurrent = replaceCurrent;
    // An empty `where` gives no context, which makes openRoute return at once. The origin keeps
    // its default, App, so a "logout" opened through here signs out without asking.
    openRoute(name, where ? where() : std::nullopt, std::move(options));
}

void openRoute(const QString& requested, const std::optional<NavigationContext>& maybeContext, OpenRouteOptions options)
{
    if (!maybeContext || !maybeContext->mounted())
        return;
    const NavigationContext context = *maybeContext;
    Router* router = context.router();
    if (!router)
        return;

    // Aliases go first because the shorthand table lists canonical names only.
    QString name = normaliseRouteAlias(requested);
    for (const auto& shorthand : kShorthands) {
        if (name != QLatin1String(shorthand.name))
            continue;
        name = QString::fromLatin1(shorthand.page);
        // The caller's own extra wins: "storeVip" with a null extra gets {type: "vip"}, while any
        // non-null extra is kept as it is and gets no type added.
        if (options.extra.isNull())
            options.extra = RouteMap{{QStringLiteral("type"), QString::fromLatin1(shorthand.type)}};
        break;
    }

    // A link's arguments (a push value's parameters) reach the page as its query, as every
    // link's do, so the route table keeps what only the app may set out of them.
    Json query = Json::object();
    // Runs after the shorthand step, so an outside "storeVip" without arguments ends up with the
    // query {"type": "vip"}. The extra must be cleared as well: routeArguments prefers an extra
    // map to the query and does not filter it for in-app-only keys.
    if (options.origin == LinkOrigin::Outside) {
        if (const RouteMap* parameters = options.extra.map()) {
            for (const auto& [key, value] : parameters->entries())
                query[toUtf8String(key)] = toUtf8String(routeTextForm(value));
            options.extra = RouteValue();
        }
    }
    // Home is a go whatever useGo and replaceCurrent say, so it is never pushed on top of other
    // pages.
    if (name == QLatin1String("home")) {
        router->goNamed(name, std::move(options.extra), query);
        return;
    }
    if (isPageRouteName(name)) {
        // useGo outranks replaceCurrent when both are set.
        if (options.useGo)
            router->goNamed(name, std::move(options.extra), query);
        else if (options.replaceCurrent)
            router->replaceNamed(name, std::move(options.extra), query);
        else
            router->pushNamed(name, std::move(options.extra), query);
        return;
    }
    if (name == QLatin1String("logout")) {
        // runLogout takes over replaceCurrent here, since the page may only be left after a
        // confirmed sign-out.
        if (options.origin == LinkOrigin::Outside) {
            spawn(runLogout(context, options.replaceCurrent));
            return;
        }
        spawn(shellSeams().logout());
        if (options.replaceCurrent)
            leaveCurrentPage(context);
        return;
    }
    if (name == QLatin1String("repairNetwork")) {
        spawn(runRepairNetwork(context));
        return;
    }
    if (name == QLatin1String("notice")) {
        // Both remote texts are read now and passed by value, so the dialog shows the values of
        // this moment. The event is logged without waiting for the dialog to close.
        spawn(noticeContactDialog(context, remoteText("home_popup"), remoteText("shop_popup")));
        logEvent("show_all_notices");
        return;
    }
    if (name == QLatin1String("toursReset")) {
        spawn(runToursReset(context));
        return;
    }
    if (name == QLatin1String("backupDomain")) {
        ShellMessageDialog dialog;
        dialog.customContent = shellSeams().backupDomainView().value_or(QUrl());
        spawn(showMessageDialog(context, std::move(dialog)));
        return;
    }
    if (name == QLatin1String("deleteAccount")) {
        spawn(shellSeams().confirmAccountDeletion(context));
        return;
    }
    // openUrl calls back into this function with openAsLink off; this return keeps the two from
    // handing an unknown name to each other without end.
    if (!options.openAsLink)
        return;
    OpenUrlOptions link;
    link.type = QStringLiteral("launch_url_route");
    link.origin = options.origin;
    spawn(openUrl(name, std::move(link)));
    // The page is left without waiting to learn whether the link could be opened.
    if (options.replaceCurrent)
        leaveCurrentPage(context);
}

} // namespace velmor::app
