#pragma once
// The pending payment the payment page shows: a payment map of the service (or the route's
// own values) and the orders the route hands along.
#include "app/foundation/text/json.h"
#include "app/store/records/access.h"

#include <QString>

#include <optional>

namespace velmor::app {

struct PaymentPendingRouteArgs;

struct PaymentOrder {
    // Without an expiry of its own a payment runs out after this many minutes.
    static constexpr qint64 kDefaultExpireMinutes = 5;

    std::optional<QString> payurl;
    // The payment's order id, else the upgraded order's.
    std::optional<QString> oid;
    // Lower-cased.
    std::optional<QString> method;
    // In the method's own unit (hundredths of CNY; millionths for "usdt").
    qint64 amount = 0;
    // Minutes until the payment expires, as sent.
    std::optional<qint64> expire;
    // Milliseconds since the epoch.
    qint64 expiresAt = 0;
    // The route asked for the QR code and there is a link to draw.
    bool showQrCode = false;
    // The order being upgraded.
    std::optional<QString> fromOid;
    std::optional<Access> currentOrder;
    std::optional<Access> upgradeOrder;

    struct Orders {
        std::optional<QString> fromOid;
        std::optional<Access> currentOrder;
        std::optional<Access> upgradeOrder;
    };

    // Built at `nowMs` from a payment map, the route's QR-code flag and its orders.
    [[nodiscard]] static PaymentOrder build(const Json& payment, bool qrcode, Orders orders, qint64 nowMs);
    // Built now from the route's arguments; an order argument of another kind is none.
    [[nodiscard]] static PaymentOrder fromRoute(const PaymentPendingRouteArgs& args);
};

} // namespace velmor::app
