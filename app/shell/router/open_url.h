#pragma once
// Opening links: in the desktop's handler for them through the URL-launcher plugin, with
// an analytics event per opened link; a text that no handler takes is tried as an in-app
// route name (a leading "#" is dropped).
#include "app/foundation/text/json.h"
#include "app/shell/router/link_origin.h"
#include "app/shell/router/navigator.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace velmor::engine::plugins {
class UrlLauncher;
}

namespace velmor::app {

struct OpenUrlOptions {
    // Use the link as it is; otherwise its placeholders are filled first.
    bool raw = false;
    // Further event parameters; an entry "url" replaces the reported link.
    Json params = Json::object();
    // The event name; none means "launch_url", the empty text means no event.
    std::optional<QString> type{};
    // For the route-name fallback; none means the root navigator's context.
    std::optional<NavigationContext> context{};
    LinkOrigin origin = LinkOrigin::App;
};

// True when the link could be opened and its opening was started; false when it was handed
// to navigation by route name or dropped.
QCoro::Task<bool> openUrl(QString link, OpenUrlOptions options = {});
// Opens and reports without the can-open test and without the fallback: the launcher's
// answer, false on any failure. `context` of the options is not used.
QCoro::Task<bool> openUrlLogged(QString link, OpenUrlOptions options = {});
// Whether the launcher can open the link; false for the empty text, a link that is no
// well-formed URI, and on any failure.
QCoro::Task<bool> canOpenUrl(QString link, bool raw = false, LinkOrigin origin = LinkOrigin::App);

// The launcher the three use: the platform's, found through the plugin registry of the
// service environment; null when there is none.
[[nodiscard]] engine::plugins::UrlLauncher* urlLauncher();

// The link with its placeholders filled; links from outside never get the token.
[[nodiscard]] QString fillLinkPlaceholders(const QString& link, LinkOrigin origin);

// What the launch event reports of a link: scheme, "://", host, the port unless it is
// 0, 80 or 443, and the path; never the query or the fragment.
[[nodiscard]] QString reportedLink(const QString& link);

} // namespace velmor::app
