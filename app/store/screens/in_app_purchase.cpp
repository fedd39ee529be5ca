/*
 * Keeps the state that a purchase flow shares within the process, and the stored map of
 * transactions still to be completed. The free functions work on one function-local state: a
 * verification count that callers change through a reference, and a progress dialog whose kept
 * handle is the way to dismiss it. PendingTransactionStore takes its lock for each read or change
 * of the map, reads the whole JSON value, alters it in memory and writes it back whole. Without a
 * secure store it reads as empty and writes nothing.
 */
#include "app/store/screens/in_app_purchase.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/services/service_environment.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/text/json.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/time/clock.h"
#include "app/foundation/transport/request_signing.h"
#include "velmor/engine/plugin_registry.h"

namespace velmor::app {

namespace {

struct PurchaseFlow {
    int verificationsInFlight = 0;
    // Cleared whenever it is dismissed, so a handle that exists is showing.
    std::optional<ProgressDialog> progress;
};

PurchaseFlow& flow()
{
    static PurchaseFlow state;
    return state;
}

// Takes both parameters by value, so the coroutine frame owns them: the shared handle can be
// replaced or cleared while this still waits for the dialog.
QCoro::Task<void> runProgress(ProgressDialog dialog, NavigationContext context)
{
    auto showing = dialog.show(std::move(context));
    (void)co_await std::move(showing);
}

} // namespace

// Hands out a reference: callers count up and down themselves, and keeping the value at 0 or above
// is up to them.
int& receiptVerificationsInFlight()
{
    return flow().verificationsInFlight;
}

bool purchaseProgressShowing()
{
    return flow().progress.has_value();
}

void showPurchaseProgress(const NavigationContext& context)
{
    PurchaseFlow& state = flow();
    if (state.progress)
        state.progress->dismiss();
    // emplace() destroys the old handle, so the old dialog has to be dismissed before this, while
    // it can still be reached.
    state.progress.emplace();
    spawn(runProgress(*state.progress, context));
}

void dismissPurchaseProgress()
{
    PurchaseFlow& state = flow();
    if (state.progress)
        state.progress->dismiss();
    state.progress.reset();
}

void resetPurchaseFlowForTesting()
{
    dismissPurchaseProgress();
    flow().verificationsInFlight = 0;
}

QString transactionKey(const engine::plugins::PurchaseUpdate& update)
{
    // Product "gold" with purchase "77" gives "gold77"; without a purchase id it gives "gold".
    return update.productId + update.purchaseId.value_or(QString());
}

QString applicationUserName(const std::optional<User>& user)
{
    const QString uid = user ? user->uid.value_or(QString()) : QString();
    const QString app = user ? user->app.value_or(QString()) : QString();
    // The "|" keeps the two fields apart: "ab" with "c" and "a" with "bc" hash different texts. No
    // user at all hashes just "|", the same as a user with neither field.
    return md5Hex(uid + QLatin1Char('|') + app);
}

QString paymentMethodOf(const engine::plugins::PurchaseUpdate& update)
{
    QString method = update.verificationSource;
    return method.remove(QLatin1Char('_'));
}

PendingTransactionStore::PendingTransactionStore(std::function<std::shared_ptr<SecureStore>()> store, NowMs now)
    : m_store(std::move(store))
    , m_now(std::move(now))
{
    // The default looks the store up at each use, not here, so this object may be made before the
    // secure store is ready.
    if (!m_store)
        m_store = [] { return serviceLocator().getIfReady<SecureStore>(); };
    if (!m_now)
        m_now = [] { return clock().nowMs(); };
}

QCoro::Task<PendingTransactions> PendingTransactionStore::read()
{
    // Declared before the guard and so destroyed after it: the mutex is still there when the guard
    // goes.
    const std::shared_ptr<AsyncMutex> lock = m_lock;
    auto locking = lock->lock();
    auto guard = co_await std::move(locking);
    auto reading = readUnlocked();
    PendingTransactions map = co_await std::move(reading);
    co_return map;
}

QCoro::Task<void> PendingTransactionStore::recordAttempt(QString key, engine::plugins::PurchaseUpdate update)
{
    const std::shared_ptr<AsyncMutex> lock = m_lock;
    auto locking = lock->lock();
    auto guard = co_await std::move(locking);
    auto reading = readUnlocked();
    PendingTransactions map = co_await std::move(reading);
    // A first delivery inserts attempt 0 and leaves with 1; a second finds the entry and makes it
    // 2. The date is set at insertion only, so later deliveries keep the first one.
    auto found = map.find(key);
    if (found == map.end()) {
        std::optional<qint64> date;
        if (update.transactionDate)
            date = parseInteger(*update.transactionDate);
        found = map.emplace(key, std::map<QString, qint64>{{QStringLiteral("attempt"), 0},
                                                          {QStringLiteral("transactionDate"), date.value_or(m_now())}})
                    .first;
    }
    found->second[QStringLiteral("attempt")] += 1;
    auto writing = writeUnlocked(std::move(map));
    co_await std::move(writing);
}

QCoro::Task<void> PendingTransactionStore::remove(QString key)
{
    const std::shared_ptr<AsyncMutex> lock = m_lock;
    auto locking = lock->lock();
    auto guard = co_await std::move(locking);
    auto reading = readUnlocked();
    PendingTransactions map = co_await std::move(reading);
    map.erase(key);
    auto writing = writeUnlocked(std::move(map));
    co_await std::move(writing);
}

// Takes no lock itself; the caller must hold it until its own write is done, or another change
// could slip in between.
QCoro::Task<PendingTransactions> PendingTransactionStore::readUnlocked()
{
    PendingTransactions map;
    const std::shared_ptr<SecureStore> store = m_store();
    if (!store)
        co_return map;
    std::optional<Json> stored;
    try {
        auto reading = store->readJson(QString::fromLatin1(kPendingTransactionsStoreKey));
        stored = co_await std::move(reading);
    } catch (const std::exception&) {
        co_return map;
    }
    if (!stored || !stored->is_object())
        co_return map;
    for (const auto& [key, value] : stored->items()) {
        // An entry that is no map of integers makes the whole value unreadable.
        if (!value.is_object())
            co_return PendingTransactions{};
        std::map<QString, qint64> entry;
        for (const auto& [name, number] : value.items()) {
            // A fraction such as 1.5 is refused too. The result is a new empty map, not `map`,
            // which may already hold earlier entries.
            if (!number.is_number_integer())
                co_return PendingTransactions{};
            entry[toQString(name)] = number.get<qint64>();
        }
        map.emplace(toQString(key), std::move(entry));
    }
    co_return map;
}

QCoro::Task<void> PendingTransactionStore::writeUnlocked(PendingTransactions map)
{
    const std::shared_ptr<SecureStore> store = m_store();
    if (!store)
        co_return;
    const QString key = QString::fromLatin1(kPendingTransactionsStoreKey);
    // Stays without a value for an empty map, which asks the store to delete the key instead of
    // keeping an empty object.
    std::optional<QString> value;
    if (!map.empty()) {
        Json object = Json::object();
        for (const auto& [name, entry] : map) {
            Json fields = Json::object();
            for (const auto& [field, number] : entry)
                fields[toUtf8String(field)] = number;
            object[toUtf8String(name)] = std::move(fields);
        }
        value = toQString(object.dump());
    }
    auto writing = store->write(key, std::move(value));
    (void)co_await std::move(writing);
}

std::shared_ptr<engine::plugins::StorePurchases> platformStorePurchases()
{
    auto* plugins = serviceEnvironment().plugins;
    return plugins ? plugins->sharedPlugin<engine::plugins::StorePurchases>() : nullptr;
}

} // namespace velmor::app
