#pragma once
// The plan upgrade page (route "planUpgrade"): the user's running order traded in for
// another plan or more devices, paying only the difference. Entering it asks the service
// for the order and any upgrade of it being paid; such an upgrade goes straight to its
// payment page, an expired or foreign order cannot be upgraded, and otherwise the page
// offers a target plan and device count and asks the service what the move costs.
//
// Busy covers the load, a price query started by the user and a payment from its start
// until the store model has answered; the stepper, the dropdown and the pay button wait
// meanwhile.
#include "app/account/model/user_model.h"
#include "app/foundation/assets/brand_assets.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/text/json.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/router/account_guard.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_table.h"
#include "app/shell/views/busy_action.h"
#include "app/shell/views/screen_state.h"
#include "app/store/model/access_model.h"
#include "app/store/model/store_model.h"
#include "app/store/records/access.h"
#include "app/store/records/plan.h"
#include "app/store/screens/my_plans_page_state.h"
#include "app/store/screens/payment_reply.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace velmor::app {

class AccessModel;
class StoreModel;
class UserModel;

inline constexpr std::chrono::seconds kUpgradePlansMaxAge{10};
// Hundredths of a yuan.
inline constexpr double kDefaultUpgradeMinimum = 1000.0;

// The remote "plan_upgrade_min_amount" (hundredths) in yuan: 10.0 when absent or not a number.
[[nodiscard]] double upgradeMinimumOf(const std::optional<QString>& configured);

// The upgrade order of the plans: vip plans first; within a type the longer advertised
// duration first, then the dearer plan. A strict weak order (sort it stably).
[[nodiscard]] bool comparePlansForUpgrade(const Plan& a, const Plan& b);

// Sorts `plans` in place and proposes a target for the order's plan `pid`: a regular plan
// gets the vip plan of its length (or the shortest longer one), any other plan the one
// just above it in the order, the top plan itself. None for no plans.
[[nodiscard]] std::optional<Plan> chooseDefaultPlan(std::vector<Plan>& plans, const std::optional<QString>& pid);

// The payment body of an upgrade: "pid", "currency" (null), "link" (the devices beyond the
// plan's own as text, "0" when none) and "upgrading_from_oid" when the order is known.
[[nodiscard]] Json upgradeOrderBody(const Plan& plan, qint64 devices, const std::optional<QString>& fromOid);

// What a price reply says, in yuan.
struct UpgradeQuote {
    // The trade-in of the running order.
    std::optional<double> discount;
    // The amount to pay when the service names it.
    std::optional<double> price;
    // The amounts follow the plan and devices: every change asks again.
    bool dynamicPricing = false;
};
[[nodiscard]] UpgradeQuote readUpgradeQuote(const Json& reply);

// The target's price for `devices`; none without a target or for one without devices of
// its own, which has no total.
[[nodiscard]] std::optional<double> upgradeNewTotal(const std::optional<Plan>& plan, qint64 devices);
// The amount due: the service's price when given, else the new total less the trade-in.
// Not held at 0. None when neither is known.
[[nodiscard]] std::optional<double> upgradeAmountDue(const UpgradeQuote& quote, std::optional<double> newTotal);

class PlanUpgradePageState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route table")
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool upgradeable READ upgradeable NOTIFY changed)
    Q_PROPERTY(bool expired READ expired NOTIFY changed)
    Q_PROPERTY(QString notUpgradeableMessage READ notUpgradeableMessage NOTIFY changed)
    Q_PROPERTY(QString notUpgradeableButton READ notUpgradeableButton NOTIFY changed)
    Q_PROPERTY(bool hasCurrentOrder READ hasCurrentOrder NOTIFY changed)
    Q_PROPERTY(QString currentName READ currentName NOTIFY changed)
    Q_PROPERTY(QString currentDetails READ currentDetails NOTIFY changed)
    Q_PROPERTY(QString tradeInText READ tradeInText NOTIFY changed)
    // One map per plan: "label" (two lines at most), "vip", "badge" (the picture's URL,
    // empty while pending or missing).
    Q_PROPERTY(QVariantList planEntries READ planEntries NOTIFY changed)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(bool selectedVip READ selectedVip NOTIFY changed)
    Q_PROPERTY(int devices READ devicesShown NOTIFY changed)
    Q_PROPERTY(QString devicesLabel READ devicesLabel NOTIFY changed)
    Q_PROPERTY(bool minusEnabled READ minusEnabled NOTIFY changed)
    Q_PROPERTY(bool plusEnabled READ plusEnabled NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(QString toPayText READ toPayText NOTIFY changed)
    Q_PROPERTY(QString checkoutMessage READ checkoutMessage NOTIFY changed)
    // Empty unless the amount due is below the minimum.
    Q_PROPERTY(QString minimumMessage READ minimumMessage NOTIFY changed)
    Q_PROPERTY(bool canUpgrade READ canUpgrade NOTIFY changed)

public:
    struct Dependencies {
        // Written out, not defaulted: so the defaults below can serve the `= {}` argument of
        // the enclosing class's constructor.
        Dependencies() {}
        std::function<UserModel*()> userModel = appUserModel;
        std::function<StoreModel*()> storeModel = appStoreModel;
        std::function<AccessModel*()> accessModel = appAccessModel;
        TranslateFirst translate = translateFirstOfApp;
        std::function<std::optional<QString>(const QString& key)> configValue = RemoteConfig::value;
        std::function<QString()> appId = [] { return AppContext::appId(); };
        // The brand's asset of a template; none when it has none.
        std::function<QCoro::Task<std::optional<QString>>(QString assetTemplate)> resolveAsset =
            [](QString assetTemplate) { return resolveBrandAsset(std::move(assetTemplate)); };
        std::function<QCoro::Task<void>(NavigationContext context, bool replaceCurrent)> requireAccount =
            [](NavigationContext at, bool replaceCurrent) {
                return velmor::app::requireAccount(std::move(at), replaceCurrent);
            };
        // The payment-method chooser: the chosen name, none when closed.
        std::function<QCoro::Task<std::optional<QString>>()> chooseMethod;
        std::function<void()> showProgress;
        std::function<void()> dismissProgress;
        std::function<void(QString message)> showCheckoutFailed;
        // openPaymentFromReply in place of this page.
        std::function<void(Json reply, QString method, std::optional<QString> fromOid)> openPayment;
        // A route opened in place of this page.
        std::function<void(QString name, RouteValue extra)> replaceWith;
        // The pay link of an upgrade already being paid, opened as a payment reply's is.
        std::function<void(QString link)> openPayLink = openPendingPayLink;
    };

    // Members not given are the app's models and configuration as declared; the dialogs and
    // routes, which need a page, are filled in here through `at`.
    PlanUpgradePageState(PlanUpgradeRouteArgs args, std::optional<NavigationContext> at = std::nullopt,
                         Dependencies dependencies = {}, QObject* parent = nullptr);
    ~PlanUpgradePageState() override;

    // The page is open: the badges, the account model followed, and the first entry.
    void start();
    // Entering the page: a signed-out user is asked for an account after the frame; a
    // signed-in one without a known order gets it loaded, unless something is running.
    void onDependenciesChanged();

    QCoro::Task<void> loadOrder();
    // Runs when `initial` or when nothing else runs.
    QCoro::Task<void> queryDiscount(bool initial = false);
    void applyDiscountReply(const Json& reply);
    void selectPlan(const Plan& plan);
    Q_INVOKABLE void selectPlanAt(int index);
    Q_INVOKABLE void addDevice();
    Q_INVOKABLE void removeDevice();
    // The pay button: the chooser, then payUpgrade with its method.
    Q_INVOKABLE void upgradePressed();
    QCoro::Task<void> onUpgradePressed();
    QCoro::Task<void> payUpgrade(QString method);
    // The not-upgradeable view's button: the store in place of this page.
    Q_INVOKABLE void openStore();

    // --- what the page holds
    [[nodiscard]] bool busy() const { return m_action.busy(); }
    [[nodiscard]] bool loading() const;
    [[nodiscard]] bool upgradeable() const { return m_upgradeable; }
    [[nodiscard]] bool dynamicPricing() const { return m_quote.dynamicPricing; }
    [[nodiscard]] const UpgradeQuote& quote() const { return m_quote; }
    [[nodiscard]] const std::optional<Access>& currentOrder() const { return m_currentOrder; }
    [[nodiscard]] const std::optional<Access>& upgradeOrder() const { return m_upgradeOrder; }
    [[nodiscard]] const std::vector<Plan>& plans() const { return m_plans; }
    [[nodiscard]] const std::optional<Plan>& selectedPlan() const { return m_selected; }
    [[nodiscard]] qint64 devices() const { return m_devices; }
    [[nodiscard]] qint64 maxExtraDevices() const { return m_maxExtraDevices; }
    [[nodiscard]] double minAmount() const { return m_minAmount; }
    [[nodiscard]] std::optional<double> newTotal() const;
    [[nodiscard]] std::optional<double> toPay() const;

    // --- what the page shows
    [[nodiscard]] bool expired() const;
    [[nodiscard]] QString notUpgradeableMessage() const;
    [[nodiscard]] QString notUpgradeableButton() const;
    [[nodiscard]] bool hasCurrentOrder() const { return m_currentOrder.has_value(); }
    [[nodiscard]] QString currentName() const;
    [[nodiscard]] QString currentDetails() const;
    [[nodiscard]] QString tradeInText() const;
    // The dropdown's text of a plan: name, devices and data, joined by ", ".
    [[nodiscard]] QString planLabel(const Plan& plan) const;
    [[nodiscard]] QVariantList planEntries() const;
    [[nodiscard]] int selectedIndex() const;
    [[nodiscard]] bool hasSelection() const { return m_selected.has_value(); }
    [[nodiscard]] bool selectedVip() const { return m_selected && m_selected->isVip(); }
    [[nodiscard]] int devicesShown() const { return static_cast<int>(m_devices); }
    [[nodiscard]] QString devicesLabel() const;
    [[nodiscard]] bool minusEnabled() const;
    [[nodiscard]] bool plusEnabled() const;
    [[nodiscard]] QString totalText() const;
    [[nodiscard]] QString toPayText() const;
    [[nodiscard]] QString checkoutMessage() const;
    [[nodiscard]] bool belowMinimum() const;
    [[nodiscard]] QString minimumMessage() const;
    [[nodiscard]] bool canUpgrade() const;

signals:
    void changed();

private:
    QCoro::Task<void> resolveBadge(QString assetTemplate, bool vip);
    void stepDevices(qint64 step);
    void redraw();
    [[nodiscard]] QString translated(const QStringList& keys, const PlaceholderValues& args = {}) const;
    [[nodiscard]] QString dataText(qint64 flow) const;
    [[nodiscard]] QString priceText(double amount) const;
    [[nodiscard]] QString token() const;
    [[nodiscard]] QString userOid() const;
    [[nodiscard]] std::optional<QString> currentOid() const;
    [[nodiscard]] bool signedIn() const;
    [[nodiscard]] NavigationContext context() const;

    Dependencies m_deps;
    std::optional<NavigationContext> m_context;
    std::optional<QString> m_preselectedPid;
    std::optional<qint64> m_preselectedDevices;
    std::optional<Access> m_currentOrder;
    std::optional<Access> m_upgradeOrder;
    std::vector<Plan> m_plans;
    std::optional<Plan> m_selected;
    qint64 m_devices = 0;
    // The load, a price query the user started, a payment.
    BusyAction m_action;
    bool m_upgradeable = true;
    UpgradeQuote m_quote;
    qint64 m_maxExtraDevices = 20;
    double m_minAmount = kDefaultUpgradeMinimum / 100.0;
    QString m_regularBadge;
    QString m_vipBadge;
    Plan m_emptyPlan;
    bool m_started = false;
};

} // namespace velmor::app
