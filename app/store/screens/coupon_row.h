#pragma once
// The texts of one row of the coupon centre's coupons tab, built from a `UserCoupon`: the
// discount in its box, the code, the description, the minimum order, the date line and the
// action at the end.
#include "app/store/records/user_coupon.h"
#include "app/store/screens/my_plans_page_state.h"

#include <QLocale>
#include <QString>
#include <QVariantMap>

namespace velmor::app {

// (100 - percentOff) / 10 with at most one fraction digit and no trailing zero, in the
// locale's decimal form: 15 gives "8.5", 20 gives "8", 100 gives "0".
[[nodiscard]] QString remainingPriceText(qint64 percentOff, const QLocale& locale = QLocale());

// The discount text of the coupon's type ("percentage", "fixed", "extra_days"); the empty
// text for any other type, and for an amount whose whole number leaves the 64-bit range.
[[nodiscard]] QString couponDiscountLabel(const UserCoupon& coupon, const TranslateFirst& translate,
                                          const QLocale& locale = QLocale());

struct CouponRowTexts {
    QString discount;
    // The discount split at its first line break: a one-line text is all head.
    QString discountHead;
    QString discountTail;
    // The discount has a line break: its head is shown large, the rest small below it.
    bool multiLine = false;
    QString code;
    QString description;
    // Empty without a minimum order (or with one past the 64-bit range).
    QString minimumSpend;
    // The used date of a used coupon, else the end date; empty without either.
    QString dateLine;
    // The "use" button of a usable coupon, the grey "used" label of a used one.
    QString actionLabel;
    bool usable = true;
};

[[nodiscard]] CouponRowTexts couponRow(const UserCoupon& coupon, const TranslateFirst& translate,
                                       const QLocale& locale = QLocale());
// The row for the view.
[[nodiscard]] QVariantMap couponRowMap(const CouponRowTexts& row);

} // namespace velmor::app
