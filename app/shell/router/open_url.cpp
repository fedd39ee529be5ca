/*
 * Opens links through the launcher plugin and falls back to route names. openUrl fills the
 * placeholders once and then has canOpenUrl and openUrlLogged treat the result as raw, so it is
 * not filled a second time. If the test fails, the text goes to openRoute with link opening turned
 * off. The two inner coroutines turn any exception into false.
 */
#include "app/shell/router/open_url.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/services/service_environment.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/text/uri_encoding.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/shell_seams.h"
#include "velmor/engine/plugin_registry.h"
#include "velmor/engine/plugins/url_launcher.h"

#include <QUrl>

namespace velmor::app {

namespace {

// A link counts as a URI when it parses strictly; the launcher then decides the rest.
std::optional<QUrl> parseLink(const QString& link)
{
    if (link.isEmpty())
        return std::nullopt;
    QUrl url(link, QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace

engine::plugins::UrlLauncher* urlLauncher()
{
    // The registry itself may be null, so both it and the plugin are optional; callers test for
    // null.
    auto* plugins = serviceEnvironment().plugins;
    return plugins ? plugins->plugin<engine::plugins::UrlLauncher>() : nullptr;
}

QString fillLinkPlaceholders(const QString& link, LinkOrigin origin)
{
    PlaceholderValues args;
    // For an outside link "token" is supplied as an empty text; a link of the app's own passes no
    // values.
    if (origin == LinkOrigin::Outside)
        args.insert(QStringLiteral("token"), QString());
    return shellSeams().fillPlaceholders(link, args);
}

QString reportedLink(const QString& link)
{
    const QUrl url(link);
    // Assembled from chosen parts instead of cutting the text, so user information in the link is
    // left out as well.
    return url.scheme() + QStringLiteral("://") + url.host() + portSuffix(url) + url.path();
}

QCoro::Task<bool> canOpenUrl(QString link, bool raw, LinkOrigin origin)
{
    try {
        if (!raw)
            link = fillLinkPlaceholders(link, origin);
        const auto url = parseLink(link);
        auto* launcher = urlLauncher();
        if (!url || !launcher)
            co_return false;
        auto asking = launcher->canLaunch(url->toString(QUrl::FullyEncoded));
        const bool answer = co_await std::move(asking);
        co_return answer;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> openUrlLogged(QString link, OpenUrlOptions options)
{
    try {
        if (!options.raw)
            link = fillLinkPlaceholders(link, options.origin);
        if (link.isEmpty())
            co_return false;
        const auto url = parseLink(link);
        auto* launcher = urlLauncher();
        if (!url || !launcher)
            co_return false;
        // The launch is requested before the event is put together, and its answer is collected
        // only at the end.
        auto opening = launcher->launch(url->toString(QUrl::FullyEncoded));
        // Reported at once, without waiting for the opening.
        const QString event = options.type.value_or(QStringLiteral("launch_url"));
        if (!event.isEmpty()) {
            if (const auto analytics = serviceLocator().get<AnalyticsService>()) {
                Json parameters = Json::object();
                // Written before the caller's parameters are copied in, which is what lets an
                // entry "url" among them win.
                parameters["url"] = toUtf8String(reportedLink(link));
                if (options.params.is_object()) {
                    for (const auto& [key, value] : options.params.items())
                        parameters[key] = value;
                }
                spawn(analytics->logEvent(event, std::move(parameters)));
            }
        }
        const bool answer = co_await std::move(opening);
        co_return answer;
    } catch (...) {
        // Covers the reporting too: an exception while the event is built gives false even though
        // the launch was already requested.
        co_return false;
    }
}

QCoro::Task<bool> openUrl(QString link, OpenUrlOptions options)
{
    if (!options.raw)
        link = fillLinkPlaceholders(link, options.origin);
    // No origin is passed, because with raw set it would not be used.
    auto testing = canOpenUrl(link, true);
    if (co_await std::move(testing)) {
        OpenUrlOptions logged = options;
        logged.raw = true;
        auto opening = openUrlLogged(link, std::move(logged));
        // The launcher's answer is discarded; reaching this point already counts as opened, so the
        // result is true even if the launch reports false.
        co_await std::move(opening);
        co_return true;
    }
    if (link.isEmpty())
        co_return false;
    QString name = link;
    // Exactly one mark is removed: "#faq" becomes "faq", but "##faq" becomes "#faq".
    if (name.startsWith(u'#'))
        name.remove(0, 1);
    std::optional<NavigationContext> context = options.context;
    if (!context)
        context = rootNavigatorKey().currentContext();
    OpenRouteOptions route;
    route.openAsLink = false;
    // Carried along so that an outside link ending up as "logout" still asks first and its
    // arguments are treated as a link's.
    route.origin = options.origin;
    openRoute(name, context, std::move(route));
    co_return false;
}

} // namespace velmor::app
