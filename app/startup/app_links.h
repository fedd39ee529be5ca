#pragma once
// Application links: a link names a page of the app by its path (after an optional
// "open", "launch" or "launchapp"), may carry a fallback link for app versions outside a
// range, and may ask for further routes or contact actions to be opened on top ("push").
// The link that started the app waits for the start-up sequence; later ones wait for the
// start-up gate and are then handled at once.
//
// Links come from outside the app, and whoever wrote one is trusted with nothing. What the app
// checks itself, cold start and running client alike:
// - a link's arguments reach a route only as the location's query (the start link's extra is
//   the start-up gate's pass alone; a push value's parameters become its route's query), and
//   the route table takes the in-app-only arguments (`kInAppOnlyRouteArguments`: a password
//   shown as restored, the page a sign-in goes back to, the payment the payment page shows)
//   out of every query, so no link can fill in a password, a way back or an address to pay to;
// - the session token is never filled into a link's placeholders;
// - a logout a link asks for is confirmed first (an account deletion always is);
// - the browser page loads only http, https and about addresses (the route's own check).
#include "app/foundation/text/json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace velmor::app {

// The link that started the app: "/" until the platform gives its initial link.
[[nodiscard]] QUrl pendingAppLink();
void setPendingAppLink(QUrl link);
void resetPendingAppLinkForTesting();

// A link's query as the link handler reads it: "+" is a blank, then percent-decoding.
struct LinkQuery {
    // Every key and value in order, repeated keys included.
    std::vector<std::pair<QString, QString>> pairs;

    [[nodiscard]] static LinkQuery of(const QUrl& link);
    // The last value of `key`; none when absent.
    [[nodiscard]] std::optional<QString> value(const QString& key) const;
    [[nodiscard]] QStringList values(const QString& key) const;
};

// The location the link's path names, without the dropped prefix ("/" for none).
[[nodiscard]] QString appLinkTargetPath(const QUrl& link);

// The contact actions whose push value stands for a contact link of the menus.
[[nodiscard]] bool isContactAction(const QString& value);

inline constexpr std::chrono::milliseconds kSamePageRenavigateDelay{50};

// Turns a link into navigation on the root navigator; drops it when there is none.
void handleAppLink(const QUrl& link, bool startLink = false);
// A link from the platform's stream: handled once the start-up gate has opened.
QCoro::Task<void> onAppLinkReceived(QUrl link);

} // namespace velmor::app
