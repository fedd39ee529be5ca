#pragma once
// The app's router: its route list, the start-up gate, the redirects of single routes, the
// navigator keys and observers, and the not-found page. The app root makes the one router
// with createAppRouter() when it is first built.
#include "app/foundation/async/completer.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/not_found_page.h"
#include "app/shell/router/router.h"

#include <QObject>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace velmor::app {

class AnalyticsService;

// The 35 named pages below "/", in their order.
inline constexpr std::array<const char*, 35> kPageRouteNames{
    "login",     "code",       "register",       "nodes",       "menu",          "account",
    "accountManage", "planUpgrade", "store",     "paymentPending", "paymentStatus", "couponCenter",
    "redeem",    "share",      "shareHistory",   "sharePoster", "giftCode",      "agentPage",
    "luckySpin", "refer",      "contact",        "faq",         "topSites",      "setting",
    "routingMode", "languages", "country",       "unbind",      "about",         "webPage",
    "myPlans",   "accountMenu", "helpMenu",      "recoverUsername", "inAppMessage"};

// Completed once by the start-up sequence after it went to its first screen; never reset.
[[nodiscard]] Completer<void>& startupCompleter();
// A fresh, uncompleted signal, for tests.
void resetStartupCompleterForTesting();

[[nodiscard]] NavigatorKey& rootNavigatorKey();
[[nodiscard]] NavigatorKey& shellNavigatorKey();
// On the root navigator: every route; views that must know when they are on top again.
[[nodiscard]] const std::shared_ptr<RouteObserver>& modalRouteObserver();
// On the shell navigator: page routes only.
[[nodiscard]] const std::shared_ptr<RouteObserver>& pageRouteObserver();

// The top-level routes: "/init", then the shell route with "/home" and "/" (and the 35
// pages below "/"). Reads the analytics service once, for the shell's observers.
[[nodiscard]] std::vector<RouteDefinition> buildAppRoutes();

[[nodiscard]] RouteDefinition makeNamedRoute(const QString& name, const QString& pathPrefix = QString(),
                                             const std::optional<QString>& pathOverride = std::nullopt,
                                             bool unnamed = false, std::vector<RouteDefinition> childRoutes = {});

// Until start-up has completed, every navigation goes to "/init" unless its extra is a map
// whose "initialized" is the boolean true.
[[nodiscard]] std::optional<QString> startupRedirect(const NavigationContext& context, const RouterState& state);
// "init": to "/" once started (or with the initialized extra); "login", "code",
// "register": to the account page when signed in; none for any other name.
[[nodiscard]] RouteRedirect routeRedirectFor(const QString& name);

[[nodiscard]] RoutePage shellRouteBuilder(const NavigationContext& context, const RouterState& state,
                                          NavigatorStack* child);
// One observer that reports a screen view per page route that becomes current, or none
// when analytics has no back end.
[[nodiscard]] std::vector<std::shared_ptr<NavigatorObserver>>
analyticsRouteObservers(const std::shared_ptr<AnalyticsService>& analytics);

// The app's router, starting at "/init"; appRouter() answers it while it lives.
[[nodiscard]] std::unique_ptr<Router> createAppRouter();
[[nodiscard]] Router* appRouter();

} // namespace velmor::app
