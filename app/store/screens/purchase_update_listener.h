#pragma once
// The home screen's listener to the app store's purchase updates (store builds, while a
// user is signed in). Every purchased or restored transaction the store delivers for
// completion is counted in the pending map, verified by the service (its receipt through
// the store model's payment entry, method "appstore") and completed with the store once
// verified; a retryable refusal leaves it for the store to deliver again and becomes final
// at the third delivery. Errors and cancellations are completed at once; pending
// transactions show the purchase flow's progress dialog. A transaction verified and
// completed in this process that the store delivers again is completed again and nothing
// more: no second verification, no dialog.
//
// A verification counts as verified only when the reply's data says "ok": any other status
// fails with its reason, so nothing is credited on a refusal. Each delivery's attempt is
// stored before its receipt is sent, and the updates of one batch run one after the other.
#include "app/account/model/account_calls.h"
#include "app/account/model/user_model.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/text/json.h"
#include "app/foundation/transport/transport_translation.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_value.h"
#include "app/store/model/store_model.h"
#include "app/store/records/plan.h"
#include "app/store/screens/in_app_purchase.h"
#include "app/store/screens/my_plans_page_state.h"
#include "app/store/screens/payment_reply.h"
#include "velmor/engine/plugins/store_purchases.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmor::app {

class StoreModel;
class UserModel;

// The home page's context while one is mounted; none otherwise.
[[nodiscard]] std::optional<NavigationContext> mountedHomeContext();
class PurchaseUpdateListener {
public:
    struct Dependencies {
        // Written out, not defaulted: so the defaults below can serve the `= {}` argument of
        // the enclosing class's constructor.
        Dependencies() {}
        // Members not given: the platform's store, the app's store and account models, the home
        // page's context while one is mounted, the app's translations, the secure store.
        std::function<std::shared_ptr<engine::plugins::StorePurchases>()> purchases = platformStorePurchases;
        std::function<StoreModel*()> storeModel = appStoreModel;
        std::function<UserModel*()> userModel = appUserModel;
        std::function<std::optional<NavigationContext>()> homeContext = mountedHomeContext;
        TranslateFirst translate = translateFirstOfApp;
        std::function<QString()> bundleId = [] { return AppContext::bundleId(); };
        // Opens "paymentStatus" over the home page with this extra.
        std::function<void(NavigationContext context, RouteMap extra)> openStatus = [](NavigationContext context,
                                                                                        RouteMap extra) {
            openPaymentStatus(context, std::move(extra));
        };
        std::function<void(QString name, Json params)> logEvent = [](QString name, Json params) {
            if (auto analytics = serviceLocator().getIfReady<AnalyticsService>())
                spawn(logEventDetached(analytics, std::move(name), std::move(params)));
        };
        std::function<void(Json params)> logAttribution = [](Json params) {
            spawn(logAttributionEvent(std::move(params)));
        };
        std::function<void()> refreshUserStatus;
        std::shared_ptr<PendingTransactionStore> pending;
    };

    explicit PurchaseUpdateListener(Dependencies dependencies = {});
    ~PurchaseUpdateListener();
    PurchaseUpdateListener(const PurchaseUpdateListener&) = delete;
    PurchaseUpdateListener& operator=(const PurchaseUpdateListener&) = delete;

    // The subscription to the store's update stream; a second call while subscribed does
    // nothing. While paused, batches wait and are handled in order on resume.
    void subscribe();
    void pause();
    void resume();
    void cancel();
    [[nodiscard]] bool subscribed() const { return m_subscription.has_value(); }
    [[nodiscard]] bool paused() const { return m_paused; }

    // One batch of updates, handled in the order given.
    QCoro::Task<void> onPurchaseUpdates(std::vector<engine::plugins::PurchaseUpdate> updates);

    [[nodiscard]] PendingTransactionStore& pending() { return *m_deps.pending; }

private:
    // What one transaction's verification knows.
    struct Verification {
        engine::plugins::PurchaseUpdate update;
        QString key;
        QString method;
        std::optional<Plan> plan;
    };

    static QCoro::Task<void> handle(std::shared_ptr<Dependencies> deps, std::shared_ptr<bool> alive,
                                    std::vector<engine::plugins::PurchaseUpdate> updates);
    static QCoro::Task<void> verify(std::shared_ptr<Dependencies> deps, engine::plugins::PurchaseUpdate update,
                                    QString key);
    static QCoro::Task<void> completePurchase(std::shared_ptr<Dependencies> deps, engine::plugins::PurchaseUpdate update,
                                              QString key);
    static QCoro::Task<void> onReceiptVerificationError(std::shared_ptr<Dependencies> deps, std::exception_ptr error,
                                                        Verification verification);
    static QCoro::Task<void> onReceiptVerified(std::shared_ptr<Dependencies> deps, Json reply,
                                               Verification verification);
    static void showError(const Dependencies& deps, QString title, QString message);
    void deliver(const std::vector<engine::plugins::PurchaseUpdate>& updates);

    std::shared_ptr<Dependencies> m_depsShared;
    Dependencies& m_deps;
    std::shared_ptr<engine::plugins::StorePurchases> m_store;
    std::optional<int> m_subscription;
    bool m_paused = false;
    std::vector<std::vector<engine::plugins::PurchaseUpdate>> m_held;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The app's listener, made by installInAppPurchase; null before.
[[nodiscard]] PurchaseUpdateListener* appPurchaseUpdateListener();

// Makes the app's listener and sets the home page's four purchase-update hooks to it. The
// store screens' install function calls it once per app root.
void installInAppPurchase();

} // namespace velmor::app
