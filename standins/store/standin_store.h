#pragma once
// The app store stood in, for a Linux build run as a store build: products, purchases and
// the update stream over a catalogue file.
//
// The catalogue is a JSON object:
//   {"available": true,
//    "products": [{"id": "velmor.regular.month", "title": "Monthly", "price": 2.99,
//                  "price_text": "US$2.99", "currency_code": "USD", "currency_symbol": "US$",
//                  "subscription": {"units": 1, "unit": "month"},        (subscriptions only)
//                  "outcome": "purchased", "after_seconds": 3, "message": "..."}]}
// Each product's scripted outcome of a purchase: "purchased"; "pending", then purchased
// after_seconds later on the clock; "error" with the message; "canceled"; "delivered_again":
// purchased, then the same transaction delivered once more after_seconds later.
//
// A receipt is the standard base64 text of a JSON object {"product", "transaction", "date",
// "user"}: the product id, the transaction id, the transaction date in milliseconds and
// the purchase's application user name. Transactions the app has not completed are
// delivered again to every new subscriber, as a store delivers its unfinished queue.
// Batches reach subscribers from the event loop, never inside the call that caused them.
#include "app/foundation/time/clock.h"
#include "velmor/engine/plugins/store_purchases.h"

#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velmor::standins {

class StandinStorePurchases final : public engine::plugins::StorePurchases {
public:
    // The deployment settings' key of the catalogue's path: "store" -> "catalogue".
    static constexpr const char* kSettingsSection = "store";
    static constexpr const char* kSettingsKey = "catalogue";
    static constexpr const char* kVerificationSource = "app_store";

    enum class Outcome { Purchased, Pending, Error, Canceled, DeliveredAgain };

    struct Product {
        engine::plugins::StoreProductDetails details;
        Outcome outcome = Outcome::Purchased;
        std::chrono::milliseconds after{std::chrono::seconds(1)};
        QString message;
    };

    struct Catalogue {
        bool available = true;
        std::vector<Product> products;
    };

    // The catalogue of a file; none (and the reason in `problem`) when it cannot be read or
    // holds something else.
    [[nodiscard]] static std::optional<Catalogue> readCatalogue(const QString& path, QString* problem = nullptr);
    // The catalogue path a settings file (VELMOR_CONFIG's) names; none when it names none.
    [[nodiscard]] static std::optional<QString> cataloguePathIn(const QString& settingsPath);
    // The stand-in store over the catalogue the settings file names; null when the file
    // names none, or the catalogue cannot be read (then `problem` says why).
    [[nodiscard]] static std::shared_ptr<StandinStorePurchases> fromSettings(const QString& settingsPath,
                                                                             QString* problem = nullptr);

    explicit StandinStorePurchases(Catalogue catalogue);
    ~StandinStorePurchases() override;
    StandinStorePurchases(const StandinStorePurchases&) = delete;
    StandinStorePurchases& operator=(const StandinStorePurchases&) = delete;

    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<engine::plugins::StoreProductQuery> queryProductDetails(QStringList ids) override;
    QCoro::Task<bool> purchase(engine::plugins::PurchaseRequest request) override;
    int subscribe(UpdateListener listener) override;
    void cancel(int subscription) override;
    QCoro::Task<void> completePurchase(engine::plugins::PurchaseUpdate update) override;

    // The receipt of a transaction, and what a receipt says (none for anything else).
    struct Receipt {
        QString product;
        QString transaction;
        qint64 date = 0;
        QString user;
    };
    [[nodiscard]] static QString encodeReceipt(const Receipt& receipt);
    [[nodiscard]] static std::optional<Receipt> decodeReceipt(const QString& text);

    // The transactions delivered for completion that the app has not completed yet.
    [[nodiscard]] std::vector<engine::plugins::PurchaseUpdate> unfinished() const;
    // Every completion the app asked for, in order (a transaction completed twice is here twice).
    [[nodiscard]] const std::vector<engine::plugins::PurchaseUpdate>& completions() const { return m_completions; }
    [[nodiscard]] const std::vector<engine::plugins::PurchaseRequest>& purchases() const { return m_purchases; }

private:
    [[nodiscard]] const Product* product(const QString& id) const;
    [[nodiscard]] engine::plugins::PurchaseUpdate transactionFor(const Product& product, const QString& user);
    // Hands the batch to every subscriber after `delay`.
    void deliverLater(std::vector<engine::plugins::PurchaseUpdate> batch, std::chrono::milliseconds delay,
                      std::optional<int> only = std::nullopt);
    void deliverNow(const std::vector<engine::plugins::PurchaseUpdate>& batch, std::optional<int> only);

    Catalogue m_catalogue;
    std::map<int, UpdateListener> m_listeners;
    int m_lastSubscription = 0;
    qint64 m_lastTransaction = 0;
    std::vector<engine::plugins::PurchaseUpdate> m_unfinished;
    std::vector<engine::plugins::PurchaseUpdate> m_completions;
    std::vector<engine::plugins::PurchaseRequest> m_purchases;
    std::vector<app::TimerHandle> m_timers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velmor::standins
