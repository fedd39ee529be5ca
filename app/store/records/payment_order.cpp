/*
 * Merges a payment map with the route's orders into one pending payment and fixes its expiry as an
 * absolute time. The current time is passed in, so the result depends on the arguments alone.
 */
#include "app/store/records/payment_order.h"

#include "app/foundation/text/number_parse.h"
#include "app/store/records/record_fields.h"

#include <limits>

namespace velmor::app {

namespace fields = store_fields;

PaymentOrder PaymentOrder::build(const Json& payment, bool qrcode, Orders orders, qint64 nowMs)
{
    PaymentOrder order;
    order.payurl = fields::text(payment, "payurl");
    order.oid = fields::text(payment, "oid");
    // Must run before upgradeOrder is moved from below.
    if (!order.oid && orders.upgradeOrder)
        order.oid = orders.upgradeOrder->oid;
    order.method = fields::text(payment, "method");
    if (order.method)
        order.method = order.method->toLower();
    order.amount = parseInteger(fields::text(payment, "amount").value_or(QStringLiteral("0"))).value_or(0);
    if (const auto expire = fields::text(payment, "expire"))
        order.expire = parseInteger(*expire);
    // Far-off expiries saturate rather than wrap.
    const qint64 minutes = order.expire.value_or(kDefaultExpireMinutes);
    // An expiry of 10 minutes at nowMs 1,000 gives 601,000. If the product overflows, the addition
    // is skipped, and the sign of minutes picks the limit. Zero or negative minutes are kept and
    // give a time that is not after nowMs.
    qint64 expiresAt = 0;
    if (__builtin_mul_overflow(minutes, qint64{60'000}, &expiresAt) || __builtin_add_overflow(expiresAt, nowMs, &expiresAt))
        expiresAt = minutes < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    order.expiresAt = expiresAt;
    order.showQrCode = qrcode && order.payurl && !order.payurl->isEmpty();
    order.fromOid = std::move(orders.fromOid);
    order.currentOrder = std::move(orders.currentOrder);
    order.upgradeOrder = std::move(orders.upgradeOrder);
    return order;
}

} // namespace velmor::app
