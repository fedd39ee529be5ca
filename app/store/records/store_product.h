#pragma once
// The app-store product that sells a plan on a store build, and the product details the
// platform's purchase interface reports, of either store's kind.
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace velmor::app {

struct StoreProduct {
    QString id;
    // The store's title, or the plan's name for the current language when that is empty.
    QString name;
    // The store's formatted price; a currency symbol longer than three characters puts a
    // line break after the price's leading Latin letters.
    QString displayPrice;
    // {"rmb": <plan rmb>, "<currency>": <store price in hundredths, truncated>}.
    QString priceText;
    bool isSubscription = false;
    std::optional<qint64> periodUnits;
    std::optional<QString> periodUnit;

    friend bool operator==(const StoreProduct&, const StoreProduct&) = default;
};

// A subscription period: so many units of "day", "week", "month" or "year".
struct SubscriptionPeriod {
    qint64 numberOfUnits = 0;
    QString unit;
};

// A product of the App Store kind.
struct AppStoreProductDetails {
    QString productIdentifier;
    QString localizedTitle;
    // The product's price as decimal text ("9.99").
    QString price;
    // The formatted price the details show ("US$9.99").
    QString displayPrice;
    // The price locale's currency code and symbol.
    QString currencyCode;
    QString currencySymbol;
    // Set for a product of a subscription group.
    std::optional<QString> subscriptionGroupIdentifier;
    std::optional<SubscriptionPeriod> subscriptionPeriod;
};

// One pricing phase of a subscription offer of the Google Play kind.
struct PricingPhase {
    qint64 billingCycleCount = 0;
    // ISO-8601 period text ("P1M").
    QString billingPeriod;
};

struct SubscriptionOffer {
    std::vector<PricingPhase> pricingPhases;
};

// A product of the Google Play kind.
struct GooglePlayProductDetails {
    QString productId;
    QString name;
    // The formatted price.
    QString displayPrice;
    // The price in the currency's unit.
    double rawPrice = 0.0;
    QString currencyCode;
    QString currencySymbol;
    bool isSubscription = false;
    // Which offer of `subscriptionOffers` the details describe.
    std::optional<std::size_t> subscriptionIndex;
    std::vector<SubscriptionOffer> subscriptionOffers;
};

// What a purchase interface reports for one product; monostate is a kind this client does
// not know.
using ProductDetails = std::variant<std::monostate, AppStoreProductDetails, GooglePlayProductDetails>;

// The store's formatted price as the plan cards show it: with a currency symbol longer
// than three characters, a line break after the leading run of Latin letters.
[[nodiscard]] QString storeDisplayPrice(const QString& formatted, const QString& currencySymbol);

// The price text the receipt check sends: "{", "\"rmb\": " and the plan's rmb, ", ", the
// currency code in lower case quoted, ": " and the store price times 100 truncated, "}".
[[nodiscard]] QString storePriceText(qint64 rmb, const QString& currencyCode, double storePrice);

} // namespace velmor::app
