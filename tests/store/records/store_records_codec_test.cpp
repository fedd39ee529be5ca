// The store's kinds are registered in this program's process-wide codec registry.
#include "app/shell/router/route_extra_codec.h"
#include "app/store/records/access.h"
#include "app/store/records/store_credit.h"
#include "app/store/records/store_records_install.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

// Installs the record kinds before each test, because encoding and decoding find them in the
// registry. It runs once per test, so the installer has to accept being called again in the same
// process.
class StoreRecordsCodec : public ::testing::Test {
protected:
    StoreRecordsCodec() { installStoreRecords(); }
};

TEST_F(StoreRecordsCodec, AnAccessTravelsAsItsTaggedMap)
{
    const Access access = Access::fromJson({{"oid", "o-7"},
                                            {"state", "enable"},
                                            {"payamount", R"({"rmb": 990})"},
                                            {"end", "2030-01-01T00:00:00.000001Z"}});
    const RouteValue extra(RouteMap{{QStringLiteral("currentOrder"), RouteValue::object(access)}});
    const RouteValue encoded = encodeRouteExtra(extra);
    const Json plain = encoded.toPlainJson();
    EXPECT_EQ(plain["currentOrder"]["__type"], "Access");
    EXPECT_EQ(plain["currentOrder"].begin().key(), "__type");
    EXPECT_EQ(plain["currentOrder"]["oid"], "o-7");
    // payamount stays a text holding JSON instead of becoming a nested map. The blank after the
    // colon is gone, so the text is written anew and not passed through.
    EXPECT_EQ(plain["currentOrder"]["payamount"], R"({"rmb":990})");

    // Decoding starts from the plain Json, not from the encoded value, which shows that the object
    // can be rebuilt from plain data alone.
    const RouteValue decoded = decodeRouteExtra(RouteValue::fromJson(plain));
    const Access* back = decoded.find(QStringLiteral("currentOrder"))->objectAs<Access>();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->toJson(), access.toJson());
    // The end must keep its single microsecond, and rmb is the 990 taken out of the payamount
    // text.
    EXPECT_EQ(back->end, access.end);
    EXPECT_EQ(back->rmb, 990);

    // The text form begins with "Order" while the tag is "Access". The two names are independent
    // and must not be aligned. An app that was not sent prints as null.
    EXPECT_TRUE(routeTextForm(RouteValue::object(access)).startsWith(QStringLiteral("Order {app: null, oid: o-7")));
}

TEST_F(StoreRecordsCodec, AStoreCreditTravelsAsItsTaggedMapAndComparesByValue)
{
    const StoreCredit credit = StoreCredit::fromJson({{"number", 88},
                                                      {"plan_name", R"({"en": "Gold"})"},
                                                      {"state", "enable"},
                                                      {"time", "2024-03-01 12:00:00"}});
    const RouteValue encoded = encodeRouteExtra(RouteValue::object(credit));
    const Json plain = encoded.toPlainJson();
    EXPECT_EQ(plain["__type"], "StoreCredit");
    EXPECT_EQ(plain["number"], "88");
    EXPECT_EQ(plain["time"], "2024-03-01T12:00:00.000Z");
    EXPECT_FALSE(plain.contains("sender_name"));

    const RouteValue decoded = decodeRouteExtra(RouteValue::fromJson(plain));
    // Stops the test here, before a null pointer would be dereferenced below.
    ASSERT_NE(decoded.objectAs<StoreCredit>(), nullptr);
    EXPECT_EQ(*decoded.objectAs<StoreCredit>(), credit);
    EXPECT_EQ(decoded, RouteValue::object(credit)) << "objects of the kind compare by their fields";
    EXPECT_NE(decoded, RouteValue::object(credit.withPosterTexts(QStringLiteral("A"), QStringLiteral("B"))));

    // A plain map read as a store credit (the gift code route's "custom" card).
    const RouteObject custom = routeObjectFromJson(QStringLiteral("StoreCredit"), Json{{"number", "Z7"}, {"custom", "1"}});
    // This map carries no tag, since the kind is given by name, and the extra "custom" key does
    // not get in the way.
    ASSERT_NE(custom.as<StoreCredit>(), nullptr);
    EXPECT_EQ(custom.as<StoreCredit>()->number, QStringLiteral("Z7"));
}

} // namespace
} // namespace velmor::app::testing
