#pragma once
// The app-wide model of the store: the plans and prices of the catalogue split into
// regular, vip and points plans, the app-store products attached to them, and the single
// entry through which every payment reaches the service. Operations take callbacks and
// never fail to their callers; each says whether it ran at all, so that a caller can close
// its progress dialog or its pull header when nothing was sent.
#include "app/account/model/user_model.h"
#include "app/foundation/text/json.h"
#include "app/shell/router/navigator.h"
#include "app/store/records/plan.h"
#include "velmor/engine/plugins/store_purchases.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velmor::app {

class ApiClient;

// The store's answer for one product, and the plan it was attached to (none when no plan
// took it).
struct StoreProductEntry {
    engine::plugins::StoreProductDetails productDetail;
    std::optional<Plan> plan;
};

// The product details as the plan records read them.
[[nodiscard]] ProductDetails productDetailsOf(const engine::plugins::StoreProductDetails& detail);

class StoreModel : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StoreModel)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool payBusy READ payBusy NOTIFY changed)

public:
    using PlansCallback = std::function<void(const std::vector<Plan>& plans)>;
    using PaymentCallback = std::function<void(const Json& reply)>;

    // The fetch marker of a method's plans is this key with the method as its suffix.
    static constexpr const char* kPlansMarker = "plans";

    struct Dependencies {
        std::shared_ptr<ApiClient> api;
        // The request routine; empty: api->request.
        RequestRoutine request;
        // The platform's app store, asked for at first use; none (or an empty hook): a
        // store that is never available.
        std::function<std::shared_ptr<engine::plugins::StorePurchases>()> purchases;
        // The account model whose session pays and whose invalid-session handling ends a
        // refused one: the app's account model.
        std::function<UserModel*()> userModel = appUserModel;
        // Where plans find their store product ids; empty: the app's identity on a store
        // build, none elsewhere.
        std::function<std::optional<StoreIdentity>()> storeIdentity;
    };

    // The API client of the service locator and the platform's store plugin.
    [[nodiscard]] static Dependencies fromServiceLocator();

    explicit StoreModel(Dependencies dependencies, QObject* parent = nullptr);
    ~StoreModel() override;

    [[nodiscard]] const Json& lastPriceReply() const { return m_lastPriceReply; }
    [[nodiscard]] const std::vector<Plan>& regularPlans() const { return m_regularPlans; }
    [[nodiscard]] const std::vector<Plan>& vipPlans() const { return m_vipPlans; }
    [[nodiscard]] const std::vector<Plan>& pointPlans() const { return m_pointPlans; }
    // Store product id -> its entry, in the order the store answered.
    [[nodiscard]] const std::vector<std::pair<QString, StoreProductEntry>>& storeProducts() const
    {
        return m_storeProducts;
    }
    [[nodiscard]] const StoreProductEntry* storeProduct(const QString& id) const;
    // None until the store was asked.
    [[nodiscard]] std::optional<bool> storeAvailable() const { return m_storeAvailable; }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] bool payBusy() const { return m_payBusy; }

    // Loads the plans of `method` ("buy", "point", "" for all; anything else is "buy"),
    // splits and sorts them and attaches the store's products (with a token, or when
    // `withProducts` asks for the store's availability). Sends nothing while a load of the
    // method runs or while the last one in this language is younger than `maxAge`, and then
    // answers NotRun. onLoaded gets the points, regular and vip plans; a failure goes to
    // handleError with onError, without a notification. A language change during the
    // request loads once more and notifies once, at its end.
    QCoro::Task<CallOutcome> loadPlans(QString method, QString token, ErrorCallback onError = {},
                                       std::optional<std::chrono::milliseconds> maxAge = std::nullopt,
                                       PlansCallback onLoaded = {}, bool withProducts = false);

    // Sends a payment by its method: an app-store receipt ("appstore", "googleplay"), a
    // USDT transfer ("usdt") or a pay-link payment (any other), then onResult with the
    // service's reply. A failure (one thrown by onResult too) goes to handleError with
    // onError, without a notification. Answers NotRun, calling nothing, while another
    // payment runs, or without a context (given or the root navigator's) or an account
    // model.
    QCoro::Task<CallOutcome> pay(std::optional<NavigationContext> context, ErrorCallback onError, QString method,
                                 Json body, PaymentCallback onResult);

    // Checks coupons against a plan (body: "pid", "currency", "link", "coupons") with the
    // session's token, then onResult with the reply's data. A failure goes to handleError
    // with onError, without a notification. No busy guard. Answers NotRun, calling
    // nothing, without a context (given or the root navigator's); an invalid session ends
    // in the account model and calls neither callback.
    QCoro::Task<CallOutcome> validateCoupon(std::optional<NavigationContext> context, ErrorCallback onError, Json body,
                                            PaymentCallback onResult);

    // The failure end of every operation: onDone first; an error without a message becomes
    // one with the translation of "unexpected_error"; "invalid token" and "invalid user"
    // end the session through the account model when a page is mounted (and nothing more
    // happens without one); every other error goes to onError, then listeners are told
    // when `notify`.
    void handleError(std::exception_ptr error, ErrorCallback onError = {}, DoneCallback onDone = {},
                     bool notify = true);

    // The routine the store's requests go through, and the account model that pays (null
    // without one).
    [[nodiscard]] const RequestRoutine& requestRoutine() const { return m_dependencies.request; }
    [[nodiscard]] UserModel* userModel() const;

    // Drops the regular or vip plans that have no store product, until the next load. No
    // notification: the list that asks is drawing.
    void removePlansWithoutProducts(bool vip);

    // Forgets the plans, the last reply, the store's products and the plans' fetch markers
    // in every language; the store's availability stays. No notification.
    void reset();

signals:
    void changed();

private:
    // Steps of one load from the request to onLoaded; throws on any failure.
    QCoro::Task<void> runPlanLoad(QString method, QString token, QString language, bool withProducts,
                                  PlansCallback onLoaded);
    QCoro::Task<void> attachStoreProducts(QStringList wanted);
    QCoro::Task<bool> askStoreAvailability();
    [[nodiscard]] engine::plugins::StorePurchases* purchases();
    StoreProductEntry& storeProductEntry(const QString& id);

    Dependencies m_dependencies;
    std::shared_ptr<engine::plugins::StorePurchases> m_purchases;
    bool m_purchasesAsked = false;
    Json m_lastPriceReply = Json::object();
    std::vector<Plan> m_regularPlans;
    std::vector<Plan> m_vipPlans;
    std::vector<Plan> m_pointPlans;
    std::vector<std::pair<QString, StoreProductEntry>> m_storeProducts;
    std::optional<bool> m_storeAvailable;
    bool m_loading = false;
    bool m_payBusy = false;
};

// The app's store model, for code without a view (null while there is none). The app root
// sets it when it creates the model.
[[nodiscard]] StoreModel* appStoreModel();
void setAppStoreModel(StoreModel* model);

class AccessModel;

// The access load of a model that may be gone (then nothing happens).
QCoro::Task<void> loadAccessesOf(QPointer<AccessModel> model, QString token,
                                 std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// Connects the store's models to the account model's hooks: the reset of both at logout
// and account deletion (accesses first), the lookup of an access by order id and the
// access load. The app root calls it once.
void installStoreModelHooks(StoreModel& model, AccessModel& accesses);

} // namespace velmor::app
