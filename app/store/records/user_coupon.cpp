/*
 * Reads a coupon from one entry of the service's reply, replacing missing texts and amounts with
 * empty or zero values.
 */
#include "app/store/records/user_coupon.h"

#include "app/store/records/record_fields.h"

namespace velmor::app {

namespace fields = store_fields;

UserCoupon UserCoupon::fromJson(const Json& map)
{
    UserCoupon coupon;
    coupon.code = fields::text(map, "code").value_or(QString());
    coupon.desc = fields::name(map, "desc");
    coupon.discountType = fields::text(map, "discount_type").value_or(QString());
    coupon.discountAmount = fields::real(map, "discount_amount").value_or(0.0);
    coupon.minimumOrderAmount = fields::real(map, "minimum_order_amount").value_or(0.0);
    // Currency and both dates stay optional, because their absence has a meaning of its own: an
    // unset used time is what makes the coupon usable.
    coupon.currency = fields::text(map, "currency");
    coupon.endTime = fields::date(map, "end_time");
    coupon.usedTime = fields::date(map, "used_time");
    return coupon;
}

} // namespace velmor::app
