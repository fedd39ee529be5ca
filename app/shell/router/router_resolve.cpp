/*
 * Turns a location into the chain of routes that leads to it, or into an error state, and turns a
 * route name back into a location. resolve normalises the location, asks the router-wide redirect,
 * matches the path, then asks the redirects of the matched routes, and starts over after each
 * redirect it follows. match and locationOf walk the same route tree and build paths with
 * joinPath, so a named location has the form that match compares with. No navigator is changed
 * here; the apply methods do that with the result.
 */
#include "app/shell/router/router.h"

#include "app/foundation/text/uri_encoding.h"

#include <QDebug>

#include <algorithm>
#include <stdexcept>

// Where a location leads: its redirects, the chain of routes it matches, named locations.
namespace velmor::app {

namespace {

// Path with one leading "/" and no trailing one (except the root), query kept, fragment
// dropped: the form locations are compared in.
QString normaliseLocation(const QString& location)
{
    // "store/item/?id=3#top" becomes "/store/item?id=3". The fragment is cut first, so a "?"
    // inside it is not taken for the start of a query, and an empty location ends up as "/".
    QString text = location;
    if (const auto hash = text.indexOf(u'#'); hash >= 0)
        text.truncate(hash);
    QString query;
    if (const auto mark = text.indexOf(u'?'); mark >= 0) {
        query = text.mid(mark + 1);
        text.truncate(mark);
    }
    if (!text.startsWith(u'/'))
        text.prepend(u'/');
    while (text.size() > 1 && text.endsWith(u'/'))
        text.chop(1);
    return query.isEmpty() ? text : text + u'?' + query;
}

QString pathOf(const QString& location)
{
    const auto mark = location.indexOf(u'?');
    return mark < 0 ? location : location.left(mark);
}

QString queryOf(const QString& location)
{
    const auto mark = location.indexOf(u'?');
    return mark < 0 ? QString() : location.mid(mark + 1);
}

// A path with a leading "/" ignores its parent. An empty parent and "/" are treated alike so that
// no "//" arises.
QString joinPath(const QString& parent, const QString& path)
{
    if (path.startsWith(u'/'))
        return path;
    if (parent.isEmpty() || parent == QLatin1String("/"))
        return u'/' + path;
    return parent + u'/' + path;
}

} // namespace

// Before matching, the requested path stands in for the matched one and the name is unset; this is
// the state the router-wide redirect sees.
RouterState Router::stateFor(const QString& location, const RouteValue& extra) const
{
    RouterState state;
    state.uri = location;
    state.path = pathOf(location);
    state.matchedLocation = state.path;
    state.fullPath = state.path;
    state.extra = extra;
    state.queryParameters = queryParameters(queryOf(location));
    return state;
}

Router::Resolution Router::resolve(const QString& location, const RouteValue& extra) const
{
    QString current = normaliseLocation(location);
    // Holds the starting location too, so a redirect back to it counts as a loop.
    std::vector<QString> history{current};
    int redirects = 0;
    const NavigationContext context = m_root->context();

    Resolution failed;
    const auto follow = [&](const std::optional<QString>& target) -> int {
        // 0: no redirect, 1: follow it, -1: the navigation fails.
        if (!target)
            return 0;
        const QString next = normaliseLocation(*target);
        // A redirect that names the current location counts as none, so a rule that always answers
        // "/login" comes to rest there.
        if (next == current)
            return 0;
        // With a limit of 5, the fifth redirect is still followed and the sixth fails.
        if (++redirects > m_config.redirectLimit) {
            failed.state.error = QStringLiteral("too many redirects");
            return -1;
        }
        // From "/a" to "/b" and back to "/a" fails at the second step. Queries are part of the
        // comparison, so "/a?x=1" and "/a" are different places.
        if (std::find(history.begin(), history.end(), next) != history.end()) {
            failed.state.error = QStringLiteral("redirect loop");
            return -1;
        }
        history.push_back(next);
        current = next;
        return 1;
    };

    for (;;) {
        // Rebuilt on each round because current may have changed; the extra is carried along
        // through all redirects.
        RouterState state = stateFor(current, extra);
        if (m_config.redirect) {
            const int step = follow(m_config.redirect(context, state));
            if (step < 0)
                break;
            if (step > 0)
                continue;
        }
        auto matches = match(state.path);
        if (matches.empty()) {
            Resolution none;
            none.state = state;
            none.state.error = QStringLiteral("no route for ") + state.uri;
            none.error = true;
            return none;
        }
        bool redirected = false;
        bool broken = false;
        // Runs from the outermost route to the leaf. The first redirect that is followed ends the
        // round, so a parent can turn a visitor away before its children are asked.
        for (const auto& m : matches) {
            if (!m.route->redirect)
                continue;
            RouterState routeState = state;
            routeState.matchedLocation = m.fullPath;
            routeState.fullPath = m.fullPath;
            routeState.name = m.route->name;
            const int step = follow(m.route->redirect(context, routeState));
            if (step < 0) {
                broken = true;
                break;
            }
            if (step > 0) {
                redirected = true;
                break;
            }
        }
        if (broken)
            break;
        if (redirected)
            continue;
        Resolution found;
        found.matches = std::move(matches);
        found.state = std::move(state);
        found.state.name = found.matches.back().route->name;
        found.state.fullPath = found.matches.back().fullPath;
        found.state.matchedLocation = found.matches.back().fullPath;
        return found;
    }
    qWarning().noquote() << "router:" << failed.state.error << "while going to" << location;
    // follow leaves current alone when it fails, so this is the last location reached, not the
    // refused target.
    failed.state.uri = current;
    failed.state.path = pathOf(current);
    failed.state.extra = extra;
    failed.error = true;
    return failed;
}

// Searches depth first in the order of declaration and takes the first full match. chain works as
// a stack of the routes on the way down: a success leaves it as it is, a dead end pops its route,
// and no match at all returns it empty.
std::vector<Router::Match> Router::match(const QString& path) const
{
    std::vector<Match> chain;
    std::function<bool(const std::vector<RouteDefinition>&, const QString&)> within;
    within = [&](const std::vector<RouteDefinition>& routes, const QString& parent) {
        for (const auto& route : routes) {
            if (route.isShell) {
                // The shell adds nothing to the path: it takes its parent's, and its children are
                // joined to that as if the shell were not there.
                chain.push_back({&route, parent});
                if (within(route.routes, parent))
                    return true;
                chain.pop_back();
                continue;
            }
            if (!route.path)
                continue;
            const QString full = joinPath(parent, *route.path);
            chain.push_back({&route, full});
            if (full == path)
                return true;
            // The added slash stops "/store" from claiming "/storefront". The root already ends in
            // one and would otherwise look for "//".
            const QString prefix = full == QLatin1String("/") ? full : full + u'/';
            if (path.startsWith(prefix) && within(route.routes, full))
                return true;
            chain.pop_back();
        }
        return false;
    };
    within(m_config.routes, QString());
    return chain;
}

std::optional<QString> Router::locationOf(const QString& name, const std::vector<RouteDefinition>& routes,
                                          const QString& parent) const
{
    for (const auto& route : routes) {
        // Shell routes and routes without a path hand their parent's path on to their children. A
        // route is checked before its children, so the first of two equal names wins.
        const QString full = route.isShell || !route.path ? parent : joinPath(parent, *route.path);
        if (!route.isShell && route.name && *route.name == name)
            return full.isEmpty() ? QStringLiteral("/") : full;
        if (auto found = locationOf(name, route.routes, full))
            return found;
    }
    return std::nullopt;
}

bool Router::hasRouteNamed(const QString& name) const
{
    return locationOf(name, m_config.routes, QString()).has_value();
}

// For {"id": 3, "q": "x"} the result ends in "?id=3&q=x". Strings are taken as they are because
// dump would put quotes around them; other values are written as JSON. Parameters that are not an
// object add nothing.
QString Router::namedLocation(const QString& name, const Json& queryParameters) const
{
    auto location = locationOf(name, m_config.routes, QString());
    if (!location)
        throw std::invalid_argument("unknown route name " + toUtf8String(name));
    QString query;
    if (queryParameters.is_object()) {
        for (const auto& [key, value] : queryParameters.items()) {
            query += query.isEmpty() ? u'?' : u'&';
            query += encodeUriComponent(toQString(key)) + u'='
                + encodeUriComponent(value.is_string() ? toQString(value.get_ref<const std::string&>())
                                                       : toQString(value.dump()));
        }
    }
    return *location + query;
}

} // namespace velmor::app
