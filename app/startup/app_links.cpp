/*
 * Turns a link into at most one page navigation plus any number of routes opened on top.
 * `handleAppLink` first settles which link counts, the given one or its fallback, then moves the
 * router, then spawns one task per "push" value. Those tasks wait on a shared completer, so none
 * opens before the page change beneath it is done, and then on the start-up completer. The start
 * link is kept in a single slot until it is asked for; links received later pass through
 * `onAppLinkReceived`.
 */
#include "app/startup/app_links.h"

#include "app/content/model/rules/content_rules.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/time/clock.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/route_table.h"
#include "app/shell/router/router.h"
#include "app/shell/screens/menu_item.h"
#include "app/shell/router/shell_seams.h"
#include "app/startup/startup_seams.h"

#include <array>
#include <memory>

namespace velmor::app {

namespace {

// Built on first use and shared by the getter, the setter and the reset below.
QUrl& pendingLinkSlot()
{
    static QUrl link(QStringLiteral("/"));
    return link;
}

// The order matters: "a%2Bb+c" becomes "a%2Bb c" and then "a+b c". Decoding first would turn the
// escaped plus into a blank as well.
QString decodeQueryPart(QString text)
{
    text.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(text.toUtf8());
}

constexpr std::array<const char*, 3> kDroppedPrefixes{"open", "launch", "launchapp"};
constexpr std::array<const char*, 6> kContactActions{"liveChat", "telegram", "telegramGroup",
                                                     "website",  "featureRequest", "bugReport"};

// The path is decoded before it is split, so "%2F" separates segments too. The leading slash goes
// first, as it would otherwise give an empty first segment, and an empty path returns early
// because splitting it would give one empty segment instead of none.
QStringList pathSegments(const QUrl& link)
{
    QString path = link.path(QUrl::FullyDecoded);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (path.isEmpty())
        return {};
    return path.split(QLatin1Char('/'));
}

// The push actions' parameters: every query parameter whose key holds "<value>-", keyed by
// what is left once the first such prefix is cut out.
RouteMap pushParameters(const LinkQuery& query, const QString& value)
{
    RouteMap parameters;
    const QString prefix = value + QLatin1Char('-');
    for (const auto& [key, text] : query.pairs) {
        // With the value "plans", the key "plans-id" gives "id". The match may sit anywhere in the
        // key, so "x-plans-id" gives "x-id". When two keys reduce to the same name, the later one
        // wins.
        const qsizetype at = key.indexOf(prefix);
        if (at < 0)
            continue;
        QString name = key;
        name.remove(at, prefix.size());
        parameters.insertOrAssign(name, text);
    }
    return parameters;
}

// The arguments are taken by value because the coroutine outlives its caller's locals. The
// navigator context is fetched only after both waits, so it is the one current at opening time.
QCoro::Task<void> openPushAction(std::shared_ptr<Completer<void>> navigated, QString route, RouteMap parameters)
{
    co_await *navigated;
    // The start link's pushes come after the gate opens; before, the router would send
    // them to the init page.
    co_await startupCompleter();
    OpenRouteOptions options;
    options.extra = RouteValue(std::move(parameters));
    options.origin = LinkOrigin::Outside;
    openRoute(route, rootNavigatorKey().currentContext(), std::move(options));
}

// The `QPointer` turns null if the router is destroyed during the delay. The completer is
// completed even then, since the push tasks waiting on it would otherwise never resume.
QCoro::Task<void> renavigateAfterDelay(std::shared_ptr<Completer<void>> navigated, QPointer<Router> router,
                                       QString location, RouteValue extra)
{
    co_await delay(kSamePageRenavigateDelay);
    if (router)
        router->go(location, std::move(extra));
    navigated->complete();
}

} // namespace

QUrl pendingAppLink()
{
    return pendingLinkSlot();
}

void setPendingAppLink(QUrl link)
{
    pendingLinkSlot() = std::move(link);
}

void resetPendingAppLinkForTesting()
{
    pendingLinkSlot() = QUrl(QStringLiteral("/"));
}

LinkQuery LinkQuery::of(const QUrl& link)
{
    LinkQuery query;
    if (!link.hasQuery())
        return query;
    // Splitting works on the encoded text, so an escaped "&" or "=" stays inside its key or value.
    // Only the first "=" separates: "k=a=b" gives "k" and "a=b", and a part without one becomes a
    // key with an empty value.
    const QString text = link.query(QUrl::FullyEncoded);
    for (const QString& part : text.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        const QString key = equals < 0 ? part : part.left(equals);
        const QString value = equals < 0 ? QString() : part.mid(equals + 1);
        query.pairs.emplace_back(decodeQueryPart(key), decodeQueryPart(value));
    }
    return query;
}

std::optional<QString> LinkQuery::value(const QString& key) const
{
    std::optional<QString> found;
    // No early exit: the loop runs on so that a repeated key yields its last value.
    for (const auto& [name, text] : pairs) {
        if (name == key)
            found = text;
    }
    return found;
}

QStringList LinkQuery::values(const QString& key) const
{
    QStringList found;
    for (const auto& [name, text] : pairs) {
        if (name == key)
            found.append(text);
    }
    return found;
}

QString appLinkTargetPath(const QUrl& link)
{
    QStringList segments = pathSegments(link);
    if (!segments.isEmpty()) {
        // At most one prefix is dropped, and only as a whole first segment: "/open/launch/x" gives
        // "/launch/x", while "/opening" stays as it is.
        for (const char* prefix : kDroppedPrefixes) {
            if (segments.first() == QLatin1String(prefix)) {
                segments.removeFirst();
                break;
            }
        }
    }
    return QLatin1Char('/') + segments.join(QLatin1Char('/'));
}

bool isContactAction(const QString& value)
{
    for (const char* action : kContactActions) {
        if (value == QLatin1String(action))
            return true;
    }
    return false;
}

void handleAppLink(const QUrl& given, bool startLink)
{
    const std::optional<NavigationContext> context = rootNavigatorKey().currentContext();
    if (!context || !context->mounted())
        return;
    Router* router = context->router();
    if (!router)
        return;

    QUrl link = given;
    {
        // This query belongs to the given link and serves the version check alone. Without a
        // "fallback" an out-of-range version lands on "/"; a fallback that strict parsing rejects
        // leaves the given link in force.
        const LinkQuery query = LinkQuery::of(given);
        const QUrl fallback(query.value(QStringLiteral("fallback")).value_or(QStringLiteral("/")), QUrl::StrictMode);
        if (fallback.isValid()
            && isVersionOutOfRange(query.value(QStringLiteral("max_version")), query.value(QStringLiteral("min_version")),
                                   appIdentity().version))
            link = fallback;
    }
    // Read again from the chosen link, so a fallback brings its own arguments and pushes and the
    // given link's are dropped.
    const LinkQuery query = LinkQuery::of(link);
    QString targetPath = appLinkTargetPath(link);

    // Starts out completed, so pushes wait for navigation only when the same-page branch below
    // puts an open completer in its place.
    auto navigated = std::make_shared<Completer<void>>();
    navigated->complete();

    // "/push" names no page. A running client stays where it is and only gets the pushes; a start
    // link still needs a page beneath them and takes "/".
    const bool pushOnly = targetPath == QLatin1String("/push");
    if (!pushOnly || startLink) {
        const QString querySuffix =
            link.hasQuery() ? QLatin1Char('?') + link.query(QUrl::FullyEncoded) : QString();
        const QString fragmentSuffix =
            link.hasFragment() ? QLatin1Char('#') + link.fragment(QUrl::FullyEncoded) : QString();
        if (pushOnly || (startLink && router->hasRouteNamed(QStringLiteral("init"))
                         && targetPath == router->namedLocation(QStringLiteral("init"))))
            targetPath = QStringLiteral("/");

        const QString anonymousStart = RemoteConfig::anonymousStartPage();
        // The anonymous start page replaces the whole location, query and fragment included. It is
        // configured without a leading slash, so "plans" becomes "/plans".
        const QString location = RemoteConfig::regionMasking() && !shellSeams().isLoggedIn() && !anonymousStart.isEmpty()
            ? QLatin1Char('/') + anonymousStart
            : targetPath + querySuffix + fragmentSuffix;
        // The start link passes the start-up gate; its arguments are its query alone, as a
        // running client's are.
        RouteValue extra = startLink ? startGatePass() : RouteValue();

        const QString currentPath = router->currentLocation().section(QLatin1Char('?'), 0, 0);
        // The target page is already current with something to pop, so the router goes home first
        // and to the location 50 ms later. The new completer holds the pushes back until that
        // second step.
        if (currentPath == targetPath && router->canPop()) {
            router->goNamed(QStringLiteral("home"), extra);
            navigated = std::make_shared<Completer<void>>();
            spawn(renavigateAfterDelay(navigated, QPointer<Router>(router), location, extra));
        } else {
            router->go(location, std::move(extra));
        }
    }

    const std::optional<QString> push = query.value(QStringLiteral("push"));
    if (!push || push->isEmpty())
        return;
    for (const QString& value : query.values(QStringLiteral("push"))) {
        RouteMap parameters = pushParameters(query, value);
        QString route = value;
        // A contact action is swapped for the route its normalised menu item holds; if that is
        // missing, not a string or empty, the value itself is the route.
        if (isContactAction(value)) {
            MenuItem item = Json::object();
            item["route"] = toUtf8String(value);
            const MenuItem normalised = normalisedMenuItem(std::move(item));
            const auto contact = normalised.find("route");
            if (contact != normalised.end() && contact->is_string() && !contact->get<std::string>().empty())
                route = QString::fromStdString(contact->get<std::string>());
        }
        spawn(openPushAction(navigated, std::move(route), std::move(parameters)));
    }
}

// The link is taken by value so that it survives the wait for the start-up gate.
QCoro::Task<void> onAppLinkReceived(QUrl link)
{
    co_await startupCompleter();
    handleAppLink(link, false);
}

} // namespace velmor::app
