// The price figures of a plan card and the card's texts, as tables of plans.
#include "app/foundation/models/formatters.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "app/store/records/prices.h"
#include "app/store/screens/plan_card.h"

#include <QColor>
#include <QLocale>

#include <gtest/gtest.h>

#include <map>

namespace velmor::app::testing {
namespace {

// Builds a plan the way a service reply carries it: every field is a string, and name and price
// are themselves JSON texts that Plan::fromJson has to parse again. The time is in minutes, so the
// default 43200 is 30 days (43200 / 1440). Passing a price text that is not valid JSON is
// therefore a way to test a broken price map in an otherwise good plan.
Plan planOf(const std::string& price, const char* time = "43200", const char* flow = "1073741824",
            const char* link = "3")
{
    return Plan::fromJson({{"id", "7"},
                           {"pid", "70"},
                           {"time", time},
                           {"flow", flow},
                           {"link", link},
                           {"name", R"({"en": "Gold"})"},
                           {"price", price}});
}

// Expected texts come from the formatter the app uses, so these tests check which amount is shown
// and not how currency is written. The amount is in whole units, while the price maps hold
// hundredths: 2500 there is 25.0 here.
QString yuan(double amount)
{
    return formatCurrency(amount, QStringLiteral("rmb"));
}

// Replaces the two text lookups of the shell seams with lookups in m_texts, so an expected text
// depends on this table alone. The lambdas read the table at each call, which lets a test change
// an entry and see it in the next card it builds.
class PlanCardTest : public ::testing::Test {
protected:
    PlanCardTest()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The reset has to come before the assignments below, since it would undo them.
        resetShellSeams();
        shellSeams().translate = [this](const QString& key, const std::optional<QString>&) {
            const auto it = m_texts.find(key);
            // An unknown key comes back as itself, so a test can expect the bare key, as the
            // ribbon checks do with "plan_special".
            return it != m_texts.end() ? it->second : key;
        };
        // Returns the text of the first key the table holds, and otherwise the last key itself,
        // untranslated. Order in the list is thus a preference, with the last entry as the
        // fallback.
        shellSeams().translateFirst = [this](const QStringList& keys) {
            for (const QString& key : keys) {
                if (m_texts.count(key) != 0)
                    return m_texts.at(key);
            }
            return keys.value(keys.size() - 1);
        };
    }
    ~PlanCardTest() override
    {
        // The lambdas hold this fixture's address, so they must be gone before the fixture is; the
        // seams outlive a single test.
        resetShellSeams();
        QLocale::setDefault(QLocale::c());
    }

    // The templates put marks such as "|", "+" and "/" between their placeholders, so a swapped or
    // unfilled value shows up in the comparison. There is no "day_unit_one" here, which is why a
    // single day keeps the plain unit unless a test adds that key.
    std::map<QString, QString> m_texts{
        {QStringLiteral("days_display"), QStringLiteral("{{days}} {{day_unit}}")},
        {QStringLiteral("day_unit"), QStringLiteral("d")},
        {QStringLiteral("months_display"), QStringLiteral("{{months}} {{month_unit}}")},
        {QStringLiteral("month_unit"), QStringLiteral("mo")},
        {QStringLiteral("plan_day_unit"), QStringLiteral("day")},
        {QStringLiteral("plan_unit_price"), QStringLiteral("{{plan_unit_price}}/{{plan_unit}}")},
        {QStringLiteral("plan_discount_rate"), QStringLiteral("{{percentage_off}}|{{remaining_price}}")},
        {QStringLiteral("plan_time_bonus"), QStringLiteral("{{days}}+{{days_bonus}}")},
        {QStringLiteral("plan_device"), QStringLiteral("{{count}} device")},
        {QStringLiteral("plan_device_plural"), QStringLiteral("{{count}} devices")},
        {QStringLiteral("plan_data"), QStringLiteral("data {{data}}")},
        {QStringLiteral("unlimited"), QStringLiteral("no limit")},
    };
    ZorvaneStyle m_zorvane;
    BrelloStyle m_brello;
};

TEST_F(PlanCardTest, PriceFiguresFollowTheRmbAndItsDisplayPrice)
{
    struct Case {
        const char* what;
        const char* price;
        // Empty and 0.0 are different results: without a usable rmb there is no list price at all,
        // while a usable rmb without a usable rmb_display gives a list price of 0.
        std::optional<double> list;
        // Signed: a price above the list price gives a negative percentage, and the remaining
        // tenths then exceed 10.
        int percent;
        const char* remaining;
        bool discount;
    };
    // The percentage is the share taken off, rounded to a whole number with halves going away from
    // zero. 19900 of 20000 is 0.5 % off and gives 1, and 20100 of 20000 is -0.5 % and gives -1.
    // The remaining tenths are (100 - percent) / 10, so 1 gives 9.9 and -1 gives 10.1.
    const Case cases[] = {
        {"half price", R"({"rmb": 2500, "rmb_display": 5000})", 50.0, 50, "5", true},
        // The list price is scaled by a missing rmb_display, so it is 0 and shown struck.
        {"no display price", R"({"rmb": 2500})", 0.0, 0, "10", true},
        {"display price not a number", R"({"rmb": 2500, "rmb_display": "soon"})", 0.0, 0, "10", true},
        {"no rmb", R"({"usd": 299, "rmb_display": 5000})", std::nullopt, 0, "10", false},
        {"rmb not a number", R"({"rmb": "n/a"})", std::nullopt, 0, "10", false},
        {"same price", R"({"rmb": 3000, "rmb_display": 3000})", 30.0, 0, "10", false},
        {"a half rounds up", R"({"rmb": 19900, "rmb_display": 20000})", 200.0, 1, "9.9", true},
        {"a negative half rounds down", R"({"rmb": 20100, "rmb_display": 20000})", 200.0, -1, "10.1", true},
        {"a tenth stays", R"({"rmb": 5500, "rmb_display": 10000})", 100.0, 45, "5.5", true},
        {"display price as text", R"({"rmb": 2500, "rmb_display": "4000"})", 40.0, 38, "6.2", true},
        // A share that no integer holds shows none.
        {"a price past every integer", R"({"rmb": 1e300, "rmb_display": 100})", 1.0, 0, "10", true},
    };
    for (const Case& c : cases) {
        const Plan plan = planOf(c.price);
        // Compared exactly, which works because each list price in the table is a whole number of
        // units once divided by 100.
        EXPECT_EQ(listPrice(plan), c.list) << c.what;
        EXPECT_EQ(discountPercent(plan), c.percent) << c.what;
        // The text is made from the rounded percentage and not from the prices. For 2500 of 4000
        // the share off is 37.5, rounded to 38, so 6.2 is shown although 6.25 tenths remain.
        EXPECT_EQ(remainingTenthsText(discountPercent(plan)), QString::fromLatin1(c.remaining)) << c.what;
        // A discount means that the list price exists and differs from the price, not that the
        // percentage is above 0: the 1e300 row has 0 percent and still counts as discounted.
        EXPECT_EQ(hasPlanDiscount(plan, false), c.discount) << c.what;
        // Without a list price the text falls back to the plan's own rmb price, so the card has an
        // amount to show in the two rows that lack a usable rmb.
        EXPECT_EQ(listPriceText(plan, false), yuan(c.list.value_or(planPrice(plan, QStringLiteral("rmb"))))) << c.what;
    }
}

TEST_F(PlanCardTest, PeriodsAndUnitPrices)
{
    Plan subscription = planOf(R"({"rmb": 3000})");
    // An empty product is put in first so that the lines below have an object whose fields they
    // can set.
    subscription.storeProduct = StoreProduct{};
    subscription.storeProduct->displayPrice = QStringLiteral("$4.99");
    subscription.storeProduct->isSubscription = true;
    subscription.storeProduct->periodUnits = 3;
    subscription.storeProduct->periodUnit = QStringLiteral("month");
    // Copied after the product is filled in, so the two plans differ in isSubscription alone and
    // the last row shows that this flag decides.
    Plan oneOff = subscription;
    oneOff.storeProduct->isSubscription = false;

    struct Case {
        const char* what;
        Plan plan;
        bool productMode;
        qint64 count;
        const char* unit;
        QString unitPrice;
    };
    // A subscription in product mode counts the product's periods: 30.00 over 3 months is 10.00 a
    // month. Otherwise the count is the time divided by 1440 and cut to whole days, so 2879
    // minutes are 1 day and the full 30.00 falls on it.
    const Case cases[] = {
        {"thirty days", planOf(R"({"rmb": 3000})", "43200"), false, 30, "day", yuan(1.0)},
        {"whole days only", planOf(R"({"rmb": 3000})", "2879"), false, 1, "day", yuan(30.0)},
        // Shorter than a day: no price per day rather than a division by zero.
        {"under a day", planOf(R"({"rmb": 3000})", "1000"), false, 0, "day", QString()},
        {"subscription in product mode", subscription, true, 3, "month", yuan(10.0)},
        {"subscription outside product mode", subscription, false, 30, "day", yuan(1.0)},
        {"one-off product", oneOff, true, 30, "day", yuan(1.0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(periodCount(c.plan, c.productMode), c.count) << c.what;
        EXPECT_EQ(periodUnit(c.plan, c.productMode), QString::fromLatin1(c.unit)) << c.what;
        // The count is handed over by the caller, so the price per unit is right only when it
        // comes from periodCount with the same product mode. A count of 0 gives an empty text.
        EXPECT_EQ(unitPriceText(c.plan, periodCount(c.plan, c.productMode)), c.unitPrice) << c.what;
    }

    // A product's own price is its list price, so a product is never shown discounted.
    EXPECT_EQ(listPriceText(subscription, true), QStringLiteral("$4.99"));
    EXPECT_FALSE(hasPlanDiscount(subscription, true));
    // The same price map outside product mode does count as discounted: the missing rmb_display
    // makes the list price 0, which differs from 30.
    EXPECT_TRUE(hasPlanDiscount(planOf(R"({"rmb": 3000})"), false));
}

TEST_F(PlanCardTest, CardTextsFillTheirKeys)
{
    struct Case {
        const char* what;
        Plan plan;
        const char* key;
        QString text;
    };
    // The advertised time equals the real one, so there are no bonus days to show. The flow of -1
    // stands for unlimited data, and the single link selects the singular device text.
    Plan unlimited = planOf(R"({"rmb": 3000, "time_display": 43200})", "43200", "-1", "1");
    // Advertised are 28800 minutes, which is 20 days, while the plan runs 43200 minutes, which is
    // 30. The bonus is the difference, 10 days.
    Plan bonus = planOf(R"({"rmb": 3000, "time_display": 28800, "show_unit_price": "1"})", "43200");
    const Case cases[] = {
        {"days", planOf(R"({"rmb": 3000})"), "duration", QStringLiteral("30 d")},
        {"data", planOf(R"({"rmb": 3000})"), "data", QStringLiteral("data ") + formatBytes(qint64{1073741824})},
        {"unlimited data", unlimited, "data", QStringLiteral("data no limit")},
        {"several devices", planOf(R"({"rmb": 3000})"), "devices", QStringLiteral("3 devices")},
        {"one device", unlimited, "devices", QStringLiteral("1 device")},
        {"discount", planOf(R"({"rmb": 2500, "rmb_display": 5000})"), "discountRate", QStringLiteral("50|5")},
        {"bonus days", bonus, "bonus", QStringLiteral("20+10")},
        {"advertised days", bonus, "bonusDays", QStringLiteral("20")},
        {"unit price", bonus, "unitPrice", yuan(1.0) + QStringLiteral("/day")},
        {"name", bonus, "name", QStringLiteral("Gold")},
        {"price", bonus, "price", yuan(30.0)},
    };
    for (const Case& c : cases) {
        // Each row builds a whole card but reads one key, so a failure names the text that is
        // wrong.
        const QVariantMap card = planCardFor(m_brello, 0, false, c.plan, std::nullopt, false);
        EXPECT_EQ(card.value(QString::fromLatin1(c.key)).toString(), c.text) << c.what;
    }
    EXPECT_TRUE(planCardFor(m_brello, 0, false, bonus, std::nullopt, false).value(QStringLiteral("showBonus")).toBool());
    EXPECT_FALSE(planCardFor(m_brello, 0, false, unlimited, std::nullopt, false).value(QStringLiteral("showBonus")).toBool());
    EXPECT_TRUE(planCardFor(m_brello, 0, false, bonus, std::nullopt, false).value(QStringLiteral("showUnitPrice")).toBool());

    // A subscription product's card counts its periods in the product's unit, with no bonus.
    Plan subscription = bonus;
    // The plan is a copy of bonus and would show 10 bonus days outside product mode, so the
    // missing bonus checked below comes from the subscription product.
    subscription.storeProduct = StoreProduct{};
    subscription.storeProduct->name = QStringLiteral("Gold (store)");
    subscription.storeProduct->isSubscription = true;
    subscription.storeProduct->periodUnits = 1;
    subscription.storeProduct->periodUnit = QStringLiteral("month");
    const QVariantMap product = planCardFor(m_brello, 0, false, subscription, std::nullopt, true);
    EXPECT_EQ(product.value(QStringLiteral("duration")).toString(), QStringLiteral("1 mo"));
    // The product's name takes the place of the plan's own "Gold".
    EXPECT_EQ(product.value(QStringLiteral("name")).toString(), QStringLiteral("Gold (store)"));
    EXPECT_FALSE(product.value(QStringLiteral("showBonus")).toBool());
}

// One of a unit takes the unit's singular where the tables have one ("1 day free", not
// "1 days free"); a unit without one keeps its word.
TEST_F(PlanCardTest, OneOfAUnitTakesItsSingular)
{
    m_texts[QStringLiteral("day_unit_one")] = QStringLiteral("dy");
    // Both units appear in the template because each number picks its own form: one advertised day
    // and two free ones need "dy" and "d" in the same text.
    m_texts[QStringLiteral("plan_time_bonus")] = QStringLiteral("{{days}} {{day_unit}} + {{days_bonus}} {{bonus_day_unit}}");
    // The times are multiples of 1440 minutes. For "one day and two free", 4320 is 3 days in all,
    // less the 1 advertised day, which leaves 2.
    const struct {
        const char* what;
        Plan plan;
        const char* key;
        const char* text;
    } cases[] = {
        {"one day", planOf(R"({"rmb": 100})", "1440"), "duration", "1 dy"},
        {"two days", planOf(R"({"rmb": 100})", "2880"), "duration", "2 d"},
        {"one day and one free", planOf(R"({"rmb": 100, "time_display": 1440})", "2880"), "bonus", "1 dy + 1 dy"},
        {"one day and two free", planOf(R"({"rmb": 100, "time_display": 1440})", "4320"), "bonus", "1 dy + 2 d"},
        {"two days and one free", planOf(R"({"rmb": 100, "time_display": 2880})", "4320"), "bonus", "2 d + 1 dy"},
    };
    for (const auto& c : cases) {
        const QVariantMap card = planCardFor(m_brello, 0, false, c.plan, std::nullopt, false);
        EXPECT_EQ(card.value(QString::fromLatin1(c.key)).toString(), QString::fromUtf8(c.text)) << c.what;
    }
}

TEST_F(PlanCardTest, UnitPriceIsLeftOutForAPlanShorterThanADay)
{
    // Sixty minutes are 0 whole days. The plan asks for a unit price through its flag, so its
    // absence comes from the zero count and not from a missing request.
    const Plan hour = planOf(R"({"rmb": 300, "show_unit_price": "1"})", "60");
    // The casts give both elements one type; a braced list of two different pointer types would
    // not compile in a range-based for.
    for (const BrandStyle* style : {static_cast<const BrandStyle*>(&m_brello), static_cast<const BrandStyle*>(&m_zorvane)}) {
        const QVariantMap card = planCardFor(*style, 0, false, hour, std::nullopt, false);
        EXPECT_FALSE(card.value(QStringLiteral("showUnitPrice")).toBool());
        EXPECT_EQ(card.value(QStringLiteral("unitPrice")).toString(), QString());
        EXPECT_EQ(card.value(QStringLiteral("duration")).toString(), QStringLiteral("0 d"));
    }
}

TEST_F(PlanCardTest, APriceMapThatDoesNotReadShowsTheDefaults)
{
    // The JSON text stops in the middle of the object. The other fields are good, with 3 links and
    // 43200 minutes, yet the card shows zeros for them as well.
    const Plan broken = planOf("{\"rmb\": 25");
    const QVariantMap card = planCardFor(m_zorvane, 0, false, broken, std::nullopt, false);
    EXPECT_EQ(card.value(QStringLiteral("price")).toString(), yuan(0.0));
    // A price map that reads but lacks rmb_display gives a struck list price of 0; one that does
    // not read at all shows no list price.
    EXPECT_FALSE(card.value(QStringLiteral("showListPrice")).toBool());
    EXPECT_FALSE(card.value(QStringLiteral("showBonus")).toBool());
    EXPECT_FALSE(card.value(QStringLiteral("showRibbon")).toBool());
    // Everything after the price map keeps its default too.
    EXPECT_EQ(card.value(QStringLiteral("name")).toString(), QString());
    // Zero takes the plural text; the singular is for exactly one.
    EXPECT_EQ(card.value(QStringLiteral("devices")).toString(), QStringLiteral("0 devices"));
    EXPECT_EQ(card.value(QStringLiteral("duration")).toString(), QStringLiteral("0 d"));
    EXPECT_EQ(card.value(QStringLiteral("data")).toString(), QStringLiteral("data ") + formatBytes(qint64{0}));
}

TEST_F(PlanCardTest, DesignSelectionRibbonAndColours)
{
    EXPECT_EQ(planCardDesign(1), PlanCardDesign::Picture);
    EXPECT_EQ(planCardDesign(2), PlanCardDesign::Header);
    EXPECT_EQ(planCardDesign(0), PlanCardDesign::Standard);
    // A number with no design of its own falls back to the standard one instead of failing.
    EXPECT_EQ(planCardDesign(7), PlanCardDesign::Standard);

    const Plan popular = planOf(R"({"rmb": 3000, "popular": "1"})");
    // Carries both flags to show that recommended wins over popular for the ribbon's text and
    // colour. The flags arrive as texts, and both "1" and "true" count as set.
    const Plan recommended = planOf(R"({"rmb": 3000, "recommended": "true", "popular": "1"})");
    Plan other = popular;
    // Only the id differs, the pid stays 70. The unselected header rows below therefore show that
    // a card is matched with the selection by id.
    other.id = QStringLiteral("8");

    const QVariantMap picture = planCardFor(m_zorvane, 0, false, popular, popular, false);
    EXPECT_EQ(picture.value(QStringLiteral("design")).toString(), QStringLiteral("picture"));
    EXPECT_TRUE(picture.value(QStringLiteral("selected")).toBool());
    EXPECT_EQ(picture.value(QStringLiteral("ribbon")).toString(), QStringLiteral("plan_special"));
    // rgba() gives 0xAARRGGBB, so the leading FF in these values is full opacity.
    EXPECT_EQ(picture.value(QStringLiteral("ribbonColor")).value<QColor>().rgba(), 0xFFA21327u);
    EXPECT_EQ(planCardFor(m_zorvane, 0, false, recommended, std::nullopt, false)
                  .value(QStringLiteral("ribbonColor")).value<QColor>().rgba(),
              0xFFF76525u);
    EXPECT_EQ(planCardFor(m_zorvane, 0, false, recommended, std::nullopt, false).value(QStringLiteral("ribbon")).toString(),
              QStringLiteral("plan_recommended"));

    struct HeaderCase {
        bool vip;
        bool selected;
        quint32 colour;
    };
    for (const HeaderCase& c : {HeaderCase{false, true, 0xFF0FD87Du}, HeaderCase{false, false, 0xFF0EAE65u},
                                HeaderCase{true, true, 0xFFF67E46u}, HeaderCase{true, false, 0xFFD86230u}}) {
        // The 1 passed here yields the header design although planCardDesign(1) is Picture, so the
        // design does not follow from this number alone.
        const QVariantMap header = planCardFor(m_brello, 1, c.vip, popular, c.selected ? popular : other, false);
        EXPECT_EQ(header.value(QStringLiteral("design")).toString(), QStringLiteral("header"));
        EXPECT_EQ(header.value(QStringLiteral("selected")).toBool(), c.selected);
        EXPECT_EQ(header.value(QStringLiteral("headerColor")).value<QColor>().rgba(), c.colour);
        // On the header card the ribbon takes the header's colour, so the two change together with
        // the vip state and the selection.
        EXPECT_EQ(header.value(QStringLiteral("ribbonColor")).value<QColor>().rgba(), c.colour);
    }
    const QVariantMap vip = planCardFor(m_brello, 0, true, popular, std::nullopt, false);
    EXPECT_EQ(vip.value(QStringLiteral("accent")).value<QColor>().rgba(), 0xFFF6814Cu);
    // The theme placeholder is still in the card's value, so whoever draws the badge has to fill
    // it in.
    EXPECT_EQ(vip.value(QStringLiteral("badgeTemplate")).toString(),
              QStringLiteral("assets/images/themes/{{theme}}/vip_badge.png"));

    // The header card shows the discount rate only from 1 % off.
    const Plan flagged = planOf(R"({"rmb": 3000, "rmb_display": 3000, "show_discount_rate": "1"})");
    // The flag asks for the rate, but equal prices give 0 percent, which is below the limit. The
    // next plan has the same flag and 50 percent off, so only the percentage makes the difference.
    EXPECT_FALSE(planCardFor(m_brello, 0, false, flagged, std::nullopt, false).value(QStringLiteral("showDiscountRate")).toBool());
    const Plan flaggedOff = planOf(R"({"rmb": 2500, "rmb_display": 5000, "show_discount_rate": "1"})");
    EXPECT_TRUE(planCardFor(m_brello, 0, false, flaggedOff, std::nullopt, false).value(QStringLiteral("showDiscountRate")).toBool());
}

} // namespace
} // namespace velmor::app::testing
