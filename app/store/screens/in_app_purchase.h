#pragma once
// What the in-app purchase view and the purchase-update listener share: the count of
// receipt verifications under way, the one progress dialog of the purchase flow, the key
// of a transaction, the application user name a purchase is tied to, and the map of
// transactions the store delivered and the app has not completed yet (secure key
// "pendingTransactions": key -> {"attempt", "transactionDate"}).
//
// The map's read-modify-write steps run one after the other through a FIFO lock, so an
// attempt recorded for one delivery is never lost to the write of another.
#include "app/account/model/user.h"
#include "app/foundation/async/async_mutex.h"
#include "app/shell/router/navigator.h"
#include "app/shell/views/progress_dialog.h"
#include "velmor/engine/plugins/store_purchases.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velmor::app {

class SecureStore;

inline constexpr const char* kPendingTransactionsStoreKey = "pendingTransactions";

// The number of receipt verifications under way: 0 at the start of every batch of
// purchase updates, one more for each update that needs completion, one less for each
// completed transaction (never below 0). While it is 1 or more no purchase starts.
[[nodiscard]] int& receiptVerificationsInFlight();

// The purchase flow's progress dialog: showing while a handle exists that was not dismissed.
[[nodiscard]] bool purchaseProgressShowing();
// Dismisses the old handle (if any), then shows a new one on the context's root navigator.
void showPurchaseProgress(const NavigationContext& context);
// Dismisses the handle when one is set, then clears it.
void dismissPurchaseProgress();
// Forgets the count and the handle, for tests.
void resetPurchaseFlowForTesting();

// The product id directly followed by the purchase id (nothing when it has none).
[[nodiscard]] QString transactionKey(const engine::plugins::PurchaseUpdate& update);
// The MD5 digest (32 lower-case hexadecimal digits) of the user's uid, "|" and app; each
// absent field as the empty text.
[[nodiscard]] QString applicationUserName(const std::optional<User>& user);
// The verification source with every "_" removed ("app_store" gives "appstore").
[[nodiscard]] QString paymentMethodOf(const engine::plugins::PurchaseUpdate& update);

// Key -> {"attempt": n, "transactionDate": ms}.
using PendingTransactions = std::map<QString, std::map<QString, qint64>>;

class PendingTransactionStore {
public:
    using NowMs = std::function<qint64()>;

    // Empty members: the secure store of the service locator, the clock's time.
    explicit PendingTransactionStore(std::function<std::shared_ptr<SecureStore>()> store = {}, NowMs now = {});

    // The stored map; empty when nothing is stored, the value is no JSON object or the
    // read fails. Never fails.
    QCoro::Task<PendingTransactions> read();
    // Adds {"attempt": 0, "transactionDate"} when the key is absent (the update's date as
    // an integer, else now), adds 1 to the attempt and writes the whole map.
    QCoro::Task<void> recordAttempt(QString key, engine::plugins::PurchaseUpdate update);
    // Removes the key; writes what remains, or deletes the secure key when nothing does.
    QCoro::Task<void> remove(QString key);
    // The transactions verified and completed in this process: a store that delivers one of
    // them again has it completed again, never verified a second time.
    void rememberVerified(const QString& key) { m_verified.insert(key); }
    [[nodiscard]] bool wasVerified(const QString& key) const { return m_verified.contains(key); }

private:
    QCoro::Task<PendingTransactions> readUnlocked();
    QCoro::Task<void> writeUnlocked(PendingTransactions map);

    std::function<std::shared_ptr<SecureStore>()> m_store;
    NowMs m_now;
    std::shared_ptr<AsyncMutex> m_lock = std::make_shared<AsyncMutex>();
    QSet<QString> m_verified;
};

// The app store the platform registered (slot 9); null without one.
[[nodiscard]] std::shared_ptr<engine::plugins::StorePurchases> platformStorePurchases();

} // namespace velmor::app
