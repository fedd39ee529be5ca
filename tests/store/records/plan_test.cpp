/*
 * Checks how a plan is filled from a price list item, written back, named, compared and tied to
 * store product ids. The price arrives as JSON text inside the item, and the order of filling
 * matters: some fields are read before it and others after it, so an unreadable price cuts the
 * record short. The display name and the default store identity rest on process-wide state, which
 * the tests that rely on it reset first.
 */
#include "app/foundation/config/config_seams.h"
#include "app/shell/desktop/app_context.h"
#include "app/store/records/plan.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

// Puts a price object into the text form that fromJson expects; handed over as an object, it would
// stop the filling.
Json priceText(const Json& price)
{
    return Json(price.dump());
}

TEST(StorePlan, ReadsAPricesItemWithItsDerivedFields)
{
    // The id is found under "ID" as well as under "id".
    const Json item = {{"ID", 7},
                       {"time", 43200},
                       {"price", priceText({{"rmb", 1990}, {"time_display", 40320}, {"popular", "1"}})}};
    const Plan plan = Plan::fromJson(item);
    EXPECT_EQ(plan.id, QStringLiteral("7"));
    EXPECT_EQ(plan.rmb, 1990);
    EXPECT_EQ(plan.time, 43200);
    EXPECT_EQ(plan.timeDisplay, 40320);
    // time less time_display: 43200 - 40320 = 2880.
    EXPECT_EQ(plan.bonusTime, 2880);
    EXPECT_TRUE(plan.popular);
    EXPECT_FALSE(plan.recommended);
    // The default for an item that brings no weight.
    EXPECT_EQ(plan.weight, 100.0);
}

TEST(StorePlan, NumbersAndTruthsFollowTheReadingRules)
{
    struct Case {
        const char* what;
        Json item;
        double weight;
        qint64 link;
        qint64 rmb;
        bool recommended;
    };
    // Both values need converting: "12.9" is cut to 12, and "ON" counts as true in upper case too.
    const Json price = priceText({{"rmb", "12.9"}, {"recommended", "ON"}});
    // link is cut toward zero, so "-3.9" gives -3 where rounding down would give -4. weight keeps
    // its fraction and falls back to 100 when unreadable. A missing or null price does not stop
    // the filling: link is still read as 2.
    const Case cases[] = {
        {"weight text that is no number", {{"weight", "abc"}, {"price", price}}, 100.0, 0, 12, true},
        {"link as decimal text is truncated", {{"link", "3.9"}, {"price", price}}, 100.0, 3, 12, true},
        {"negative link truncates toward zero", {{"link", "-3.9"}, {"price", price}}, 100.0, -3, 12, true},
        {"weight as decimal text", {{"weight", "2.5"}, {"link", 2}, {"price", price}}, 2.5, 2, 12, true},
        {"a real link", {{"link", 4.99}, {"price", price}}, 100.0, 4, 12, true},
        {"unreadable link", {{"link", "x"}, {"price", price}}, 100.0, 0, 12, true},
        {"no price at all", {{"weight", 3}, {"link", 2}}, 3.0, 2, 0, false},
        {"a null price reads as none", {{"price", nullptr}, {"link", 2}}, 100.0, 2, 0, false},
    };
    for (const auto& c : cases) {
        const Plan plan = Plan::fromJson(c.item);
        EXPECT_EQ(plan.weight, c.weight) << c.what;
        EXPECT_EQ(plan.link, c.link) << c.what;
        EXPECT_EQ(plan.rmb, c.rmb) << c.what;
        EXPECT_EQ(plan.recommended, c.recommended) << c.what;
    }
}

// id, pid, type, method and weight are read ahead of the price and survive. time, link, flow, name
// and desc come after it and keep their defaults, although the item holds good values for them.
// Moving a field across the price in the reading order changes what remains of such a plan.
TEST(StorePlan, APriceThatIsNoObjectTextStopsTheFillingAfterTheLeadingFields)
{
    const Json nested = {{"rmb", 1990}, {"popular", "1"}};
    // An object given directly, broken text, text holding a list, a number and a truth value are
    // all refused alike.
    const Json prices[] = {nested, Json("{not json"), Json("[1, 2]"), Json(5), Json(true)};
    for (const Json& price : prices) {
        const Json item = {{"id", "p1"},   {"pid", "g1"},  {"type", "vip"}, {"method", "point"},
                           {"weight", 4},  {"price", price}, {"time", 600},  {"link", 3},
                           {"flow", 100},  {"name", "Gold"}, {"desc", "{}"}};
        const Plan plan = Plan::fromJson(item);
        EXPECT_EQ(plan.id, QStringLiteral("p1")) << price.dump();
        EXPECT_EQ(plan.pid, QStringLiteral("g1"));
        EXPECT_EQ(plan.type, QStringLiteral("vip"));
        EXPECT_EQ(plan.method, QStringLiteral("point"));
        EXPECT_EQ(plan.weight, 4.0);
        EXPECT_EQ(plan.price, Json::object()) << price.dump();
        EXPECT_EQ(plan.rmb, 0);
        EXPECT_EQ(plan.time, 0);
        EXPECT_EQ(plan.link, 0);
        EXPECT_EQ(plan.flow, 0);
        EXPECT_FALSE(plan.popular);
        EXPECT_TRUE(plan.name.is_null());
        EXPECT_FALSE(plan.desc.has_value());
    }
}

TEST(StorePlan, WritesItsEighteenEntriesInTheirOrder)
{
    const Json item = {{"id", "p1"},
                       {"type", "vip"},
                       {"name", R"({"en": "Gold", "cn": "Jin"})"},
                       {"price", priceText({{"rmb", 990}, {"rmb_display", 1290}, {"usd", "199"}})},
                       {"time", 100},
                       {"desc", "d"}};
    const Json written = Plan::fromJson(item).toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items())
        keys.push_back(key);
    // type is read from the item but is not among the written entries, and neither are the product
    // ids.
    const std::vector<std::string> expected{"id",   "pid",          "name",           "weight",       "price",
                                            "method", "rmb",        "rmb_display",    "time_display", "show_discount_rate",
                                            "show_unit_price", "popular", "recommended", "time",     "bonusTime",
                                            "flow", "link",         "desc"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(written["name"], (Json{{"en", "Gold"}, {"cn", "Jin"}}));
    // Goes out as an object, whereas fromJson takes text, so the written map is no input for
    // fromJson as it stands.
    EXPECT_EQ(written["price"], (Json{{"rmb", 990}, {"rmb_display", 1290}, {"usd", "199"}}));
    EXPECT_EQ(written["rmb_display"], 1290);
    // Without a time_display the whole time counts as bonus: 100 - 0.
    EXPECT_EQ(written["bonusTime"], 100);
    EXPECT_TRUE(written["pid"].is_null());
    EXPECT_TRUE(written["weight"].is_number_float());
}

TEST(StorePlan, DisplayNameTakesTheLanguageThenCnThenNothing)
{
    // The language comes from these seams, which an earlier test in the same process may have
    // changed.
    resetConfigSeams();
    struct Case {
        Json name;
        const char* shown;
    };
    // Text that is no JSON object is shown as it stands, even broken JSON. An object with neither
    // the language nor cn gives nothing, rather than a name in some other language.
    const Case cases[] = {
        {R"({"en": "Gold", "cn": "Jin"})", "Gold"},
        {R"({"cn": "Jin"})", "Jin"},
        {R"({"fr": "Or"})", ""},
        {"{broken", "{broken"},
        {"Plain", "Plain"},
        {nullptr, ""},
    };
    for (const auto& c : cases) {
        Json item = {{"price", "{}"}};
        if (!c.name.is_null())
            item["name"] = c.name;
        EXPECT_EQ(Plan::fromJson(item).displayName(), QString::fromUtf8(c.shown)) << c.name.dump();
    }
}

TEST(StorePlan, EqualityIsByIdAlone)
{
    // The same id as text and as a number, with different prices: the plans are still equal.
    const Plan a = Plan::fromJson({{"id", "1"}, {"price", priceText({{"rmb", 1}})}});
    const Plan b = Plan::fromJson({{"id", 1}, {"price", priceText({{"rmb", 2}})}});
    const Plan c = Plan::fromJson({{"id", "2"}});
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // Two plans without an id are equal too, whatever else they hold, so == cannot tell them
    // apart.
    EXPECT_EQ(Plan::fromJson(Json::object()), Plan::fromJson({{"pid", "x"}}));
    EXPECT_NE(Plan::fromJson(Json::object()), c);
}

TEST(StorePlan, StoreProductIdsComeFromTheMostSpecificListOfDesc)
{
    const StoreIdentity store{QStringLiteral("appstore"), QStringLiteral("com.example.app")};
    struct Case {
        const char* what;
        std::optional<QString> desc;
        QStringList ids;
    };
    // The keys are tried from the pair to the bundle to the channel, and the first that holds a
    // list wins. In the first row all three are lists, yet only the pair's entries come back, with
    // the number 2 as text. A repeated id is kept once.
    const Case cases[] = {
        {"channel and bundle",
         R"({"appstore::com.example.app": ["a", 2], "com.example.app": ["b"], "appstore": ["c"]})",
         {QStringLiteral("a"), QStringLiteral("2")}},
        {"bundle when the pair is no list", R"({"appstore::com.example.app": "a", "com.example.app": ["b", "b"]})",
         {QStringLiteral("b")}},
        {"channel alone", R"({"appstore": ["c"], "other": ["x"]})", {QStringLiteral("c")}},
        {"no list", R"({"appstore": {"x": 1}})", {}},
        {"desc no object", QStringLiteral("monthly plan"), {}},
        {"absent desc", std::nullopt, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(storeProductIds(c.desc, store), c.ids) << c.what;

    Json item = {{"id", "1"}, {"price", "{}"}, {"desc", R"({"appstore": ["c"]})"}};
    // The identity is passed in, so the result does not depend on the kind of build.
    EXPECT_EQ(Plan::fromJson(item, store).productIds, QStringList{QStringLiteral("c")});
    EXPECT_TRUE(Plan::fromJson(item, std::nullopt).productIds.isEmpty());
    EXPECT_EQ(Plan::fromJson(item, store).desc, QStringLiteral(R"({"appstore": ["c"]})"));
}

TEST(StorePlan, ProductIdsAreReadOnlyOnAStoreBuild)
{
    // Clears what other tests left in the context. The assertion after it guards the premise,
    // since the check below only has a meaning outside a store build.
    AppContext::resetForTesting();
    ASSERT_FALSE(AppContext::isStoreBuild());
    const Json item = {{"price", "{}"}, {"desc", R"({"seo": ["c"]})"}};
    EXPECT_TRUE(Plan::fromJson(item).productIds.isEmpty());
}

} // namespace
} // namespace velmor::app::testing
