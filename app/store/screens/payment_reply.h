#pragma once
// The one handling of a payment reply: the link opened in the browser (or drawn as a QR
// code), then the payment pending page on top of the current page, or in its place for an
// upgrade.
#include "app/foundation/text/json.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/open_url.h"
#include "app/shell/router/route_value.h"

#include <QCoroTask>

#include <QString>

#include <optional>

namespace velmor::app {

// What a reply asks for; none when it has no "payurl".
struct PaymentReplyPlan {
    QString url;
    bool qrcode = false;
    // Whether the link goes to the browser: not for a QR code, not for a USDT order (its
    // "payurl" is the wallet address the pending page shows), not for an empty link (a free
    // order has nothing to pay).
    bool opensLink = false;
    // The link's origin as analytics reports it.
    QString origin;
    // The extra map of the route "paymentPending".
    RouteMap extra;
    bool replaceCurrent = false;
};

// The scheme, "://", the host and the port suffix of a link with a scheme and a host; the
// first 20 characters of anything else.
[[nodiscard]] QString paymentLinkOrigin(const QString& url);

[[nodiscard]] std::optional<PaymentReplyPlan> planPaymentReply(Json reply, const QString& method,
                                                                const std::optional<QString>& fromOid);

// Opens a pay link in the browser and reports it under the options' event; when no browser
// takes it or the opening fails, the shared message dialog shows the link with a button that
// copies it. True when the link was opened.
QCoro::Task<bool> openPaymentLink(QString url, OpenUrlOptions options = {});

// Logs "payment_link" for a QR code or opens the link ("launch_url_payment_link",
// openPaymentLink) when the plan says so, then opens "paymentPending". Does nothing for a
// reply without "payurl".
void openPaymentFromReply(const NavigationContext& context, const Json& reply, const QString& method,
                          const std::optional<QString>& fromOid = std::nullopt);

// The pay link of an upgrade already being paid, opened as a reply's link is
// ("launch_url_payment_link" with the link's origin); not awaited.
void openPendingPayLink(QString link);

// Opens "paymentStatus" at `context` with `extra`, in place of the page there when
// `replaceCurrent`.
void openPaymentStatus(const std::optional<NavigationContext>& context, RouteMap extra, bool replaceCurrent = false);

} // namespace velmor::app
