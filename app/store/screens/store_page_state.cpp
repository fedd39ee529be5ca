/*
 * Drives the shop page: plan choice, device count, coupon check, checkout and the popups around
 * them. Picks from the plan lists or the purchase view arrive in selectPlan(), which sets the plan
 * and device count that totals, button states, coupon checks and orders are computed from. The
 * coupon check and the checkout share one busy action, so a second one is not begun while the
 * first runs. Waiting work is spawned as coroutines, which test a QPointer before touching the
 * page again. start() has to follow construction, since it begins the loading and the watching.
 */
#include "app/store/screens/store_page_state.h"

#include "app/account/model/account_error.h"
#include "app/account/model/user_model.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/text/config_values.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/real_format.h"
#include "app/foundation/text/text_form.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/desktop/desktop_seams.h"
#include "app/shell/router/account_guard.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/style/material_icons.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/busy_action.h"
#include "app/store/model/store_model.h"
#include "app/store/model/store_seams.h"
#include "app/store/records/prices.h"
#include "app/store/screens/checkout_payment.h"
#include "app/store/screens/iap_store_view_state.h"
#include "app/store/screens/payment_method_sheet.h"
#include "app/store/screens/payment_reply.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>

namespace velmor::app {

namespace {

// Plan times and a coupon's final_time are divided by this to give days. The division is between
// integers, so a part day is dropped: 4000 minutes show as 2 days.
constexpr qint64 kStoreMinutesPerDay = 1440;

// Passed to each planPrice() call here, and the coupon currency when applyCoupon() is given none.
const QString kStoreCurrency = QStringLiteral("rmb");

// A number or a text that reads as one; none otherwise.
std::optional<double> storeRealOf(const Json& map, std::string_view key)
{
    if (!map.is_object())
        return std::nullopt;
    const auto it = map.find(std::string(key));
    if (it == map.end() || it->is_null())
        return std::nullopt;
    if (it->is_number())
        return it->get<double>();
    if (it->is_string())
        return parseReal(QString::fromStdString(it->get<std::string>()));
    return std::nullopt;
}

// Reads one currency's figure from a nested map: {"final_prices": {"rmb": 4500}} with
// "final_prices" and "rmb" gives 4500. A missing key, an inner value that is no object, or an
// entry that does not read as a number gives none.
std::optional<double> storeEntryOf(const Json& map, std::string_view key, const QString& currency)
{
    if (!map.is_object())
        return std::nullopt;
    const auto it = map.find(std::string(key));
    if (it == map.end())
        return std::nullopt;
    return storeRealOf(*it, toUtf8String(currency));
}

// Does not wait for the dialog to close. The page's own context is preferred over the root
// navigator's; with neither, nothing is shown.
void showStoreDialog(const std::optional<NavigationContext>& context, MessageDialogOptions options)
{
    const std::optional<NavigationContext> at = context ? context : rootNavigatorKey().currentContext();
    if (at)
        spawn(showMessageDialog(*at, std::move(options)));
}

// With no context to show the dialog in, the answer is false, so the caller takes the same path as
// when the user declines.
QCoro::Task<bool> storeDialogConfirmed(std::optional<NavigationContext> context, MessageDialogOptions options)
{
    if (!context)
        context = rootNavigatorKey().currentContext();
    if (!context)
        co_return false;
    auto showing = showMessageDialog(*context, std::move(options));
    const RouteValue answer = co_await std::move(showing);
    co_return isConfirmed(answer);
}

QCoro::Task<void> storeDialogClosed(std::optional<NavigationContext> context, MessageDialogOptions options)
{
    auto showing = storeDialogConfirmed(std::move(context), std::move(options));
    const bool confirmed = co_await std::move(showing);
    (void)confirmed; // however it closes
}

// The platform's purchase flag, where the plan lists read it.
QCoro::Task<void> storePlatformFlagOf(QPointer<StorePageState> page, std::function<QCoro::Task<bool>()> load)
{
    auto loading = load();
    const bool flag = co_await std::move(loading);
    // The flag belongs to the application, so it is stored even when the page went during the
    // wait; the signal alone needs the page.
    AppContext::setPlatformFlag(flag);
    if (page)
        emit page->changed();
}

// The shared pointer is taken by value, so the coroutine keeps the preferences alive until the
// write ends, even if the page is gone by then.
QCoro::Task<void> storePopupCount(std::shared_ptr<Preferences> preferences, qint64 count)
{
    if (!preferences)
        co_return;
    auto storing = preferences->setInt(QString::fromLatin1(kPlanDiffPopupCountKey), count);
    const bool stored = co_await std::move(storing);
    (void)stored;
}

} // namespace

// An absent setting and one that does not parse as an integer both give the default.
qint64 maxExtraDevicesOf(const std::optional<QString>& configured)
{
    if (!configured)
        return kDefaultMaxExtraDevices;
    return parseInteger(*configured).value_or(kDefaultMaxExtraDevices);
}

// Keeps the count between the plan's own devices and that number plus the allowed extras. With
// link 5 and maxExtra 3, a request for 2 gives 5, 7 stays 7, and 20 gives 8.
qint64 clampedDevices(qint64 requested, qint64 link, qint64 maxExtra)
{
    return std::min(std::max(requested, link), link + maxExtra);
}

// Picks the cheapest VIP plan of the same duration whose price is close to, or below, what the
// regular choice costs. There is no advice without a selection, for a VIP selection, or for a plan
// with no devices, which would also mean dividing by zero below.
std::optional<Plan> recommendedVipPlan(const std::optional<Plan>& selected, qint64 devices,
                                       const std::vector<Plan>& vipPlans)
{
    if (!selected || selected->isVip() || selected->link <= 0 || vipPlans.empty())
        return std::nullopt;
    const double price = planPrice(*selected, kStoreCurrency);
    // A plan at 30 for 3 devices, taken with 5 devices, gives a total of 50 and 10 per device.
    const double total = price * static_cast<double>(devices) / static_cast<double>(selected->link);
    const double perDevice = price / static_cast<double>(selected->link);
    const Plan* best = nullptr;
    double bestPrice = 0.0;
    for (const Plan& vip : vipPlans) {
        if (vip.time != selected->time)
            continue;
        const double candidate = planPrice(vip, kStoreCurrency);
        // A plan without a positive price is passed over; it would otherwise win as the cheapest.
        if (candidate <= 0.0)
            continue;
        // A VIP plan that states no devices is counted as one device, which also avoids a division
        // by zero.
        const double candidatePerDevice = vip.link < 1 ? candidate : candidate / static_cast<double>(vip.link);
        // The VIP plan must cost less than 1 more than the regular choice, both in total and per
        // device. Against a total of 50 and 10 per device, a VIP plan at 50.5 for 5 devices passes
        // (50 > 49.5 and 10 > 9.1), while one at 51 fails because 50 > 50 is false.
        if (!(total > candidate - 1.0) || !(perDevice > candidatePerDevice - 1.0))
            continue;
        // The comparison is strict, so of two plans at the same price the earlier in the list is
        // kept.
        if (!best || candidate < bestPrice) {
            best = &vip;
            bestPrice = candidate;
        }
    }
    return best ? std::optional<Plan>(*best) : std::nullopt;
}

// Both the coupon check and the checkout build their body here, so the two requests have the same
// shape. The coupons key is written even for an empty list.
Json storeOrderBody(const Plan& plan, qint64 devices, const QStringList& coupons)
{
    Json body = planOrderBody(plan, devices);
    Json list = Json::array();
    for (const QString& coupon : coupons)
        list.push_back(toUtf8String(coupon));
    body["coupons"] = std::move(list);
    return body;
}

// category2 carries the plan's own device count and variant the chosen one, such as link-3 and
// link-5. The price is that of the plan itself, not scaled to the chosen devices as in
// checkoutValue().
engine::plugins::AnalyticsItem checkoutItem(const Plan& plan, qint64 devices)
{
    engine::plugins::AnalyticsItem item;
    item.currency = "CNY";
    if (plan.type)
        item.category = toUtf8String(*plan.type);
    item.category2 = "link-" + std::to_string(plan.link);
    if (plan.pid)
        item.id = toUtf8String(*plan.pid);
    item.name = toUtf8String(plan.displayName());
    item.variant = "link-" + std::to_string(devices);
    item.price = planPrice(plan, kStoreCurrency);
    item.quantity = 1;
    return item;
}

// Scales the plan's price to the chosen devices: 30 for 3 devices becomes 50 for 5. A plan without
// devices gives 0, which would look like a free order, so callers that start a payment test
// hasTotal() first.
double checkoutValue(const Plan& plan, qint64 devices)
{
    if (plan.link <= 0)
        return 0.0;
    return planPrice(plan, kStoreCurrency) * static_cast<double>(devices) / static_cast<double>(plan.link);
}

// ---------------------------------------------------------------- making the page

StorePageState::StorePageState(StoreRouteArgs args, std::optional<NavigationContext> context,
                               Dependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_deps(std::move(dependencies))
    , m_context(std::move(context))
    , m_preselectId(args.id)
    , m_preselectPid(args.pid)
    , m_devicesArgument(args.devices)
    , m_pendingCoupon(args.coupon)
{
    // From here on, a dependency the caller supplied is kept and an empty one gets its default.
    // The default dialogs read m_context when they are called, not now.
    if (!m_deps.preferences)
        m_deps.preferences = serviceLocator().get<Preferences>();
    if (!m_deps.chooseMethod) {
        m_deps.chooseMethod = [this]() {
            return showPaymentMethodSheet(m_context.value_or(NavigationContext()));
        };
    }
    if (!m_deps.confirmFreeCheckout) {
        m_deps.confirmFreeCheckout = [this]() {
            MessageDialogOptions options;
            options.title = translated("free_checkout_popup_title");
            options.message = translated("free_checkout_popup_msg");
            options.buttonLabel = translated("free_checkout_popup_btn");
            return storeDialogConfirmed(m_context, std::move(options));
        };
    }
    if (!m_deps.showComparisonPopup) {
        m_deps.showComparisonPopup = [this](bool notShowAgain, std::function<void(std::optional<bool>)> onChanged) {
            MessageDialogOptions options;
            options.topImage = DialogView::icon(iconNamed("info"), 48, currentBrandStyle().accentColor());
            options.title = translated("regular_vs_vip_title");
            options.message = translated("regular_vs_vip_body");
            options.buttonLabel = translated("popup_dismiss");
            options.notShowAgainValue = notShowAgain;
            options.notShowAgainLabel = translated("not_show_again");
            // The dialog reports a plain bool, while the hook takes an optional; setNotShowAgain()
            // ignores an empty one.
            options.onNotShowAgainChanged = [onChanged](bool value) { onChanged(value); };
            return storeDialogClosed(m_context, std::move(options));
        };
    }
    if (!m_deps.showCheckoutFailed) {
        m_deps.showCheckoutFailed = [this](QString message) {
            showStoreDialog(m_context, checkoutFailedDialog(translated("checkout_failed"), std::move(message)));
        };
    }
    // The context is looked up through a callback when it is needed, so a root navigator that has
    // none yet at construction can still serve later.
    fillProgressHooks(m_deps.showProgress, m_deps.dismissProgress,
                      [this] { return m_context ? m_context : rootNavigatorKey().currentContext(); });
    if (!m_deps.openPayment) {
        m_deps.openPayment = [this](Json reply, QString method) {
            openPaymentFromReply(m_context.value_or(NavigationContext()), reply, method);
        };
    }

    m_action = BusyAction({}, [this] { redraw(); });

    // Any type other than "vip", including none, opens the regular tab. Tab 0 is regular and tab 1
    // is VIP throughout, which is why isVip() is compared with the tab as 0 or 1.
    m_initialTab = args.type == QLatin1String("vip") ? 1 : 0;
    m_tab = m_initialTab;
    // The route's argument wins over the kind of build. The purchase view still needs a store
    // build, so showIAP alone changes no more than what loadPlans() passes to the model.
    m_showIap = args.showIAP.value_or(m_deps.isStoreBuild());
    m_showsStoreView = m_deps.isStoreBuild() && m_showIap;
    // Gives a usable limit at once; startSteps() reads the setting again after the configuration
    // is reloaded.
    m_maxExtraDevices = maxExtraDevicesOf(m_deps.configValue(QStringLiteral("max_extra_devices")));

    m_couponText = new CouponCodeController(this);
    CouponEntryActions actions;
    QPointer<StorePageState> self(this);
    actions.onApply = [this](std::optional<QString> currency) { return applyCoupon(std::move(currency)); };
    actions.onToggle = [this] { toggleCouponEntry(); };
    actions.onRemove = [this] { removeCoupon(); };
    actions.onReset = [this] { resetCoupon(); };
    m_couponEntry = new CouponEntryState(false, false, false, m_couponText, std::move(actions), std::nullopt, this);

    // Either the two plan lists are made or the purchase view, not both. This is why selectPlan()
    // tests each pointer before using it.
    if (!m_showsStoreView) {
        for (const bool vip : {false, true}) {
            PlanListViewState::Options options = m_deps.listOptions;
            options.type = vip ? QStringLiteral("vip") : QStringLiteral("regular");
            options.selected = std::nullopt;
            options.onSelect = [self](const std::optional<Plan>& plan) {
                if (self)
                    self->selectPlan(plan);
            };
            options.autoSelect = true;
            options.storeProductMode = false;
            options.preselectId = m_preselectId;
            options.preselectPid = m_preselectPid;
            // A model already set in the list options is kept; the page's store model is the
            // fallback.
            if (!options.model)
                options.model = m_deps.storeModel();
            auto* list = new PlanListViewState(std::move(options), this);
            (vip ? m_vipList : m_regularList) = list;
        }
    } else {
        // A store build shows the app store's prices in the purchase view instead.
        IapStoreViewState::Options options;
        options.onSelect = [self](const std::optional<Plan>& plan) {
            if (self)
                self->selectPlan(plan);
        };
        options.preselectId = m_preselectId;
        options.preselectPid = m_preselectPid;
        options.context = m_context;
        options.model = m_deps.storeModel();
        options.configValue = m_deps.configValue;
        options.reviewMode = m_deps.listOptions.reviewMode;
        options.platformFlag = m_deps.listOptions.platformFlag;
        options.isTablet = m_deps.listOptions.isTablet;
        m_storeView = new IapStoreViewState(std::move(options), this);
    }
    // Passes the model's changes on as the page's own, because loading() and the VIP hint are read
    // from the model on demand.
    if (StoreModel* store = m_deps.storeModel())
        addListener(connect(store, &StoreModel::changed, this, &StorePageState::changed));
}

StorePageState::~StorePageState()
{
    // Has to happen here, while this class's members still exist; by the time the base destructor
    // runs they are gone.
    dispose();
}

QObject* StorePageState::storeView() const
{
    return m_storeView;
}

void StorePageState::start()
{
    // A second call does nothing; it would otherwise subscribe to the route, watch the application
    // and load everything twice.
    if (m_started)
        return;
    m_started = true;
    if (m_context)
        subscribeRoute(pageRouteObserver(), this, *m_context);
    watchApplication();
    spawn(startSteps());
}

QCoro::Task<void> StorePageState::startSteps()
{
    QPointer<StorePageState> self(this);
    if (m_deps.preferences)
        m_popupCount = m_deps.preferences->getInt(QString::fromLatin1(kPlanDiffPopupCountKey)).value_or(0);
    // Noted as the starting point for onDependenciesChanged(), which reloads the plans when the
    // class later differs from this one.
    if (const UserModel* user = m_deps.userModel())
        m_lastUserClass = user->userClass();

    // The configuration, then the shop popup; the plans and the platform flag alongside.
    spawn(loadPlans(kStorePlansMaxAge, true));
    spawn(storePlatformFlagOf(self, m_deps.loadPlatformFlag));

    auto reloading = m_deps.reloadConfig(kStoreConfigMaxAge);
    co_await std::move(reloading);
    // The page can be closed while the configuration loads, and the lines below touch its members.
    if (!self || !mounted())
        co_return;
    // The reload may have brought another limit, which moves the point where plusEnabled() turns
    // false, hence the redraw.
    m_maxExtraDevices = maxExtraDevicesOf(m_deps.configValue(QStringLiteral("max_extra_devices")));
    redraw();
    auto popup = showShopPopup();
    co_await std::move(popup);
}

// The load's outcome is not looked at, so the tour follows a failed load as well, provided the
// page is still mounted. The first load asks for the tour; a reload after a change of user class
// does not.
QCoro::Task<void> StorePageState::loadPlans(std::optional<std::chrono::milliseconds> maxAge, bool thenTour)
{
    QPointer<StorePageState> self(this);
    StoreModel* store = m_deps.storeModel();
    if (store) {
        auto loading = store->loadPlans(
            QStringLiteral("buy"), token(),
            [self](std::exception_ptr) {
                if (self)
                    emit self->changed();
            },
            maxAge, {}, m_showIap);
        const CallOutcome outcome = co_await std::move(loading);
        (void)outcome;
    }
    if (self && thenTour && self->mounted())
        m_deps.showTour(QStringLiteral("store"));
}

void StorePageState::watchApplication()
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application)
        return;
    // Held through a pointer because a lambda's call operator is const and could not assign to a
    // value it captured.
    auto previous = std::make_shared<Qt::ApplicationState>(QGuiApplication::applicationState());
    addListener(connect(application, &QGuiApplication::applicationStateChanged, this,
                        [this, previous](Qt::ApplicationState state) {
                            const Qt::ApplicationState before = *previous;
                            *previous = state;
                            // Acts on the step into the active state, such as Inactive to Active.
                            // A repeated report of Active does not check the coupon again.
                            if (state == Qt::ApplicationActive && before != Qt::ApplicationActive)
                                recheckCouponAfterFrame();
                        }));
}

void StorePageState::didPush()
{
    onDependenciesChanged();
}

// Another page was on top until now, and the user may have signed in there, so both the user class
// and the coupon are looked at again.
void StorePageState::didPopNext()
{
    onDependenciesChanged();
    recheckCouponAfterFrame();
}

void StorePageState::onDependenciesChanged()
{
    const UserModel* user = m_deps.userModel();
    const QString userClass = user ? user->userClass() : QString();
    // An unchanged class needs no new plans. Having no user counts as an empty class, so signing
    // out from a named class also reloads.
    if (userClass == m_lastUserClass)
        return;
    m_lastUserClass = userClass;
    // Unlike the first load, this one passes no maximum age.
    spawn(loadPlans(std::nullopt, false));
}

// ---------------------------------------------------------------- what the page shows

QString StorePageState::translated(const char* key, const PlaceholderValues& args) const
{
    return m_deps.translate({QString::fromLatin1(key)}, args);
}

// Empty without a user or session, so loadPlans() also runs for someone who is signed out.
QString StorePageState::token() const
{
    const UserModel* user = m_deps.userModel();
    return user && user->session() ? user->session()->token : QString();
}

bool StorePageState::signedIn() const
{
    const UserModel* user = m_deps.userModel();
    return user && user->isLoggedIn();
}

QString StorePageState::noticeBar() const
{
    return m_deps.configValue(QStringLiteral("shop_notice_bar")).value_or(QString());
}

bool StorePageState::loading() const
{
    const StoreModel* store = m_deps.storeModel();
    return store && store->loading();
}

QString StorePageState::devicesLabel() const
{
    // l10n-keys: checkout_device, checkout_device_plural
    return translated(m_devices == 1 ? "checkout_device" : "checkout_device_plural");
}

// A plan of the other tab does not count. With a VIP plan selected while tab 0 shows, the device
// buttons, the total and the checkout are all off.
bool StorePageState::hasSelection() const
{
    return m_selected && (m_selected->isVip() ? 1 : 0) == m_tab;
}

// The count can't go below the devices the plan itself includes.
bool StorePageState::minusEnabled() const
{
    return hasSelection() && m_selected->link < m_devices;
}

// With 3 devices in the plan and 5 extras allowed, the last press goes from 7 to 8. These are the
// same bounds that clampedDevices() applies to the route's count.
bool StorePageState::plusEnabled() const
{
    return hasSelection() && m_devices < m_selected->link + m_maxExtraDevices;
}

// The total is divided by the plan's device count, so a plan without one has no total and can't be
// checked out.
bool StorePageState::hasTotal() const
{
    return hasSelection() && m_selected->link > 0;
}

QString StorePageState::discountedTotal() const
{
    if (!m_selected || !m_discounted)
        return {};
    // The text was stored by applyCouponResult() for the plan and count of that check, so a change
    // to either calls for a new check.
    return formatPrice(*m_selected, parseReal(m_finalPriceText).value_or(0.0));
}

QString StorePageState::fullTotal() const
{
    if (!hasTotal())
        return {};
    return formatPrice(*m_selected, checkoutValue(*m_selected, m_devices));
}

// On a window narrower than kNarrowStoreWidth the full total gives way to the discounted one;
// without a discount it shows at any width.
bool StorePageState::showsFullTotal() const
{
    return hasTotal() && !(m_discounted && m_windowWidth < kNarrowStoreWidth);
}

void StorePageState::setWindowWidth(double width)
{
    // An unchanged width sends no signal, so reporting the width on each layout does not cause
    // needless redraws.
    if (width == m_windowWidth)
        return;
    m_windowWidth = width;
    emit changed();
}

std::optional<Plan> StorePageState::recommendVipPlan() const
{
    const StoreModel* store = m_deps.storeModel();
    return recommendedVipPlan(m_selected, m_devices, store ? store->vipPlans() : std::vector<Plan>{});
}

QString StorePageState::vipHint() const
{
    const std::optional<Plan> vip = recommendVipPlan();
    if (!vip)
        return {};
    PlaceholderValues args;
    args.insert(QStringLiteral("name"), vip->displayName());
    args.insert(QStringLiteral("price"), formatPrice(*vip));
    args.insert(QStringLiteral("devices"), QString::number(vip->link));
    return translated("vip_same_price_recommend", args);
}

bool StorePageState::couponEnabled() const
{
    return isTruthy(m_deps.configValue(QStringLiteral("enable_coupon")));
}

QString StorePageState::couponError() const
{
    // The stored error is used as a translation key. It is either a key set here, such as
    // required_field_empty, or the error text from the reply.
    return m_deps.translate({m_couponErrorText}, {});
}

QString StorePageState::planDays() const
{
    return m_selected ? QString::number(m_selected->time / kStoreMinutesPerDay) : QString();
}

bool StorePageState::canCheckout() const
{
    return hasTotal() && !busy();
}

void StorePageState::redraw()
{
    // The entry gets its flags before changed() goes out, so whoever redraws on the signal finds
    // the coupon field in step with the page.
    if (m_couponEntry)
        m_couponEntry->setCouponState(m_couponExpanded, m_couponRejected, m_couponAccepted);
    emit changed();
}

// ---------------------------------------------------------------- plans and devices

void StorePageState::selectPlan(const std::optional<Plan>& plan)
{
    // The preselection counts for the first pick only; after any call the page no longer holds it.
    if (m_preselectId || m_preselectPid) {
        m_preselectId.reset();
        m_preselectPid.reset();
    }
    qint64 count = m_devices;
    // A different plan starts at its own device count. Picking the same plan again, or clearing
    // the selection, leaves the count as it was.
    if (plan && (!m_selected || plan->id != m_selected->id))
        count = plan->link;
    // The route's device count is used for the first plan and then dropped, even if this call
    // brought no plan. An argument of 10 on a plan with 3 devices and 5 extras allowed starts at
    // 8.
    if (m_devicesArgument) {
        if (!m_selected && plan)
            count = clampedDevices(*m_devicesArgument, plan->link, m_maxExtraDevices);
        m_devicesArgument.reset();
    }
    m_selected = plan;
    m_devices = count;
    // Both lists are told, not just the one the pick came from, so the two agree on which plan is
    // selected.
    for (PlanListViewState* list : {m_regularList, m_vipList}) {
        if (list)
            list->setSelected(plan);
    }
    if (m_storeView)
        m_storeView->setSelected(plan);
    redraw();
    // A coupon's result holds for one plan and count, so it is checked again. The second case is a
    // pending code that is already in the box: applyCoupon() gives up while no plan is selected,
    // and this retries it once there is one.
    if (m_couponValidated || (!m_couponText->text().isEmpty() && m_pendingCoupon))
        spawn(applyCoupon());
}

void StorePageState::setCurrentTab(int tab)
{
    if (tab == m_tab || (tab != 0 && tab != 1))
        return;
    m_tab = tab;
    // With no plan, or a plan that already belongs to the new tab, there is nothing to swap.
    if (!m_selected || (m_selected->isVip() ? 1 : 0) == tab) {
        emit changed();
        return;
    }
    // The plan is remembered for the tab being left, and the one kept for the tab being opened is
    // taken out of its slot, so each remembered pick is used once.
    m_tabPicks[m_selected->isVip() ? 1 : 0] = m_selected;
    std::optional<Plan> back = std::exchange(m_tabPicks[tab], std::nullopt);
    if (back) {
        // Only a plan that the last load still offers comes back.
        const StoreModel* store = m_deps.storeModel();
        const std::vector<Plan> none;
        const std::vector<Plan>& offered = !store ? none : tab == 1 ? store->vipPlans() : store->regularPlans();
        // Matched by pid and replaced with the model's copy, so a price that changed since the
        // pick is the one shown.
        const auto it = std::find_if(offered.begin(), offered.end(), [&back](const Plan& plan) { return plan.pid == back->pid; });
        back = it == offered.end() ? std::nullopt : std::optional<Plan>(*it);
    }
    // Without a plan to bring back this clears the selection. A plan that does come back starts at
    // its own device count, not at the one chosen before.
    selectPlan(back);
}

void StorePageState::addDevice()
{
    if (!plusEnabled())
        return;
    ++m_devices;
    redraw();
    // The discounted price was worked out for the old count, so the coupon is checked again for
    // the new one.
    if (m_couponValidated)
        spawn(applyCoupon());
}

void StorePageState::removeDevice()
{
    if (!minusEnabled())
        return;
    --m_devices;
    redraw();
    if (m_couponValidated)
        spawn(applyCoupon());
}

// ---------------------------------------------------------------- the checkout

double StorePageState::currentTotal() const
{
    // If the price text can't be read, the fallback is 1.0. Being above zero, it sends
    // onCheckoutPressed() to the payment methods instead of the free path.
    if (m_discounted)
        return parseReal(m_finalPriceText).value_or(1.0);
    return m_selected ? checkoutValue(*m_selected, m_devices) : 0.0;
}

void StorePageState::checkoutPressed()
{
    spawn(onCheckoutPressed());
}

QCoro::Task<void> StorePageState::onCheckoutPressed()
{
    // A press while signed out leads to the account step and ends there; the user presses again to
    // buy.
    if (!signedIn()) {
        auto asking = m_deps.requireAccount(m_context.value_or(NavigationContext()));
        co_await std::move(asking);
        co_return;
    }
    if (busy() || !hasTotal())
        co_return;
    QPointer<StorePageState> self(this);
    // A total of zero, as when a coupon covers the whole price, skips the choice of method. The
    // user confirms instead, and the order goes out with the method "free".
    if (currentTotal() > 0.0) {
        auto choosing = m_deps.chooseMethod();
        const std::optional<QString> method = co_await std::move(choosing);
        // Either the page went while the sheet was open or the sheet was closed without a choice.
        if (!self || !method)
            co_return;
        auto running = runChosen(*method);
        co_await std::move(running);
        co_return;
    }
    auto confirming = m_deps.confirmFreeCheckout();
    const bool confirmed = co_await std::move(confirming);
    if (!self || !confirmed)
        co_return;
    auto paying = checkout(QStringLiteral("free"));
    co_await std::move(paying);
}

QCoro::Task<void> StorePageState::runChosen(QString method)
{
    // A QCoro task starts running when it is called, so checkout() gets as far as its first wait
    // before the event below is logged.
    auto paying = checkout(method);
    m_deps.logEvent(QStringLiteral("payment_selected"), Json::object());
    co_await std::move(paying);
}

QCoro::Task<void> StorePageState::checkout(QString method)
{
    // Tested again although onCheckoutPressed() did so, because the user had time in the payment
    // sheet or the dialog for the session or the selection to change.
    if (!signedIn()) {
        auto asking = m_deps.requireAccount(m_context.value_or(NavigationContext()));
        co_await std::move(asking);
        co_return;
    }
    // A plan without devices of its own has no total to pay.
    if (busy() || !hasTotal())
        co_return;
    // Copies of the plan, count and coupons are taken once, so the logged purchase and the order
    // body describe the same choice.
    const Plan plan = *m_selected;
    const qint64 devices = m_devices;
    const QStringList coupons = m_coupons;
    // Several coupons are logged as one text joined by commas. The value logged is the full price
    // for the chosen devices, before any discount.
    m_deps.logPurchase(coupons.isEmpty() ? std::nullopt : std::optional<QString>(coupons.join(QLatin1Char(','))),
                       {checkoutItem(plan, devices)}, checkoutValue(plan, devices));
    CheckoutCall call;
    call.store = m_deps.storeModel();
    call.context = m_context;
    call.method = method;
    call.body = storeOrderBody(plan, devices, coupons);
    call.progress = {m_deps.showProgress, m_deps.dismissProgress};
    call.showFailed = m_deps.showCheckoutFailed;
    call.onReply = [openPayment = m_deps.openPayment, method](const Json& reply) { openPayment(reply, method); };
    // Passing m_action in ties the checkout to the same busy state that applyCoupon() uses.
    auto paying = runCheckout(*this, m_action, std::move(call));
    co_await std::move(paying);
}

// ---------------------------------------------------------------- the coupon

QCoro::Task<void> StorePageState::applyCoupon(std::optional<QString> currency)
{
    if (!signedIn()) {
        auto asking = m_deps.requireAccount(m_context.value_or(NavigationContext()));
        co_await std::move(asking);
        co_return;
    }
    // Gives up without a message. The code stays in the box, and selectPlan() retries a pending
    // one when a plan arrives.
    if (busy() || !m_selected)
        co_return;
    const QString chosen = currency.value_or(kStoreCurrency);
    const QString code = m_couponText->text();
    // An empty box is turned down here, with no request sent.
    if (code.isEmpty()) {
        m_couponRejected = true;
        m_couponAccepted = false;
        m_coupons.clear();
        m_couponErrorText = QStringLiteral("required_field_empty");
        m_couponValidated = true;
        redraw();
        co_return;
    }
    // Ended by applyCouponResult(). If the page is gone after the wait, m_action went with it and
    // there is nothing left to end.
    m_action.begin();
    QPointer<StorePageState> self(this);
    auto checking = validateCoupon({code}, m_devices, *m_selected);
    const std::optional<Json> result = co_await std::move(checking);
    if (!self)
        co_return;
    applyCouponResult(result, chosen);
}

QCoro::Task<std::optional<Json>> StorePageState::validateCoupon(QStringList coupons, qint64 devices, Plan plan)
{
    m_deps.showProgress();
    // Copied before the wait, because the page and its m_deps may be gone when the progress
    // display has to be closed.
    const std::function<void()> dismiss = m_deps.dismissProgress;
    // Both callbacks write here: a reply as it came, a failure as an object with an error key, so
    // applyCouponResult() has one shape to read. It stays empty without a store model, which
    // counts as a rejection.
    auto result = std::make_shared<std::optional<Json>>();
    if (StoreModel* store = m_deps.storeModel()) {
        auto checking = store->validateCoupon(
            m_context,
            [result](std::exception_ptr error) {
                *result = Json{{"error", toUtf8String(errorMessageOf(error).value_or(QString()))}};
            },
            storeOrderBody(plan, devices, coupons), [result](const Json& reply) { *result = reply; });
        const CallOutcome outcome = co_await std::move(checking);
        (void)outcome;
    }
    dismiss();
    const std::optional<Json> found = *result;
    co_return found;
}

void StorePageState::applyCouponResult(const std::optional<Json>& result, const QString& currency)
{
    m_couponValidated = true;
    m_action.end();
    // The extra time and the discount of an earlier check are cleared first, so they can't outlast
    // a new answer that does not grant them.
    m_extraTime = false;
    m_discounted = false;
    // The mere presence of error or invalid_coupons rejects the coupon, whatever the value under
    // it. No result at all is rejected too.
    const bool valid = result && result->is_object() && !result->contains("error") && !result->contains("invalid_coupons");
    if (valid) {
        m_couponRejected = false;
        m_couponAccepted = true;
        if (storeRealOf(*result, "extra_time").value_or(0.0) > 0.0) {
            // final_time is in minutes: 46080 shows as 32 days. A missing or unreadable value
            // counts as 0.
            const qint64 minutes = truncateToInteger(storeRealOf(*result, "final_time").value_or(0.0)).value_or(0);
            m_finalDaysText = QString::number(minutes / kStoreMinutesPerDay);
            m_extraTime = true;
        }
        if (storeEntryOf(*result, "discount_amounts", currency).value_or(0.0) > 0.0) {
            // The reply's prices are in hundredths, so 4500 becomes 45 before it is formatted.
            // Without a positive discount in the chosen currency the full total stays in force.
            m_finalPriceText = formatReal(storeEntryOf(*result, "final_prices", currency).value_or(0.0) / 100.0);
            m_discounted = true;
        }
        const QString code = m_couponText->text();
        // The same code is checked again after each change of plan or count, and must not be
        // listed twice in the order.
        if (!m_coupons.contains(code))
            m_coupons << code;
        // The code is no longer waiting for its first answer; later checks follow from
        // m_couponValidated.
        m_pendingCoupon.reset();
    } else {
        m_couponRejected = true;
        m_couponAccepted = false;
        // A refusal drops every code accepted so far, so the next order is sent without coupons.
        m_coupons.clear();
        if (result && result->is_object() && result->contains("error"))
            m_couponErrorText = textOfKey(*result, "error").value_or(QString());
    }
    redraw();
}

// Forgets the result but leaves the typed code and the open field alone; removeCoupon() clears
// those as well.
void StorePageState::resetCoupon()
{
    m_coupons.clear();
    m_couponValidated = false;
    m_couponAccepted = false;
    m_extraTime = false;
    m_discounted = false;
    m_couponRejected = false;
    m_couponErrorText.clear();
    m_pendingCoupon.reset();
    redraw();
}

void StorePageState::removeCoupon()
{
    resetCoupon();
    m_couponExpanded = false;
    m_couponText->setText(QString());
    redraw();
}

void StorePageState::toggleCouponEntry()
{
    m_couponExpanded = !m_couponExpanded;
    redraw();
}

// Reached through the shop popup's host. The code stays pending until it is accepted or reset, so
// if no plan is selected yet, selectPlan() can try it again.
void StorePageState::applyPendingCoupon()
{
    if (!m_pendingCoupon)
        return;
    m_couponText->setText(*m_pendingCoupon);
    m_couponExpanded = true;
    redraw();
    spawn(applyCoupon());
}

void StorePageState::recheckCouponAfterFrame()
{
    QPointer<StorePageState> self(this);
    // Runs after the frame instead of inside the route or application callback, hence the test
    // that the page still exists. Any text in the box is checked, even a code that was never
    // applied.
    addPostFrameCallback([self] {
        if (self && !self->m_couponText->text().isEmpty())
            spawn(self->applyCoupon());
    });
}

// ---------------------------------------------------------------- tabs and popups

void StorePageState::tabTapped(int index)
{
    spawn(onTabTapped(index));
}

QCoro::Task<void> StorePageState::onTabTapped(int index)
{
    const qint64 limit = m_deps.popupDisplayLimit();
    // The comparison appears for the VIP tab and until it has been shown limit times: with a limit
    // of 3, at counts 0, 1 and 2.
    if (index != 1 || m_popupCount >= limit)
        co_return;
    QPointer<StorePageState> self(this);
    // Taken before the wait, since m_deps goes with the page and the count still has to be stored.
    const std::shared_ptr<Preferences> preferences = m_deps.preferences;
    // The box's value outlives the page, so that a tick still counts when the page went
    // while the popup was open.
    auto ticked = std::make_shared<bool>(m_notShowAgain);
    auto showing = m_deps.showComparisonPopup(m_notShowAgain, [self, ticked](std::optional<bool> value) {
        if (value)
            *ticked = *value;
        if (self)
            self->setNotShowAgain(value);
    });
    co_await std::move(showing);
    qint64 count = 0;
    if (self) {
        // Ticking the box jumps straight to the limit, which ends the popup for good as far as
        // that limit holds. Otherwise this showing adds one, counted when the popup closes.
        m_popupCount = *ticked ? limit : m_popupCount + 1;
        count = m_popupCount;
    } else {
        // The page's own count is gone here, so the stored one is read and raised instead. This
        // branch uses local values alone.
        const qint64 before =
            preferences ? preferences->getInt(QString::fromLatin1(kPlanDiffPopupCountKey)).value_or(0) : 0;
        count = *ticked ? limit : before + 1;
    }
    auto storing = storePopupCount(preferences, count);
    co_await std::move(storing);
}

void StorePageState::setNotShowAgain(std::optional<bool> value)
{
    if (!value)
        return;
    m_notShowAgain = *value;
    redraw();
}

QCoro::Task<void> StorePageState::showShopPopup()
{
    QPointer<StorePageState> self(this);
    ShopPopupHost host;
    // The popup can outlast the page, so each of these callbacks tests the page before using it.
    host.shown = [self] { return self && self->mounted(); };
    host.applyPendingCoupon = [self] {
        if (self && self->mounted())
            self->applyPendingCoupon();
    };
    if (m_context) {
        // Copied into the callback, so the host can ask for the context without reaching back into
        // the page.
        const NavigationContext at = *m_context;
        host.context = [at] { return at; };
    }
    auto showing = m_deps.showShopPopup(std::move(host));
    co_await std::move(showing);
}

} // namespace velmor::app
