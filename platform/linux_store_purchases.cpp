/*
 * Answers store calls without contacting any service; a query returns the error as data while a
 * purchase throws it, both built by one helper.
 */
#include "platform/linux_store_purchases.h"

namespace velmor::platform {

namespace {

engine::plugins::StoreError unavailable()
{
    return {QString::fromLatin1(LinuxStorePurchases::kUnavailableCode),
            QString::fromLatin1(LinuxStorePurchases::kUnavailableMessage)};
}

} // namespace

QCoro::Task<bool> LinuxStorePurchases::isAvailable()
{
    co_return false;
}

QCoro::Task<engine::plugins::StoreProductQuery> LinuxStorePurchases::queryProductDetails(QStringList)
{
    engine::plugins::StoreProductQuery answer;
    answer.error = unavailable();
    co_return answer;
}

QCoro::Task<bool> LinuxStorePurchases::purchase(engine::plugins::PurchaseRequest)
{
    throw engine::plugins::StorePlatformError(unavailable());
    // Never reached, but it makes this a coroutine: the exception is kept in the task and rethrown
    // at co_await, not thrown from the call itself.
    co_return false;
}

int LinuxStorePurchases::subscribe(UpdateListener)
{
    // Nothing is ever delivered; the id only lets the caller cancel as it would elsewhere.
    return ++m_lastSubscription;
}

// No listener is kept, so any id is accepted and ignored.
void LinuxStorePurchases::cancel(int) {}

QCoro::Task<void> LinuxStorePurchases::completePurchase(engine::plugins::PurchaseUpdate)
{
    co_return;
}

} // namespace velmor::platform
