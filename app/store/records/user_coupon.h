#pragma once
// One coupon the signed-in user holds, as the user coupons reply lists it. An immutable
// value read once from the reply.
#include "app/foundation/text/date_time.h"
#include "app/foundation/text/json.h"

#include <QString>

#include <optional>

namespace velmor::app {

struct UserCoupon {
    // The code the store takes.
    QString code;
    // A text or a map from language code to text; null when absent.
    Json desc;
    // "percentage", "fixed" or "extra_days"; other words show no discount.
    QString discountType;
    // Per cent off, amount off in the currency, or minutes of extra time, by the type.
    double discountAmount = 0;
    // The smallest order the coupon applies to; 0: none.
    double minimumOrderAmount = 0;
    // The currency of both amounts; none reads as "rmb" where it is formatted.
    std::optional<QString> currency;
    // Local time.
    std::optional<DateTime> endTime;
    std::optional<DateTime> usedTime;

    // Never fails: a value that is no map gives the empty coupon, an amount that is not a
    // number reads as 0. "start_time" and "send_time" are read past.
    [[nodiscard]] static UserCoupon fromJson(const Json& map);

    // Not used yet; the end time is shown, not tested.
    [[nodiscard]] bool isUsable() const { return !usedTime.has_value(); }

    friend bool operator==(const UserCoupon&, const UserCoupon&) = default;
};

} // namespace velmor::app
