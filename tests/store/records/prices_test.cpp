/*
 * Checks the money side of store plans: attaching store products, looking up prices by currency,
 * rounding, and the text shown to the user. Amounts are held in hundredths, both in the plan's
 * price map and in the price text of an attached product, and become whole units when looked up.
 * An attached product lives in the plan until the next one replaces it, so checks that attach
 * several to one plan depend on their order. Formatting then picks between the plan's yuan price
 * and the product's own display price. The last test is apart from this and covers recognising
 * numbered lists in text.
 */
#include "app/foundation/config/config_seams.h"
#include "app/store/records/plan.h"
#include "app/store/records/prices.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmor::app::testing {
namespace {

// A fixed locale keeps the decimal point in the expected texts independent of the machine's
// settings.
const QLocale kUs(QLocale::English, QLocale::UnitedStates);

// The price map is dumped to text because Plan::fromJson refuses a nested object. The name matters
// as well: it stands in for a product that has no title.
Plan planWithPrice(const Json& price)
{
    return Plan::fromJson({{"id", "p"}, {"name", R"({"en": "Gold"})"}, {"price", price.dump()}});
}

// The store price is multiplied by 100 and cut, not rounded. This is done for yen too, so 120
// becomes 12000. The currency code becomes the key in lower case, and an unreadable price gives 0.
TEST(StoreProductRecord, PriceTextHoldsTheRmbAndTheStorePriceInHundredths)
{
    struct Case {
        const char* price;
        const char* code;
        const char* text;
    };
    const Case cases[] = {
        {"9.99", "USD", R"({"rmb": 6800, "usd": 999})"},
        // 0.29 x 100 lies just below 29 in floating point.
        {"0.29", "EUR", R"({"rmb": 6800, "eur": 28})"},
        {"not a price", "JPY", R"({"rmb": 6800, "jpy": 0})"},
        {"120", "jpy", R"({"rmb": 6800, "jpy": 12000})"},
    };
    // One plan serves all rows: each attach replaces the former product, while the plan's own 6800
    // goes into each text.
    Plan plan = planWithPrice({{"rmb", 6800}});
    for (const auto& c : cases) {
        AppStoreProductDetails details;
        details.productIdentifier = QStringLiteral("gold.month");
        details.localizedTitle = QStringLiteral("Gold");
        details.price = QString::fromLatin1(c.price);
        details.displayPrice = QStringLiteral("$") + details.price;
        details.currencyCode = QString::fromLatin1(c.code);
        details.currencySymbol = QStringLiteral("$");
        Plan::attachStoreProduct(plan, details);
        ASSERT_TRUE(plan.storeProduct);
        // Compared as exact text, so the key order and the spaces count.
        EXPECT_EQ(plan.storeProduct->priceText, QString::fromLatin1(c.text)) << c.price;
        EXPECT_EQ(plan.storeProduct->displayPrice, details.displayPrice) << "kept however the price reads";
    }
}

TEST(StoreProductRecord, DisplayPriceBreaksAfterLeadingLettersOnlyForLongSymbols)
{
    struct Case {
        const char* formatted;
        const char* symbol;
        const char* shown;
    };
    // The length of the symbol decides: four characters bring a break, three do not. The break
    // goes after the letters that start the text, not after the symbol itself, so "CHF 9.00" with
    // "CHF." breaks before the space. Text that starts with a digit is left alone.
    const Case cases[] = {
        {"USDT9.99", "USDT", "USDT\n9.99"},
        {"CHF 9.00", "CHF.", "CHF\n 9.00"},
        {"CHF 9.00", "CHF", "CHF 9.00"},
        {"9.99 USDT", "USDT", "9.99 USDT"},
        {"US$9.99", "US$", "US$9.99"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(storeDisplayPrice(QString::fromUtf8(c.formatted), QString::fromUtf8(c.symbol)), QString::fromUtf8(c.shown))
            << c.formatted << " / " << c.symbol;
}

TEST(StoreProductRecord, BothKindsOfProductAttachAndUnknownDetailsLeaveIt)
{
    // The plan's name, used below for the missing title, depends on the language in these seams.
    resetConfigSeams();
    Plan plan = planWithPrice({{"rmb", 1200}});

    AppStoreProductDetails appStore;
    appStore.productIdentifier = QStringLiteral("a.sub");
    appStore.price = QStringLiteral("4.99");
    appStore.displayPrice = QStringLiteral("$4.99");
    appStore.currencyCode = QStringLiteral("USD");
    appStore.currencySymbol = QStringLiteral("$");
    appStore.subscriptionGroupIdentifier = QStringLiteral("g");
    appStore.subscriptionPeriod = SubscriptionPeriod{1, QStringLiteral("month")};
    Plan::attachStoreProduct(plan, appStore);
    ASSERT_TRUE(plan.storeProduct);
    EXPECT_EQ(plan.storeProduct->id, QStringLiteral("a.sub"));
    EXPECT_EQ(plan.storeProduct->name, QStringLiteral("Gold")) << "an empty title gives the plan's name";
    EXPECT_TRUE(plan.storeProduct->isSubscription);
    EXPECT_EQ(plan.storeProduct->periodUnits, 1);
    EXPECT_EQ(plan.storeProduct->periodUnit, QStringLiteral("month"));
    // A copy to compare with after the next call, which must leave the product as it is.
    const StoreProduct fromAppStore = *plan.storeProduct;

    Plan::attachStoreProduct(plan, ProductDetails{});
    EXPECT_EQ(plan.storeProduct, fromAppStore) << "details of no known kind change nothing";

    // The period is optional: without it the product is still a subscription, and only the period
    // fields are unset.
    appStore.subscriptionPeriod.reset();
    Plan::attachStoreProduct(plan, appStore);
    EXPECT_TRUE(plan.storeProduct->isSubscription);
    EXPECT_FALSE(plan.storeProduct->periodUnits);

    GooglePlayProductDetails play;
    play.productId = QStringLiteral("g.sub");
    play.name = QStringLiteral("Gold monthly");
    play.displayPrice = QStringLiteral("RUB 99");
    // The price text is worked out from this value, 99.5 x 100 = 9950, and not from the display
    // price, which says 99.
    play.rawPrice = 99.5;
    play.currencyCode = QStringLiteral("RUB");
    // Four characters with the dot, which is enough for the line break in the display price.
    play.currencySymbol = QStringLiteral("RUB.");
    play.isSubscription = true;
    play.subscriptionIndex = 1;
    // Index 1 picks the second offer, and the first of its two phases counts, so the period is 12
    // and P1M.
    play.subscriptionOffers = {SubscriptionOffer{{PricingPhase{3, QStringLiteral("P1W")}}},
                               SubscriptionOffer{{PricingPhase{12, QStringLiteral("P1M")}, PricingPhase{1, QStringLiteral("P1Y")}}}};
    Plan::attachStoreProduct(plan, play);
    EXPECT_EQ(plan.storeProduct->id, QStringLiteral("g.sub"));
    EXPECT_EQ(plan.storeProduct->name, QStringLiteral("Gold monthly"));
    EXPECT_EQ(plan.storeProduct->displayPrice, QStringLiteral("RUB\n 99"));
    EXPECT_EQ(plan.storeProduct->priceText, QStringLiteral(R"({"rmb": 1200, "rub": 9950})"));
    EXPECT_EQ(plan.storeProduct->periodUnits, 12);
    EXPECT_EQ(plan.storeProduct->periodUnit, QStringLiteral("P1M"));

    // There are only two offers, so the index points past them; the period is then left unset.
    play.subscriptionIndex = 5;
    Plan::attachStoreProduct(plan, play);
    EXPECT_TRUE(plan.storeProduct->isSubscription);
    EXPECT_FALSE(plan.storeProduct->periodUnit) << "no pricing phase at that index";

    // The flag decides for this kind of product, even though the offers are still filled in.
    play.isSubscription = false;
    Plan::attachStoreProduct(plan, play);
    EXPECT_FALSE(plan.storeProduct->isSubscription);
}

TEST(StorePrices, PriceForCurrencyReadsTheKeyOfTheCurrency)
{
    const Json map = {{"rmb", "1234"}, {"usd", 199}, {"eur", "x"}, {"gbp", nullptr}};
    struct Case {
        const char* what;
        Json map;
        std::optional<QString> currency;
        std::optional<double> price;
    };
    // CNY in upper or lower case, rmb and no currency lead to the key rmb; other names are looked
    // up as written. The value, a number or digits as text, is divided by 100, so "1234" gives
    // 12.34. A missing key, an unreadable value or something other than a map gives no price.
    const Case cases[] = {
        {"CNY reads rmb", map, QStringLiteral("CNY"), 12.34},
        {"cny reads rmb", map, QStringLiteral("cny"), 12.34},
        {"rmb", map, QStringLiteral("rmb"), 12.34},
        {"the default is rmb", map, std::nullopt, 12.34},
        {"a number", map, QStringLiteral("usd"), 1.99},
        {"upper case is another key", map, QStringLiteral("USD"), std::nullopt},
        {"no such key", map, QStringLiteral("jpy"), std::nullopt},
        {"not a number", map, QStringLiteral("eur"), std::nullopt},
        {"null", map, QStringLiteral("gbp"), std::nullopt},
        {"rmb not a number", Json{{"rmb", "12a"}}, QStringLiteral("rmb"), std::nullopt},
        {"no map", Json("1234"), QStringLiteral("rmb"), std::nullopt},
        {"a list", Json::array({1234}), QStringLiteral("rmb"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(priceForCurrency(c.map, c.currency), c.price) << c.what;
    EXPECT_EQ(planPrice(planWithPrice({{"usd", 250}}), QStringLiteral("usd")), 2.5);
    // Where priceForCurrency gives nothing, planPrice gives 0, so its result cannot tell a missing
    // price from a price of 0.
    EXPECT_EQ(planPrice(planWithPrice({{"usd", 250}}), QStringLiteral("rmb")), 0.0);
}

TEST(StorePrices, RoundingToHundredthsTakesHalvesAwayFromZero)
{
    struct Case {
        double value;
        double rounded;
    };
    // 1.005 x 100 lies slightly below 100.5 in floating point, so rounding that product would give
    // 1.0; the expected 1.01 treats the written decimal as the half. The sign of -0.0 is not
    // checked, since it compares equal to 0.0.
    const Case cases[] = {
        {12.345, 12.35}, {1.005, 1.01},  {-2.675, -2.68}, {0.125, 0.13},   {12.344999, 12.34},
        {9.995, 10.0},   {99.999, 100.0}, {3.0, 3.0},     {-0.004, -0.0},  {0.015, 0.02},
    };
    for (const auto& c : cases)
        EXPECT_EQ(roundToHundredths(c.value), c.rounded) << c.value;
    // NaN is unequal even to itself, so it cannot be a row of the table.
    EXPECT_TRUE(std::isnan(roundToHundredths(std::nan(""))));
}

TEST(StorePrices, FormatPriceShowsYuanOrTheStorePrice)
{
    Plan plan = planWithPrice({{"rmb", 1990}});
    struct Case {
        const char* what;
        std::optional<double> amount;
        std::optional<QString> currency;
        const char* text;
    };
    // A given amount takes the place of the plan's price and is in units, not hundredths. Trailing
    // zeros are dropped: 1990 hundredths show as 19.9, and 12.0 shows as 12.
    const Case cases[] = {
        {"the plan's rmb price", std::nullopt, std::nullopt, "\u00A519.9"},
        {"an amount rounded", 12.345, std::nullopt, "\u00A512.35"},
        {"a whole amount", 12.0, std::nullopt, "\u00A512"},
        {"a currency is not used", 1.005, QStringLiteral("usd"), "\u00A51.01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatPrice(plan, c.amount, c.currency, false, kUs), QString::fromUtf8(c.text)) << c.what;
    // A plan without an rmb price still gives a text, with 0 as the amount.
    EXPECT_EQ(formatPrice(planWithPrice({{"usd", 100}}), std::nullopt, std::nullopt, false, kUs), QString::fromUtf8("\u00A50"));

    GooglePlayProductDetails play;
    play.displayPrice = QStringLiteral("$2.99");
    Plan::attachStoreProduct(plan, play);
    // With the flag set the store's text is returned unchanged. The next call shows that the
    // attached product has no effect while the flag is off.
    EXPECT_EQ(formatPrice(plan, std::nullopt, std::nullopt, true, kUs), QStringLiteral("$2.99"));
    EXPECT_EQ(formatPrice(plan, std::nullopt, std::nullopt, false, kUs), QString::fromUtf8("\u00A519.9"));
    // An empty display price counts as none, so the yuan price comes back even with the flag set.
    play.displayPrice.clear();
    Plan::attachStoreProduct(plan, play);
    EXPECT_EQ(formatPrice(plan, std::nullopt, std::nullopt, true, kUs), QString::fromUtf8("\u00A519.9"));
}

TEST(StorePrices, NumberedListsHaveTwoLineBreaksBeforeDigits)
{
    struct Case {
        const char* text;
        bool numbered;
    };
    // A break counts only with a digit right behind it, and two such breaks are needed. A number
    // at the very start has no break before it, so "1 card", "2 bank" on two lines has one, and a
    // third numbered line makes two. A space between break and digit spoils the match.
    const Case cases[] = {
        {"Pick one:\n1 card\n2 bank\n3 USDT", true},
        {"1 card\n2 bank\n3 USDT", true},
        {"1 card\n2 bank", false},
        {"Pick one\n\n1", false},
        {"a\n1\n 2", false},
        {"\n1\n2", true},
        {"", false},
        {"\n\xEF\xBC\x91\n\xEF\xBC\x92", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(looksLikeNumberedList(QString::fromUtf8(c.text)), c.numbered) << c.text;
}

} // namespace
} // namespace velmor::app::testing
