#pragma once
// Store purchases on Linux: no app store sells the service's plans here, so the store is
// never available. A product query answers no products and the error "store unavailable";
// a purchase is refused with that platform error; the update stream stays silent.
#include "velmor/engine/plugins/store_purchases.h"

namespace velmor::platform {

class LinuxStorePurchases final : public engine::plugins::StorePurchases {
public:
    static constexpr const char* kUnavailableCode = "store_unavailable";
    static constexpr const char* kUnavailableMessage = "store unavailable";

    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<engine::plugins::StoreProductQuery> queryProductDetails(QStringList ids) override;
    QCoro::Task<bool> purchase(engine::plugins::PurchaseRequest request) override;
    int subscribe(UpdateListener listener) override;
    void cancel(int subscription) override;
    QCoro::Task<void> completePurchase(engine::plugins::PurchaseUpdate update) override;

private:
    int m_lastSubscription = 0;
};

} // namespace velmor::platform
