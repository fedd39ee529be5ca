/*
 * Checks how access and payment order records are read from server maps, and how an access is
 * written back. Both groups run on a virtual clock put in the place of the app's clock, because
 * the seconds left and the expiry are worked out from the current time while a record is built.
 * Many checks go through tables: each row gives a map, the map is read into a record, and the
 * derived fields are compared. An access also goes the whole way round, from map to record to map,
 * to show that no instant shifts. Payment orders are built from a payment map or from route
 * arguments that can carry accesses along.
 */
#include "app/foundation/text/iso8601.h"
#include "app/shell/router/route_table.h"
#include "app/store/records/access.h"
#include "app/store/records/payment_order.h"
#include "tests/support/virtual_clock.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

class StoreAccess : public ::testing::Test {
protected:
    // 2024-01-01T00:00:00Z.
    VirtualClock m_clock;
    // Takes m_clock, so it must stay declared after it: members are built top down and destroyed
    // in reverse, which ends the override while the clock still exists.
    ScopedClockOverride m_override{m_clock};

    // Counts from a fixed instant, not from m_clock, so the result matches the clock only while
    // that stands at its start. 90'000 gives the text of 2024-01-01T00:01:30Z.
    [[nodiscard]] static std::string utcIn(qint64 milliseconds)
    {
        const auto instant = DateTime::fromMillisecondsSinceEpoch(
            QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() + milliseconds, true);
        return toUtf8String(utcIsoText(*instant));
    }
};

TEST_F(StoreAccess, ReadsAnAccessMap)
{
    // Mixed shapes that the reader has to level: a number as id, digits as text, JSON inside text
    // and a state in upper case.
    const Json map = {{"app", "brello"},
                      {"oid", 9001},
                      {"pid", "p1"},
                      {"name", R"({"en": "Gold"})"},
                      {"type", "vip"},
                      {"state", "ENABLE"},
                      {"payno", "N1"},
                      {"paytime", "2023-12-31T10:00:00Z"},
                      {"payamount", R"({"rmb": "1990", "usd": 299})"},
                      {"time", "43200"},
                      {"end", utcIn(90'000)},
                      {"flow", 5.5},
                      {"link", "3"}};
    const Access access = Access::fromJson(map);
    EXPECT_EQ(access.app, QStringLiteral("brello"));
    EXPECT_EQ(access.oid, QStringLiteral("9001"));
    EXPECT_EQ(access.displayName(), QStringLiteral("Gold"));
    EXPECT_EQ(access.state, QStringLiteral("enable"));
    ASSERT_TRUE(access.paytime);
    EXPECT_FALSE(access.paytime->isUtc()) << "held in local time";
    EXPECT_EQ(*access.paytime, *parseServerTime(QStringView(u"2023-12-31T10:00:00Z")));
    EXPECT_EQ(access.payamount, (Json{{"rmb", "1990"}, {"usd", 299}}));
    // No entry of this map: it is taken out of the payamount text, where it stands as "1990".
    EXPECT_EQ(access.rmb, 1990);
    EXPECT_EQ(access.time, 43200);
    EXPECT_EQ(access.secondsLeft, 90);
    // A real number loses its fraction: 5.5 gives 5.
    EXPECT_EQ(access.flow, 5);
    EXPECT_EQ(access.link, 3);
}

// The time left is cut to whole seconds and stops at 0: 1500 ms gives 1, 999 ms gives 0, and an
// end one minute ago gives 0 instead of -60.
TEST_F(StoreAccess, SecondsLeftAreWholeAndNoneBelowOneSecond)
{
    struct Case {
        const char* what;
        std::optional<qint64> endInMs;
        qint64 seconds;
    };
    const Case cases[] = {
        {"half a second ahead", 500, 0},
        {"just under a second", 999, 0},
        {"one second", 1000, 1},
        {"a second and a half", 1500, 1},
        {"in the past", -60'000, 0},
        {"no end", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        Json map = Json::object();
        if (c.endInMs)
            map["end"] = utcIn(*c.endInMs);
        EXPECT_EQ(Access::fromJson(map).secondsLeft, c.seconds) << c.what;
    }
}

// Only JSON text that holds an object counts as a payamount; the same object given directly is
// refused. A refused value leaves the field unset and rmb at 0, while oid, time and state are
// still read.
TEST_F(StoreAccess, PayamountIsReadInAStepOfItsOwn)
{
    struct Case {
        const char* what;
        // Unset leaves the key out of the map, which is not the same as a JSON null: the first
        // reads as an empty map, the second as no payamount.
        std::optional<Json> payamount;
        std::optional<Json> held;
        qint64 rmb;
    };
    const Case cases[] = {
        {"absent reads as an empty map", std::nullopt, Json::object(), 0},
        {"object text", Json(R"({"rmb": 500})"), Json{{"rmb", 500}}, 500},
        {"no JSON", Json("{rmb"), std::nullopt, 0},
        {"JSON that is no object", Json("[500]"), std::nullopt, 0},
        {"a nested object", Json{{"rmb", 500}}, std::nullopt, 0},
        {"null", Json(nullptr), std::nullopt, 0},
    };
    for (const auto& c : cases) {
        Json map = {{"oid", "o1"}, {"time", 60}, {"state", "paying"}};
        if (c.payamount)
            map["payamount"] = *c.payamount;
        const Access access = Access::fromJson(map);
        EXPECT_EQ(access.payamount, c.held) << c.what;
        EXPECT_EQ(access.rmb, c.rmb) << c.what;
        EXPECT_EQ(access.oid, QStringLiteral("o1")) << c.what;
        EXPECT_EQ(access.time, 60) << c.what;
        EXPECT_EQ(access.state, QStringLiteral("paying")) << c.what;
    }
}

TEST_F(StoreAccess, WritesItsFourteenEntriesAndReadsThemBackToTheSameInstants)
{
    // paytime names no zone and is taken as UTC. end is midnight at +08:00, which is 16:00 UTC on
    // the day before.
    const Json map = {{"oid", "o1"},
                      {"name", "Plain"},
                      {"paytime", "2023-06-01 08:30:00.123456"},
                      {"payamount", R"({"rmb": 1990.0})"},
                      {"end", "2024-02-01T00:00:00+08:00"}};
    const Access access = Access::fromJson(map);
    const Json written = access.toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items())
        keys.push_back(key);
    // The order counts too, as the lists are compared entry by entry. secondsLeft is not written;
    // it is worked out again from end at the next reading.
    EXPECT_EQ(keys, (std::vector<std::string>{"app", "oid", "pid", "name", "type", "state", "payno", "paytime",
                                              "payamount", "rmb", "time", "end", "flow", "link"}));
    EXPECT_EQ(written["paytime"], "2023-06-01T08:30:00.123456Z");
    EXPECT_EQ(written["end"], "2024-01-31T16:00:00.000Z");
    // Goes out as text again, the form fromJson accepts; a nested object would be refused on the
    // way back.
    EXPECT_EQ(written["payamount"], R"({"rmb":1990.0})");
    EXPECT_TRUE(written["app"].is_null());

    const Access back = Access::fromJson(written);
    EXPECT_EQ(back.paytime, access.paytime);
    EXPECT_EQ(back.end, access.end);
    EXPECT_EQ(back.payamount, access.payamount);
    EXPECT_EQ(back.rmb, 1990);
    // Holds as long as the virtual time does not move between the two readings.
    EXPECT_EQ(back.secondsLeft, access.secondsLeft);
    EXPECT_EQ(back.toJson(), written);

    // Absent payamount and dates stay absent.
    const Access bare = Access::fromJson(Json{{"payamount", "x"}});
    // Written as null and not dropped: without the key the next reading would give an empty map,
    // and the round trip below would no longer match.
    EXPECT_TRUE(bare.toJson()["payamount"].is_null());
    EXPECT_EQ(Access::fromJson(bare.toJson()).toJson(), bare.toJson());
    EXPECT_TRUE(bare.toJson()["end"].is_null());
}

TEST_F(StoreAccess, TextFormIsOrderAndTheMap)
{
    const Access access = Access::fromJson({{"oid", "o1"}, {"time", 5}});
    // Only the start is compared; unset fields appear as null, in the order of toJson.
    EXPECT_TRUE(access.toString().startsWith(QStringLiteral("Order {app: null, oid: o1, pid: null")))
        << access.toString().toStdString();
}

// Takes over the fixture for its clock: fromRoute is given no time, so its expiry follows the
// overridden clock.
class StorePaymentOrder : public StoreAccess {};

TEST_F(StorePaymentOrder, ExpiresAfterTheGivenMinutesOrFive)
{
    // Handed to build as the starting point, so the sum can be checked exactly: 15 minutes give
    // now + 900'000 ms.
    const qint64 now = m_clock.nowMs();
    struct Case {
        const char* what;
        Json expire;
        // Holds only what reads as a whole number. "1.5" is not cut to 1 but counts as unreadable;
        // the field then stays unset and five minutes apply.
        std::optional<qint64> held;
        qint64 minutes;
    };
    const Case cases[] = {
        {"absent", Json(), std::nullopt, 5},
        {"fifteen as text", Json("15"), 15, 15},
        {"a number", Json(30), 30, 30},
        {"unreadable", Json("soon"), std::nullopt, 5},
        {"a real", Json("1.5"), std::nullopt, 5},
    };
    for (const auto& c : cases) {
        Json payment = {{"oid", "o1"}};
        if (!c.expire.is_null())
            payment["expire"] = c.expire;
        const PaymentOrder order = PaymentOrder::build(payment, false, {}, now);
        EXPECT_EQ(order.expire, c.held) << c.what;
        EXPECT_EQ(order.expiresAt, now + c.minutes * 60'000) << c.what;
    }
}

TEST_F(StorePaymentOrder, ShowsTheQrCodeOnlyWithALink)
{
    struct Case {
        bool qrcode;
        const char* payurl;
        bool shown;
    };
    // Both are needed, the flag and a link that is not empty. A null payurl leaves the key out of
    // the payment.
    const Case cases[] = {{true, "", false}, {true, nullptr, false}, {true, "https://pay.example/1", true},
                          {false, "https://pay.example/1", false}};
    for (const auto& c : cases) {
        Json payment = Json::object();
        if (c.payurl)
            payment["payurl"] = c.payurl;
        EXPECT_EQ(PaymentOrder::build(payment, c.qrcode, {}, 0).showQrCode, c.shown) << c.qrcode << c.payurl;
    }
}

TEST_F(StorePaymentOrder, IsBuiltFromTheRouteArguments)
{
    const Access upgrade = Access::fromJson({{"oid", "up-1"}});
    // The payment brings no oid at first, which is what lets the upgraded order's id take its
    // place.
    PaymentPendingRouteArgs args;
    args.payment = RouteMap{{QStringLiteral("method"), QStringLiteral("USDT")},
                            {QStringLiteral("amount"), QStringLiteral("2500000")},
                            {QStringLiteral("payurl"), QStringLiteral("https://pay.example/u")}};
    args.qrcode = true;
    args.fromOid = QStringLiteral("old-1");
    args.upgradeOrder = RouteObject::make(upgrade);
    // An object of another kind is no order.
    args.currentOrder = RouteObject::make(QStringLiteral("not an access"));

    const PaymentOrder order = PaymentOrder::fromRoute(args);
    EXPECT_EQ(order.method, QStringLiteral("usdt"));
    EXPECT_EQ(order.amount, 2500000);
    EXPECT_EQ(order.oid, QStringLiteral("up-1")) << "the upgraded order's id stands in";
    EXPECT_TRUE(order.showQrCode);
    EXPECT_EQ(order.fromOid, QStringLiteral("old-1"));
    EXPECT_FALSE(order.currentOrder);
    ASSERT_TRUE(order.upgradeOrder);
    EXPECT_EQ(order.upgradeOrder->oid, QStringLiteral("up-1"));
    EXPECT_EQ(order.expiresAt, m_clock.nowMs() + 5 * 60'000);

    // An oid in the payment goes before the upgraded order's. The amount "12.5" is no whole number
    // and gives 0, not 12.
    args.payment.insertOrAssign(QStringLiteral("oid"), QStringLiteral("own"));
    args.payment.insertOrAssign(QStringLiteral("amount"), QStringLiteral("12.5"));
    const PaymentOrder own = PaymentOrder::fromRoute(args);
    EXPECT_EQ(own.oid, QStringLiteral("own"));
    EXPECT_EQ(own.amount, 0);
}

} // namespace
} // namespace velmor::app::testing
