#pragma once
// A declarative router: locations and named routes, one shell route whose pages live on a
// navigator of their own, go / push / replace / pop, a router-wide redirect and per-route
// redirects run before every navigation (with a limit), and an error page for locations
// that match no route. QML page stacks (RouteStack.qml) show its two navigators; nothing here needs QML.
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_value.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmor::app {

using RouteRedirect = std::function<std::optional<QString>(const NavigationContext&, const RouterState&)>;
using RoutePageBuilder = std::function<RoutePage(const NavigationContext&, const RouterState&)>;
// Builds the shell route's page around the navigator that holds its pages.
using ShellPageBuilder =
    std::function<RoutePage(const NavigationContext&, const RouterState&, NavigatorStack* shellNavigator)>;

struct RouteDefinition {
    // Absolute for top-level routes ("/init"), relative below a parent ("store"); none for
    // the shell route.
    std::optional<QString> path;
    std::optional<QString> name;
    RoutePageBuilder pageBuilder;
    RouteRedirect redirect;
    std::vector<RouteDefinition> routes;

    // Shell route only.
    bool isShell = false;
    ShellPageBuilder shellBuilder;
    NavigatorKey* navigatorKey = nullptr;
    std::vector<std::shared_ptr<NavigatorObserver>> observers;
};

struct RouterConfig {
    std::vector<RouteDefinition> routes;
    // Runs before every navigation, before the routes' own redirects.
    RouteRedirect redirect;
    // Redirects followed per navigation; one more shows the error page.
    int redirectLimit = 5;
    NavigatorKey* navigatorKey = nullptr;
    std::vector<std::shared_ptr<NavigatorObserver>> observers;
    RoutePageBuilder errorPageBuilder;
    QString initialLocation = QStringLiteral("/");
};

class Router : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* rootNavigator READ rootNavigatorObject CONSTANT)
    Q_PROPERTY(QString location READ currentLocation NOTIFY locationChanged)

public:
    explicit Router(RouterConfig config, QObject* parent = nullptr);
    ~Router() override;
    Q_DISABLE_COPY_MOVE(Router)

    [[nodiscard]] NavigatorStack* rootNavigator() const { return m_root; }
    // Null when the configuration has no shell route.
    [[nodiscard]] NavigatorStack* shellNavigator() const { return m_shell; }
    [[nodiscard]] QObject* rootNavigatorObject() const { return m_root; }

    // Replaces every page with the pages of `location` (its parent routes below it).
    void go(const QString& location, RouteValue extra = {});
    void goNamed(const QString& name, RouteValue extra = {}, const Json& queryParameters = Json::object());
    // Puts the page of `location` on top of the current ones.
    void push(const QString& location, RouteValue extra = {});
    void pushNamed(const QString& name, RouteValue extra = {}, const Json& queryParameters = Json::object());
    // Puts the page of `location` in place of the current top page.
    void replace(const QString& location, RouteValue extra = {});
    void replaceNamed(const QString& name, RouteValue extra = {}, const Json& queryParameters = Json::object());

    // Whether pop() would do something: a dialog, or a page above another page.
    [[nodiscard]] bool canPop() const;
    // Pops the top-most route: a dialog first, else the top page of the shell, else the top
    // route of the root navigator. Nothing happens when nothing can be popped.
    void pop(RouteValue result = {});

    // "/" followed by the route's path chain, then the query; throws std::invalid_argument
    // for an unknown name.
    [[nodiscard]] QString namedLocation(const QString& name, const Json& queryParameters = Json::object()) const;
    [[nodiscard]] bool hasRouteNamed(const QString& name) const;
    // The location of the top page (dialogs are not pages).
    [[nodiscard]] QString currentLocation() const;
    [[nodiscard]] std::shared_ptr<RouteEntry> currentPage() const;

    struct DialogOptions {
        // A tap outside the dialog closes it with no result.
        bool barrierDismissible = true;
        // The backdrop blurs the screen behind the dialog.
        bool blurBackdrop = false;
    };
    using DialogBuilder = std::function<RoutePage(const NavigationContext& dialogContext)>;
    // Shows a modal route on the root navigator; completes with the value it is popped
    // with, or null when it is dismissed or removed.
    QCoro::Task<RouteValue> showDialog(DialogBuilder builder, DialogOptions options);
    QCoro::Task<RouteValue> showDialog(DialogBuilder builder);

    // Puts a page that is no route (a detail view, say) on top of the navigator of `context`
    // (the root navigator when it has none); the location stays the page's below it.
    // Completes with the value the page is popped with, or null when it is removed
    // otherwise. Such pages are not recorded for restoring.
    using PageBuilder = std::function<RoutePage(const NavigationContext& pageContext)>;
    QCoro::Task<RouteValue> pushPage(const NavigationContext& context, PageBuilder builder);

    // Every page's location and encoded extra, bottom first, for restoring later.
    [[nodiscard]] Json navigationState() const;
    // Goes to the first recorded location and pushes the others; extras are decoded.
    void restoreNavigationState(const Json& records);

    [[nodiscard]] int redirectLimit() const { return m_config.redirectLimit; }

signals:
    void locationChanged();

private:
    friend class NavigatorStack;

    struct Match {
        const RouteDefinition* route;
        QString fullPath;
    };
    struct Resolution {
        std::vector<Match> matches;
        RouterState state;
        bool error = false;
    };
    enum class Mode { Go, Push, Replace };

    void navigate(Mode mode, const QString& location, RouteValue extra);
    void runNavigation(Mode mode, const QString& location, RouteValue extra);
    [[nodiscard]] Resolution resolve(const QString& location, const RouteValue& extra) const;
    [[nodiscard]] std::vector<Match> match(const QString& path) const;
    [[nodiscard]] RouterState stateFor(const QString& location, const RouteValue& extra) const;
    [[nodiscard]] std::optional<QString> locationOf(const QString& name, const std::vector<RouteDefinition>& routes,
                                                    const QString& parent) const;

    void applyGo(const Resolution& resolution);
    void applyPush(const Resolution& resolution);
    void applyReplace(const Resolution& resolution);

    std::shared_ptr<RouteEntry> makePage(const Match& match, const RouterState& state, NavigatorStack* navigator,
                                         bool imperative);
    // makePage for a match of a go: a leaf gets the whole state, a parent its own address.
    std::shared_ptr<RouteEntry> pageOfMatch(const Match& match, const RouterState& state, NavigatorStack* navigator,
                                            bool leaf);
    std::shared_ptr<RouteEntry> makeShellEntry(const Match& match, const RouterState& state);
    std::shared_ptr<RouteEntry> makeErrorPage(const RouterState& state);
    void buildPage(const std::shared_ptr<RouteEntry>& entry, NavigatorStack* navigator, const RoutePageBuilder& builder);
    [[nodiscard]] std::vector<std::shared_ptr<RouteEntry>> shellPagesFor(const Resolution& resolution,
                                                                         bool reuse);
    [[nodiscard]] std::shared_ptr<RouteEntry> shellEntryOnRoot() const;
    [[nodiscard]] std::shared_ptr<RouteEntry> topRootPage() const;
    void afterRootChange();

    bool popNavigator(NavigatorStack& navigator, RouteValue result);
    void notifyLocation();

    RouterConfig m_config;
    const RouteDefinition* m_shellRoute = nullptr;
    NavigatorStack* m_root = nullptr;
    NavigatorStack* m_shell = nullptr;
    int m_nextId = 1;
    int m_pushCount = 0;
    bool m_navigating = false;
    std::vector<std::function<void()>> m_queued;
    QString m_lastLocation;
};

} // namespace velmor::app
