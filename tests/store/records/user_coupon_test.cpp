/*
 * Checks how a coupon is read from a service map. One table feeds amounts, code and type in the
 * loose forms a map may hold; the other test covers the description, currency and dates and what
 * isUsable() answers with and without a used time. Values flow one way, from Json through
 * UserCoupon::fromJson to typed fields.
 */
#include "app/foundation/text/iso8601.h"
#include "app/store/records/user_coupon.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

TEST(UserCouponRecord, ReadsAmountsAsDecimalsAndAnythingElseAsZero)
{
    const struct {
        const char* what;
        Json map;
        const char* code;
        const char* type;
        double discount;
        double minimum;
    } cases[] = {
        {"numbers", {{"code", "C1"}, {"discount_type", "percentage"}, {"discount_amount", 12.9},
                     {"minimum_order_amount", 30}}, "C1", "percentage", 12.9, 30},
        {"decimal texts", {{"code", "C2"}, {"discount_type", "fixed"}, {"discount_amount", "5.5"},
                           {"minimum_order_amount", "0.01"}}, "C2", "fixed", 5.5, 0.01},
        {"texts that are no numbers", {{"code", "C3"}, {"discount_amount", "five"},
                                       {"minimum_order_amount", "1,000"}}, "C3", "", 0, 0},
        {"null and absent", {{"code", nullptr}, {"discount_amount", nullptr}}, "", "", 0, 0},
        {"a number as code", {{"code", 4711}, {"discount_type", "extra_days"}, {"discount_amount", 2160}}, "4711",
         "extra_days", 2160, 0},
        {"no map", Json::array({1}), "", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const UserCoupon coupon = UserCoupon::fromJson(c.map);
        EXPECT_EQ(coupon.code, QString::fromLatin1(c.code));
        EXPECT_EQ(coupon.discountType, QString::fromLatin1(c.type));
        // Amounts keep their fraction: 12.9 stays 12.9 and the text "5.5" is 5.5. The separator in
        // "1,000" makes the whole text no number, so it reads as 0 and not as 1.
        EXPECT_DOUBLE_EQ(coupon.discountAmount, c.discount);
        EXPECT_DOUBLE_EQ(coupon.minimumOrderAmount, c.minimum);
    }
}

TEST(UserCouponRecord, ReadsTheDescriptionDatesAndCurrency)
{
    const UserCoupon coupon = UserCoupon::fromJson({{"code", "C"},
                                                    {"desc", R"({"en": "Spring", "cn": "春"})"},
                                                    {"currency", "usd"},
                                                    {"start_time", "2026-01-01 00:00:00"},
                                                    {"send_time", "2026-01-01 00:00:00"},
                                                    {"end_time", "2026-04-30 23:59:59"},
                                                    {"used_time", "2026-03-02 08:00:00"}});
    // A text holding an object becomes a map, while "Welcome" further down stays a text.
    EXPECT_EQ(coupon.desc, (Json{{"en", "Spring"}, {"cn", "春"}}));
    EXPECT_EQ(coupon.currency, QStringLiteral("usd"));
    EXPECT_EQ(coupon.endTime, parseServerTime(QStringView(u"2026-04-30 23:59:59")));
    EXPECT_EQ(coupon.usedTime, parseServerTime(QStringView(u"2026-03-02 08:00:00")));
    // Guards the two comparisons above: had the parser refused both texts, nullopt would equal
    // nullopt and they would pass without a time.
    EXPECT_TRUE(coupon.endTime.has_value());
    EXPECT_FALSE(coupon.isUsable());

    const UserCoupon plain = UserCoupon::fromJson({{"desc", "Welcome"}, {"end_time", "not a date"}});
    EXPECT_EQ(plain.desc, Json("Welcome"));
    EXPECT_FALSE(plain.currency.has_value());
    EXPECT_FALSE(plain.endTime.has_value());
    // An end date that cannot be read counts as no end and does not block the coupon.
    EXPECT_TRUE(plain.isUsable());
    EXPECT_TRUE(UserCoupon::fromJson(Json::object()).desc.is_null());
}

} // namespace
} // namespace velmor::app::testing
