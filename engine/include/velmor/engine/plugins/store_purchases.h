#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace velmor::engine::plugins {

// A subscription period: so many units of "day", "week", "month" or "year".
struct StoreSubscriptionPeriod {
    std::int64_t numberOfUnits = 0;
    QString unit;
};

// What the app store says of one product.
struct StoreProductDetails {
    QString id;
    QString title;
    // The formatted price ("US$9.99").
    QString priceText;
    // The price in the currency's unit.
    double rawPrice = 0.0;
    QString currencyCode;
    QString currencySymbol;
    // Set for a product sold as a subscription.
    std::optional<StoreSubscriptionPeriod> subscriptionPeriod;
};

// A failure the store reports.
struct StoreError {
    QString code;
    QString message;
};

// The answer of a product query: the products found, and the store's error, which may
// come with products all the same.
struct StoreProductQuery {
    std::vector<StoreProductDetails> products;
    std::optional<StoreError> error;
};

// A purchase the store was asked for, and refused: the store's own error.
class StorePlatformError : public std::runtime_error {
public:
    explicit StorePlatformError(StoreError error)
        : std::runtime_error(error.message.toStdString()), m_error(std::move(error))
    {
    }
    [[nodiscard]] const StoreError& error() const { return m_error; }

private:
    StoreError m_error;
};

enum class PurchaseStatus { Pending, Purchased, Error, Restored, Canceled };

// One transaction as the update stream reports it.
struct PurchaseUpdate {
    QString productId;
    // The store's transaction identifier.
    std::optional<QString> purchaseId;
    // The receipt data and where it comes from ("app_store").
    QString verificationData;
    QString verificationSource;
    // Milliseconds since the epoch, as text.
    std::optional<QString> transactionDate;
    PurchaseStatus status = PurchaseStatus::Pending;
    std::optional<StoreError> error;
    // The store waits for the app to complete the transaction.
    bool needsCompletion = false;
};

struct PurchaseRequest {
    StoreProductDetails product;
    // The digest that ties the purchase to the app's account.
    QString applicationUserName;
    // Bought once (consumed), or as a subscription.
    bool subscription = false;
};

// The platform's app store: availability, products, purchases and their updates.
class StorePurchases {
public:
    static constexpr const char* kInterfaceId = "velmor.plugins.StorePurchases";

    using UpdateListener = std::function<void(const std::vector<PurchaseUpdate>& updates)>;

    virtual ~StorePurchases() = default;

    // Whether the store can take payments.
    [[nodiscard]] virtual QCoro::Task<bool> isAvailable() = 0;
    // The details of the products with these ids.
    [[nodiscard]] virtual QCoro::Task<StoreProductQuery> queryProductDetails(QStringList ids) = 0;
    // Hands the purchase to the store; its outcome comes through the update stream. Throws
    // StorePlatformError when the store refuses it.
    virtual QCoro::Task<bool> purchase(PurchaseRequest request) = 0;
    // Every batch of updates goes to `listener` on the main thread until the subscription
    // is cancelled; answers the subscription's id.
    virtual int subscribe(UpdateListener listener) = 0;
    virtual void cancel(int subscription) = 0;
    // Tells the store that the app is done with the transaction.
    virtual QCoro::Task<void> completePurchase(PurchaseUpdate update) = 0;
};

} // namespace velmor::engine::plugins
