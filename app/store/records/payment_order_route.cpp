// The payment page's order as the route table hands it over.
#include "app/foundation/time/clock.h"
#include "app/shell/router/route_table.h"
#include "app/store/records/payment_order.h"

namespace velmor::app {

namespace {

std::optional<Access> accessOf(const std::optional<RouteObject>& object)
{
    const Access* access = object ? object->as<Access>() : nullptr;
    return access ? std::optional<Access>(*access) : std::nullopt;
}

} // namespace

PaymentOrder PaymentOrder::fromRoute(const PaymentPendingRouteArgs& args)
{
    Orders orders{args.fromOid, accessOf(args.currentOrder), accessOf(args.upgradeOrder)};
    return build(RouteValue(args.payment).toPlainJson(), args.qrcode, std::move(orders), clock().nowMs());
}

} // namespace velmor::app
