// An app store under the test's control: its availability, the products it knows, an
// error its product queries report, and a record of every query, purchase and completion.
// Tests deliver update batches themselves.
#pragma once

#include "velmor/engine/plugins/store_purchases.h"

#include <map>
#include <optional>
#include <vector>

namespace velmor::app::fakes {

class FakeStorePurchases final : public engine::plugins::StorePurchases {
public:
    bool available = true;
    // The store's products by id; a query answers those it is asked for, in its order.
    std::vector<engine::plugins::StoreProductDetails> products;
    // Reported by every query, with whatever products it found.
    std::optional<engine::plugins::StoreError> queryError;
    // Thrown by every purchase as the store's refusal.
    std::optional<engine::plugins::StoreError> purchaseError;

    int availabilityQuestions = 0;
    std::vector<QStringList> queries;
    std::vector<engine::plugins::PurchaseRequest> purchases;
    std::vector<engine::plugins::PurchaseUpdate> completed;

    QCoro::Task<bool> isAvailable() override
    {
        ++availabilityQuestions;
        co_return available;
    }
    QCoro::Task<engine::plugins::StoreProductQuery> queryProductDetails(QStringList ids) override
    {
        queries.push_back(ids);
        engine::plugins::StoreProductQuery answer;
        for (const QString& id : ids) {
            for (const auto& product : products) {
                if (product.id == id)
                    answer.products.push_back(product);
            }
        }
        answer.error = queryError;
        co_return answer;
    }
    QCoro::Task<bool> purchase(engine::plugins::PurchaseRequest request) override
    {
        purchases.push_back(request);
        if (purchaseError)
            throw engine::plugins::StorePlatformError(*purchaseError);
        co_return true;
    }
    int subscribe(UpdateListener listener) override
    {
        m_listeners[++m_lastId] = std::move(listener);
        return m_lastId;
    }
    void cancel(int subscription) override { m_listeners.erase(subscription); }
    QCoro::Task<void> completePurchase(engine::plugins::PurchaseUpdate update) override
    {
        completed.push_back(std::move(update));
        co_return;
    }

    // Hands a batch to every subscriber.
    void deliver(const std::vector<engine::plugins::PurchaseUpdate>& updates)
    {
        const auto listeners = m_listeners;
        for (const auto& [id, listener] : listeners)
            listener(updates);
    }
    [[nodiscard]] std::size_t subscriberCount() const { return m_listeners.size(); }

private:
    std::map<int, UpdateListener> m_listeners;
    int m_lastId = 0;
};

} // namespace velmor::app::fakes
