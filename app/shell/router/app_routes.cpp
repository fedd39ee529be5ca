/*
 * Builds the route table and the router, and holds the objects shared across navigation: the
 * navigator keys, the route observers and the startup completer. Until that completer is done,
 * startupRedirect sends navigation to "/init"; once it is, initRedirect sends "/init" on to home.
 * The home route and the pages nested in it sit inside a shell with a navigator of its own, while
 * "init" stays outside it.
 */
#include "app/shell/router/app_routes.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/shell/router/route_table.h"
#include "app/shell/router/shell_seams.h"

#include <QPointer>

namespace velmor::app {

namespace {

// A QPointer goes null by itself when the router is destroyed, so appRouter() then returns null
// and not a dangling pointer.
QPointer<Router>& appRouterSlot()
{
    static QPointer<Router> router;
    return router;
}

bool hasInitializedExtra(const RouteValue& extra)
{
    const auto* initialized = extra.find(QStringLiteral("initialized"));
    return initialized && initialized->boolean() && *initialized->boolean();
}

std::optional<QString> namedLocationThrough(const NavigationContext& context, const QString& name)
{
    auto* router = context.router();
    if (!router)
        return std::nullopt;
    return router->namedLocation(name);
}

// The counterpart of startupRedirect: it tests the same two conditions the other way round, so
// that for a given state only one of them redirects. While startup is still running it returns
// nothing and the init page stays.
std::optional<QString> initRedirect(const NavigationContext& context, const RouterState& state)
{
    if (!startupCompleter().isCompleted() && !hasInitializedExtra(state.extra))
        return std::nullopt;
    return namedLocationThrough(context, QStringLiteral("home"));
}

std::optional<QString> signedInRedirect(const NavigationContext& context, const RouterState&)
{
    if (!shellSeams().isLoggedIn())
        return std::nullopt;
    return namedLocationThrough(context, QStringLiteral("account"));
}

// Reports a screen view, named by the route, for every page route that becomes current.
class AnalyticsRouteObserver final : public NavigatorObserver {
public:
    explicit AnalyticsRouteObserver(std::shared_ptr<AnalyticsService> analytics)
        : m_analytics(std::move(analytics))
    {
    }

    void didPush(const RouteEntry& route, const RouteEntry*) override { report(&route); }
    void didReplace(const RouteEntry* newRoute, const RouteEntry*) override { report(newRoute); }
    // Only the pop of a page route reports the page below. Closing a dialog or other non-page
    // route reports nothing, as the page under it was already reported when it became current.
    void didPop(const RouteEntry& route, const RouteEntry* previous) override
    {
        if (reportable(&route))
            report(previous);
    }

private:
    static bool reportable(const RouteEntry* route)
    {
        return route && route->isPageRoute() && !route->isErrorPage();
    }

    void report(const RouteEntry* route)
    {
        if (!reportable(route))
            return;
        // A route without a name is reported by its full path; if that is empty too, no event is
        // sent.
        const QString name = route->name() ? *route->name() : route->state().fullPath;
        if (name.isEmpty())
            return;
        Json parameters = Json::object();
        parameters["screen_name"] = toUtf8String(name);
        spawn(m_analytics->logEvent(QStringLiteral("screen_view"), std::move(parameters)));
    }

    std::shared_ptr<AnalyticsService> m_analytics;
};

// Held by pointer so that a test can swap in a fresh, uncompleted one. A reference taken from
// startupCompleter() before the swap dangles after it.
std::unique_ptr<Completer<void>>& startupSlot()
{
    static auto completer = std::make_unique<Completer<void>>();
    return completer;
}

} // namespace

Completer<void>& startupCompleter()
{
    return *startupSlot();
}

void resetStartupCompleterForTesting()
{
    startupSlot() = std::make_unique<Completer<void>>();
}

NavigatorKey& rootNavigatorKey()
{
    static NavigatorKey key;
    return key;
}

NavigatorKey& shellNavigatorKey()
{
    static NavigatorKey key;
    return key;
}

const std::shared_ptr<RouteObserver>& modalRouteObserver()
{
    static const auto observer = std::make_shared<RouteObserver>(RouteObserver::Watches::ModalRoutes);
    return observer;
}

const std::shared_ptr<RouteObserver>& pageRouteObserver()
{
    static const auto observer = std::make_shared<RouteObserver>(RouteObserver::Watches::PageRoutes);
    return observer;
}

// An extra with "initialized" set to true lets a navigation through even though the completer is
// not done yet.
std::optional<QString> startupRedirect(const NavigationContext&, const RouterState& state)
{
    if (startupCompleter().isCompleted())
        return std::nullopt;
    if (hasInitializedExtra(state.extra))
        return std::nullopt;
    return QStringLiteral("/init");
}

RouteRedirect routeRedirectFor(const QString& name)
{
    if (name == QLatin1String("init"))
        return initRedirect;
    if (name == QLatin1String("login") || name == QLatin1String("code") || name == QLatin1String("register"))
        return signedInRedirect;
    return {};
}

// The path is the prefix followed by the override or, without one, the name: "init" with the
// prefix "/" gives "/init", and "home" with an empty prefix and the override "/" gives "/". An
// unnamed route still uses the name to pick its page and redirect.
RouteDefinition makeNamedRoute(const QString& name, const QString& pathPrefix, const std::optional<QString>& pathOverride,
                               bool unnamed, std::vector<RouteDefinition> childRoutes)
{
    RouteDefinition route;
    route.path = pathPrefix + pathOverride.value_or(name);
    if (!unnamed)
        route.name = name;
    // The name is captured by value, because the builder is kept in the route and runs after this
    // call has returned.
    route.pageBuilder = [name](const NavigationContext& context, const RouterState& state) {
        return buildRoutePage(name, context, state);
    };
    route.redirect = routeRedirectFor(name);
    route.routes = std::move(childRoutes);
    return route;
}

// A registered shell builder takes precedence. The default page hands the child stack to QML as a
// plain QObject pointer under "navigator".
RoutePage shellRouteBuilder(const NavigationContext& context, const RouterState& state, NavigatorStack* child)
{
    if (const auto& builder = routePageBuilders().shell)
        return builder(context, state, child);
    RoutePage page;
    page.view = shellViewUrl(QStringLiteral("ShellRoute.qml"));
    page.properties.insert(QStringLiteral("navigator"), QVariant::fromValue(static_cast<QObject*>(child)));
    return page;
}

// Makes a new observer on each call, so the root navigator and the shell each get their own.
// Without a service or a client the list is empty and no screen views are reported.
std::vector<std::shared_ptr<NavigatorObserver>> analyticsRouteObservers(const std::shared_ptr<AnalyticsService>& analytics)
{
    if (!analytics || !analytics->hasClient())
        return {};
    return {std::make_shared<AnalyticsRouteObserver>(analytics)};
}

std::vector<RouteDefinition> buildAppRoutes()
{
    const auto analytics = serviceLocator().get<AnalyticsService>();

    std::vector<RouteDefinition> pages;
    pages.reserve(kPageRouteNames.size());
    for (const char* name : kPageRouteNames)
        pages.push_back(makeNamedRoute(QString::fromLatin1(name)));

    RouteDefinition shell;
    shell.isShell = true;
    shell.navigatorKey = &shellNavigatorKey();
    shell.shellBuilder = shellRouteBuilder;
    shell.observers.push_back(pageRouteObserver());
    for (auto& observer : analyticsRouteObservers(analytics))
        shell.observers.push_back(std::move(observer));
    // Home is reachable under two paths: "/home" here and "/" below. This one is unnamed so that
    // the name "home" belongs to the second route alone, which also carries the other pages as its
    // children.
    shell.routes.push_back(makeNamedRoute(QStringLiteral("home"), QStringLiteral("/"), std::nullopt, true));
    shell.routes.push_back(
        makeNamedRoute(QStringLiteral("home"), QString(), QStringLiteral("/"), false, std::move(pages)));

    std::vector<RouteDefinition> routes;
    routes.push_back(makeNamedRoute(QStringLiteral("init"), QStringLiteral("/")));
    routes.push_back(std::move(shell));
    return routes;
}

std::unique_ptr<Router> createAppRouter()
{
    RouterConfig config;
    config.routes = buildAppRoutes();
    config.redirect = startupRedirect;
    config.redirectLimit = 5;
    config.navigatorKey = &rootNavigatorKey();
    config.observers = analyticsRouteObservers(serviceLocator().get<AnalyticsService>());
    config.observers.push_back(modalRouteObserver());
    config.errorPageBuilder = [](const NavigationContext& context, const RouterState&) {
        return buildNotFoundPage(context);
    };
    config.initialLocation = QStringLiteral("/init");
    auto router = std::make_unique<Router>(std::move(config));
    // The slot does not own the router; the caller does, through the returned pointer. A second
    // call makes appRouter() return the newer router.
    appRouterSlot() = router.get();
    return router;
}

Router* appRouter()
{
    return appRouterSlot().data();
}

} // namespace velmor::app
