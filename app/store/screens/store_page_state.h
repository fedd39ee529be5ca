#pragma once
// The store page (route "store"): the plans in a regular and a vip tab, the devices to buy,
// a coupon, and the checkout that ends on the payment pending page. On a store build with
// the in-app purchase view asked for, that view takes the plan area in place of the lists.
//
// The page owns the coupon's state; the coupon entry only shows it. Busy covers a checkout
// or a coupon check from its start until the store model has answered, and a second one
// does nothing meanwhile.
#include "app/account/model/user_model.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/text/json.h"
#include "app/content/screens/notices/shop_popup.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/desktop/desktop_seams.h"
#include "app/shell/router/account_guard.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_table.h"
#include "app/shell/views/busy_action.h"
#include "app/shell/views/screen_state.h"
#include "app/store/model/store_model.h"
#include "app/store/model/store_seams.h"
#include "app/store/records/plan.h"
#include "app/store/screens/coupon_entry_state.h"
#include "app/store/screens/my_plans_page_state.h"
#include "app/store/screens/plan_list_view_state.h"
#include "velmor/engine/plugins/analytics.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmor::app {

class IapStoreViewState;
class Preferences;
class StoreModel;
class UserModel;


inline constexpr const char* kPlanDiffPopupCountKey = "planDiffPopupCount";
inline constexpr qint64 kDefaultMaxExtraDevices = 20;
inline constexpr std::chrono::seconds kStoreConfigMaxAge{60};
inline constexpr std::chrono::seconds kStorePlansMaxAge{10};
// Below this width a discounted total shows without the full one struck through.
inline constexpr double kNarrowStoreWidth = 390.0;

// The remote "max_extra_devices" as a whole number; 20 when absent or not one.
[[nodiscard]] qint64 maxExtraDevicesOf(const std::optional<QString>& configured);

// The device count a first selection starts at: the route's count held between the plan's
// own devices and those plus the extra ones.
[[nodiscard]] qint64 clampedDevices(qint64 requested, qint64 link, qint64 maxExtra);

// The vip plan that costs no more than `selected` with `devices`: same duration, a price
// above 0, no dearer in total nor per device (a unit of slack each), the cheapest first in
// list order. None for a vip or deviceless selection.
[[nodiscard]] std::optional<Plan> recommendedVipPlan(const std::optional<Plan>& selected, qint64 devices,
                                                     const std::vector<Plan>& vipPlans);

// The order body of a checkout and of a coupon check: "pid", "currency" (null), "link"
// (the devices beyond the plan's own, "0" when none), "coupons".
[[nodiscard]] Json storeOrderBody(const Plan& plan, qint64 devices, const QStringList& coupons);

// The begin-checkout item of a plan bought for `devices`, and the checkout's value.
[[nodiscard]] engine::plugins::AnalyticsItem checkoutItem(const Plan& plan, qint64 devices);
[[nodiscard]] double checkoutValue(const Plan& plan, qint64 devices);

class StorePageState : public ScreenState, public RouteAware {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route table")
    Q_PROPERTY(int initialTab READ initialTab CONSTANT)
    // The tab in front (0 regular, 1 vip), as the tab bar shows it.
    Q_PROPERTY(int currentTab READ currentTab WRITE setCurrentTab NOTIFY changed)
    Q_PROPERTY(QString noticeBar READ noticeBar NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // The in-app purchase view takes the plan area (a store build that asked for it).
    Q_PROPERTY(bool showsStoreView READ showsStoreView CONSTANT)
    Q_PROPERTY(QObject* regularList READ regularList CONSTANT)
    Q_PROPERTY(QObject* vipList READ vipList CONSTANT)
    Q_PROPERTY(QObject* storeView READ storeView CONSTANT)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(int devices READ devicesShown NOTIFY changed)
    Q_PROPERTY(QString devicesLabel READ devicesLabel NOTIFY changed)
    Q_PROPERTY(bool minusEnabled READ minusEnabled NOTIFY changed)
    Q_PROPERTY(bool plusEnabled READ plusEnabled NOTIFY changed)
    Q_PROPERTY(bool hasTotal READ hasTotal NOTIFY changed)
    Q_PROPERTY(bool discounted READ discounted NOTIFY changed)
    Q_PROPERTY(QString discountedTotal READ discountedTotal NOTIFY changed)
    Q_PROPERTY(QString fullTotal READ fullTotal NOTIFY changed)
    Q_PROPERTY(bool showsFullTotal READ showsFullTotal NOTIFY changed)
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY changed)
    // Empty: no hint.
    Q_PROPERTY(QString vipHint READ vipHint NOTIFY changed)
    Q_PROPERTY(bool couponEnabled READ couponEnabled NOTIFY changed)
    Q_PROPERTY(QObject* couponEntry READ couponEntry CONSTANT)
    Q_PROPERTY(bool couponRejected READ couponRejected NOTIFY changed)
    Q_PROPERTY(QString couponError READ couponError NOTIFY changed)
    Q_PROPERTY(bool extraTime READ extraTime NOTIFY changed)
    Q_PROPERTY(QString finalDays READ finalDaysText NOTIFY changed)
    Q_PROPERTY(QString planDays READ planDays NOTIFY changed)
    Q_PROPERTY(bool canCheckout READ canCheckout NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    struct Dependencies {
        // Written out, not defaulted: so the defaults below can serve the `= {}` argument of
        // the enclosing class's constructor.
        Dependencies() {}
        std::function<StoreModel*()> storeModel = appStoreModel;
        std::function<UserModel*()> userModel = appUserModel;
        std::shared_ptr<Preferences> preferences;
        TranslateFirst translate = translateFirstOfApp;
        std::function<std::optional<QString>(const QString& key)> configValue = RemoteConfig::value;
        std::function<qint64()> popupDisplayLimit = [] { return RemoteConfig::popupDisplayLimit(); };
        // RemoteConfig.load when the cached copy is older than `maxAge`.
        std::function<QCoro::Task<void>(std::chrono::milliseconds maxAge)> reloadConfig =
            [](std::chrono::milliseconds maxAge) { return RemoteConfig::refresh(maxAge); };
        std::function<bool()> isStoreBuild = [] { return AppContext::isStoreBuild(); };
        std::function<QCoro::Task<bool>()> loadPlatformFlag = [] { return desktopSeams().loadPlatformFlag(); };
        std::function<void(QString screen)> showTour = [](QString screen) {
            storeSeams().showTourForPage(std::move(screen));
        };
        std::function<void(QString name, Json params)> logEvent = [](QString name, Json params) {
            if (auto analytics = serviceLocator().get<AnalyticsService>())
                spawn(logEventDetached(analytics, std::move(name), std::move(params)));
        };
        std::function<void(std::optional<QString> coupon, std::vector<engine::plugins::AnalyticsItem> items,
                           double value)>
            logPurchase =
                [](std::optional<QString> coupon, std::vector<engine::plugins::AnalyticsItem> items, double value) {
                    if (auto analytics = serviceLocator().get<AnalyticsService>())
                        spawn(analytics->logPurchase(std::move(coupon), std::move(items), value));
                };
        std::function<QCoro::Task<void>(NavigationContext context)> requireAccount = [](NavigationContext at) {
            return velmor::app::requireAccount(std::move(at));
        };
        // The payment-method chooser: the chosen name, none when closed.
        std::function<QCoro::Task<std::optional<QString>>()> chooseMethod;
        // The free-checkout popup; true: confirmed.
        std::function<QCoro::Task<bool>()> confirmFreeCheckout;
        // The regular-versus-vip popup with its check box.
        std::function<QCoro::Task<void>(bool notShowAgain, std::function<void(std::optional<bool>)> onChanged)>
            showComparisonPopup;
        std::function<QCoro::Task<void>(ShopPopupHost host)> showShopPopup = velmor::app::showShopPopup;
        std::function<void(QString message)> showCheckoutFailed;
        // A new progress dialog, and its dismissal.
        std::function<void()> showProgress;
        std::function<void()> dismissProgress;
        // openPaymentFromReply without an order to replace.
        std::function<void(Json reply, QString method)> openPayment;
        // The plan lists' own readings; empty: the app's.
        PlanListViewState::Options listOptions;
    };

    // Members not given are the app's models, configuration and analytics as declared; the
    // dialogs and routes, which need a page, are filled in here through `context`.
    StorePageState(StoreRouteArgs args, std::optional<NavigationContext> context = std::nullopt,
                   Dependencies dependencies = {}, QObject* parent = nullptr);
    ~StorePageState() override;

    // The page is open: the popup count, the configuration reload and the shop popup, the
    // plans and the tour, the platform flag; the route observer from now on.
    void start();

    // --- what the page shows
    [[nodiscard]] int initialTab() const { return m_initialTab; }
    [[nodiscard]] QString noticeBar() const;
    [[nodiscard]] bool loading() const;
    [[nodiscard]] bool showsStoreView() const { return m_showsStoreView; }
    [[nodiscard]] QObject* regularList() const { return m_regularList; }
    [[nodiscard]] QObject* vipList() const { return m_vipList; }
    // The in-app purchase view's state on a store build that shows it, else none.
    [[nodiscard]] QObject* storeView() const;
    [[nodiscard]] int currentTab() const { return m_tab; }
    // Another tab in front: a selection of the other tab is put aside for when its tab is
    // back, and the new tab's own earlier pick (while still on sale) comes back, else none.
    void setCurrentTab(int tab);
    [[nodiscard]] const std::optional<Plan>& selectedPlan() const { return m_selected; }
    // A selected plan of the tab in front: only such a plan is shown in the checkout panel
    // and checked out.
    [[nodiscard]] bool hasSelection() const;
    [[nodiscard]] qint64 devices() const { return m_devices; }
    [[nodiscard]] int devicesShown() const { return static_cast<int>(m_devices); }
    [[nodiscard]] QString devicesLabel() const;
    [[nodiscard]] bool minusEnabled() const;
    [[nodiscard]] bool plusEnabled() const;
    [[nodiscard]] bool hasTotal() const;
    [[nodiscard]] bool discounted() const { return m_discounted; }
    [[nodiscard]] QString discountedTotal() const;
    [[nodiscard]] QString fullTotal() const;
    [[nodiscard]] bool showsFullTotal() const;
    [[nodiscard]] double windowWidth() const { return m_windowWidth; }
    void setWindowWidth(double width);
    [[nodiscard]] QString vipHint() const;
    [[nodiscard]] bool couponEnabled() const;
    [[nodiscard]] QObject* couponEntry() const { return m_couponEntry; }
    [[nodiscard]] CouponCodeController& couponText() const { return *m_couponText; }
    [[nodiscard]] bool couponExpanded() const { return m_couponExpanded; }
    [[nodiscard]] bool couponRejected() const { return m_couponRejected; }
    [[nodiscard]] bool couponAccepted() const { return m_couponAccepted; }
    [[nodiscard]] bool couponValidated() const { return m_couponValidated; }
    [[nodiscard]] const QString& couponErrorText() const { return m_couponErrorText; }
    [[nodiscard]] QString couponError() const;
    [[nodiscard]] bool extraTime() const { return m_extraTime; }
    [[nodiscard]] const QString& finalPriceText() const { return m_finalPriceText; }
    [[nodiscard]] const QString& finalDaysText() const { return m_finalDaysText; }
    [[nodiscard]] QString planDays() const;
    [[nodiscard]] const QStringList& appliedCoupons() const { return m_coupons; }
    [[nodiscard]] const std::optional<QString>& pendingCoupon() const { return m_pendingCoupon; }
    [[nodiscard]] qint64 maxExtraDevices() const { return m_maxExtraDevices; }
    [[nodiscard]] qint64 comparisonPopupCount() const { return m_popupCount; }
    [[nodiscard]] bool notShowAgain() const { return m_notShowAgain; }
    [[nodiscard]] bool canCheckout() const;
    [[nodiscard]] bool busy() const { return m_action.busy(); }
    [[nodiscard]] std::optional<Plan> recommendVipPlan() const;

    // --- the plans and the devices
    void selectPlan(const std::optional<Plan>& plan);
    Q_INVOKABLE void addDevice();
    Q_INVOKABLE void removeDevice();

    // --- the checkout
    Q_INVOKABLE void checkoutPressed();
    QCoro::Task<void> onCheckoutPressed();
    QCoro::Task<void> checkout(QString method);

    // --- the coupon
    QCoro::Task<void> applyCoupon(std::optional<QString> currency = std::nullopt);
    // The check's data map, {"error": message} for a failed check; none when nothing came
    // back (no page to ask from, or an ended session).
    QCoro::Task<std::optional<Json>> validateCoupon(QStringList coupons, qint64 devices, Plan plan);
    void applyCouponResult(const std::optional<Json>& result, const QString& currency = QStringLiteral("rmb"));
    void resetCoupon();
    void removeCoupon();
    void toggleCouponEntry();
    void applyPendingCoupon();
    // After the next frame, checks the typed coupon again (the page uncovered, the app
    // back in front).
    void recheckCouponAfterFrame();

    // --- the tabs and the popups
    Q_INVOKABLE void tabTapped(int index);
    QCoro::Task<void> onTabTapped(int index);
    void setNotShowAgain(std::optional<bool> value);
    QCoro::Task<void> showShopPopup();
    // The user class changed since the plans were asked for: they are asked for again.
    void onDependenciesChanged();

    // RouteAware
    void didPush() override;
    void didPopNext() override;

signals:
    void changed();

private:
    QCoro::Task<void> startSteps();
    QCoro::Task<void> loadPlans(std::optional<std::chrono::milliseconds> maxAge, bool thenTour);
    QCoro::Task<void> runChosen(QString method);
    void redraw();
    [[nodiscard]] QString translated(const char* key, const PlaceholderValues& args = {}) const;
    [[nodiscard]] QString token() const;
    [[nodiscard]] bool signedIn() const;
    [[nodiscard]] double currentTotal() const;
    void watchApplication();

    Dependencies m_deps;
    std::optional<NavigationContext> m_context;
    int m_initialTab = 0;
    int m_tab = 0;
    // Each tab's selection while the other tab is in front.
    std::optional<Plan> m_tabPicks[2];
    bool m_showsStoreView = false;
    bool m_showIap = false;
    PlanListViewState* m_regularList = nullptr;
    PlanListViewState* m_vipList = nullptr;
    IapStoreViewState* m_storeView = nullptr;
    CouponCodeController* m_couponText = nullptr;
    CouponEntryState* m_couponEntry = nullptr;

    std::optional<Plan> m_selected;
    qint64 m_devices = 0;
    // A checkout or a coupon check.
    BusyAction m_action;
    qint64 m_maxExtraDevices = kDefaultMaxExtraDevices;
    std::optional<QString> m_preselectId;
    std::optional<QString> m_preselectPid;
    std::optional<qint64> m_devicesArgument;
    std::optional<QString> m_pendingCoupon;
    bool m_couponExpanded = false;
    bool m_couponRejected = false;
    bool m_couponAccepted = false;
    bool m_couponValidated = false;
    bool m_discounted = false;
    bool m_extraTime = false;
    QString m_finalPriceText;
    QString m_finalDaysText;
    QStringList m_coupons;
    QString m_couponErrorText = QStringLiteral("invalid_coupon");
    bool m_notShowAgain = false;
    qint64 m_popupCount = 0;
    QString m_lastUserClass;
    double m_windowWidth = 420.0;
    bool m_started = false;
};

} // namespace velmor::app
