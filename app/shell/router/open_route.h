#pragma once
// Navigation by route name: aliases and shorthand names, the pages of the route table (by
// go, push or replace), six actions that are not pages, and the link opener for any other
// name. Nothing here waits for the navigation or the action.
#include "app/shell/router/link_origin.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_value.h"

#include <QString>

#include <functional>
#include <optional>

namespace velmor::app {

struct OpenRouteOptions {
    // Hand a name that is neither a page nor an action to the link opener.
    bool openAsLink = true;
    // The navigation's argument map; null means no arguments.
    RouteValue extra{};
    // Replace the current page instead of pushing; for "logout" and for a handed-on link,
    // leave the current page afterwards.
    bool replaceCurrent = false;
    // Rebuild the page stack for the target (a go) instead of pushing.
    bool useGo = false;
    LinkOrigin origin = LinkOrigin::App;
};

// Does nothing when the context is none or no longer mounted.
void openRoute(const QString& name, const std::optional<NavigationContext>& context, OpenRouteOptions options = {});

// Where a page's hook acts, asked each time the hook runs; none: nowhere.
using PagePlace = std::function<std::optional<NavigationContext>()>;
// The page's `context` as it was given (none stays none).
[[nodiscard]] PagePlace placeAt(std::optional<NavigationContext> context);
// The page's `context`, or the root navigator's context of the moment when it has none.
[[nodiscard]] PagePlace placeAtOrRoot(std::optional<NavigationContext> context);

// The default of a page's route hook: `name` opened at `where` with `extra` as its argument,
// in place of the page when `replaceCurrent`.
struct RouteOpener {
    PagePlace where;
    void operator()(const QString& name, RouteValue extra, bool replaceCurrent = false) const;
};

// The canonical name of a loose form ("top-sites" -> "topSites"); other names unchanged.
[[nodiscard]] QString normaliseRouteAlias(const QString& name);
// "home" and the 35 pages of the route table ("init" is not one).
[[nodiscard]] bool isPageRouteName(const QString& name);
// "logout", "repairNetwork", "notice", "toursReset", "backupDomain", "deleteAccount".
[[nodiscard]] bool isActionRouteName(const QString& name);

// The dialogs of the actions "notice" and "toursReset"; each completes with its answer.
QCoro::Task<RouteValue> noticeContactDialog(NavigationContext context, QString homePopup, QString shopPopup);
QCoro::Task<RouteValue> toursResetDialog(NavigationContext context);

} // namespace velmor::app
