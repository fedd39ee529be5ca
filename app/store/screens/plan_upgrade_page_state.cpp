/*
 * Drives the page that trades the signed-in user's current order for a bigger plan and works out
 * what is still to pay. Once started, it loads the order and the plans on offer, picks a target
 * plan with a device count, and asks for a discount quote. Totals, the amount due and the button
 * state are then computed on demand from the selection, the device count and the latest quote,
 * never stored. One busy action is shared by loading, quoting and paying, so a step that finds it
 * taken does not start. Coroutines take an alive flag before they suspend and stop once the page
 * is gone.
 */
#include "app/store/screens/plan_upgrade_page_state.h"

#include "app/account/model/account_error.h"
#include "app/account/model/user_model.h"
#include "app/foundation/assets/brand_assets.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/models/formatters.h"
#include "app/foundation/text/config_values.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/real_format.h"
#include "app/foundation/text/text_form.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/router/account_guard.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/busy_action.h"
#include "app/store/model/access_model.h"
#include "app/store/model/store_model.h"
#include "app/store/records/prices.h"
#include "app/store/screens/checkout_payment.h"
#include "app/store/screens/payment_method_sheet.h"
#include "app/store/screens/payment_reply.h"
#include "app/store/screens/store_page_state.h"

#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <memory>

namespace velmor::app {

namespace {

// The new total and the quote are read in this one currency, so that the discount can be
// subtracted from the total without conversion.
const QString kUpgradeCurrency = QStringLiteral("rmb");
const QString kRegularBadgeTemplate = QStringLiteral("assets/images/themes/{{theme}}/regular_badge.png");
const QString kVipBadgeTemplate = QStringLiteral("assets/images/themes/{{theme}}/vip_badge.png");

// False when there is no access at all, so callers need no check of their own.
bool isState(const std::optional<Access>& access, const char* state)
{
    return access && access->state == QLatin1String(state);
}

RouteValue accessValue(const std::optional<Access>& access)
{
    return access ? RouteValue::object(*access) : RouteValue();
}

} // namespace

// The setting is in hundredths: "500" gives 5.0. A missing or unreadable value falls back to the
// default, which is in hundredths too and goes through the same division.
double upgradeMinimumOf(const std::optional<QString>& configured)
{
    const double hundredths = configured ? parseReal(*configured).value_or(kDefaultUpgradeMinimum)
                                         : kDefaultUpgradeMinimum;
    return hundredths / 100.0;
}

// Sorts vip plans before regular ones, then longer before shorter, then dearer before cheaper.
// chooseDefaultPlan depends on exactly this order: it treats the entry before a plan as the next
// step up.
bool comparePlansForUpgrade(const Plan& a, const Plan& b)
{
    if (a.isVip() != b.isVip())
        return a.isVip();
    if (a.timeDisplay != b.timeDisplay)
        return a.timeDisplay > b.timeDisplay;
    return a.rmb > b.rmb;
}

// Sorts the caller's vector in place, so the page's plan list takes on this order as well. With no
// plans there is no choice; an unknown or missing pid counts as position 0 and gives the first
// plan.
std::optional<Plan> chooseDefaultPlan(std::vector<Plan>& plans, const std::optional<QString>& pid)
{
    if (plans.empty())
        return std::nullopt;
    std::stable_sort(plans.begin(), plans.end(), comparePlansForUpgrade);
    std::size_t current = 0;
    if (pid) {
        const auto found = std::find_if(plans.begin(), plans.end(), [&](const Plan& plan) { return plan.pid == pid; });
        if (found != plans.end())
            current = static_cast<std::size_t>(found - plans.begin());
    }
    if (current > 0 && !plans[current].isVip()) {
        // A regular plan moves to the vip plan of its length, else the shortest longer one.
        const qint64 length = plans[current].time;
        // Vip plans come first with falling lengths, so the first entry that is regular or too
        // short ends the search, and the one before it is the shortest that is still longer. With
        // vip lengths 365, 180 and 30 and a length of 90, the loop stops at 30 (i = 2) and returns
        // the 180 plan. If even the first entry fails, there is nothing before it and the front
        // plan is returned.
        for (std::size_t i = 0; i < plans.size(); ++i) {
            const Plan& plan = plans[i];
            if (!plan.isVip() || plan.timeDisplay < length)
                return i == 0 ? plans.front() : plans[i - 1];
            if (plan.timeDisplay == length)
                return plan;
        }
        return plans.front();
    }
    // A vip plan moves one place up, to a dearer plan of its length or to a longer one. The plan
    // at the very front has nothing above it and is offered again.
    return current == 0 ? plans.front() : plans[current - 1];
}

// The ordinary order body plus the order being traded in. Without a known order id the key is left
// out rather than sent empty.
Json upgradeOrderBody(const Plan& plan, qint64 devices, const std::optional<QString>& fromOid)
{
    Json body = planOrderBody(plan, devices);
    if (fromOid)
        body["upgrading_from_oid"] = toUtf8String(*fromOid);
    return body;
}

// A reply that is not an object yields a default quote, and a missing discount or price stays
// unset, which upgradeAmountDue treats differently from zero.
UpgradeQuote readUpgradeQuote(const Json& reply)
{
    UpgradeQuote quote;
    if (!reply.is_object())
        return quote;
    if (reply.contains("discount"))
        quote.discount = priceForCurrency(reply["discount"], kUpgradeCurrency);
    if (reply.contains("price"))
        quote.price = priceForCurrency(reply["price"], kUpgradeCurrency);
    // An explicit flag wins, even when it is false and a price is present. Without the flag, a
    // quoted price alone marks the pricing as dynamic, which makes later plan or device changes
    // ask for a new quote.
    quote.dynamicPricing = reply.contains("dynamic") ? isTruthy(reply["dynamic"]) : quote.price.has_value();
    return quote;
}

// Scales the plan's price from its own device count to the chosen one: a plan of 30 for 3 devices
// costs 30 * 5 / 3 = 50 for 5. The check on link also keeps the division away from zero.
std::optional<double> upgradeNewTotal(const std::optional<Plan>& plan, qint64 devices)
{
    // A plan without devices of its own has no price per device to scale.
    if (!plan || plan->link <= 0)
        return std::nullopt;
    return planPrice(*plan, kUpgradeCurrency) * static_cast<double>(devices) / static_cast<double>(plan->link);
}

// A quoted price is final and is used as it stands, without taking off the discount. Otherwise the
// discount comes off the new total: 50 with a discount of 12 leaves 38, and no discount leaves 50.
// The result can be negative when the discount exceeds the total; it is not clamped here.
std::optional<double> upgradeAmountDue(const UpgradeQuote& quote, std::optional<double> newTotal)
{
    if (quote.price)
        return quote.price;
    if (!newTotal)
        return std::nullopt;
    return *newTotal - quote.discount.value_or(0.0);
}

// ---------------------------------------------------------------- making the page

PlanUpgradePageState::PlanUpgradePageState(PlanUpgradeRouteArgs args, std::optional<NavigationContext> at,
                                           Dependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_deps(std::move(dependencies))
    , m_context(std::move(at))
    , m_preselectedPid(std::move(args.pid))
    , m_preselectedDevices(args.devices)
    , m_emptyPlan(Plan::fromJson(Json::object(), std::nullopt))
{
    // Each hook the caller left empty gets the app's own behaviour, while a given one is kept. The
    // defaults capture this page and ask for context() when they run, not now.
    if (!m_deps.chooseMethod)
        m_deps.chooseMethod = [this] { return showPaymentMethodSheet(context()); };
    fillProgressHooks(m_deps.showProgress, m_deps.dismissProgress,
                      [this] { return std::optional<NavigationContext>(context()); });
    if (!m_deps.showCheckoutFailed) {
        m_deps.showCheckoutFailed = [this](QString message) {
            spawn(showMessageDialog(context(), checkoutFailedDialog(translated({QStringLiteral("checkout_failed")}),
                                                                    std::move(message))));
        };
    }
    if (!m_deps.openPayment) {
        m_deps.openPayment = [this](Json reply, QString method, std::optional<QString> fromOid) {
            openPaymentFromReply(context(), reply, method, fromOid);
        };
    }
    if (!m_deps.replaceWith) {
        m_deps.replaceWith = [this](QString name, RouteValue extra) {
            OpenRouteOptions options;
            options.extra = std::move(extra);
            options.replaceCurrent = true;
            openRoute(name, context(), std::move(options));
        };
    }

    m_action = BusyAction({}, [this] { redraw(); });
    m_maxExtraDevices = maxExtraDevicesOf(m_deps.configValue(QStringLiteral("max_extra_devices")));
    m_minAmount = upgradeMinimumOf(m_deps.configValue(QStringLiteral("plan_upgrade_min_amount")));
    // Changes in the store are passed on as this page's own signal, since loading() reads the
    // store's state.
    if (StoreModel* store = m_deps.storeModel())
        addListener(connect(store, &StoreModel::changed, this, &PlanUpgradePageState::changed));
}

PlanUpgradePageState::~PlanUpgradePageState()
{
    dispose();
}

// Falls back to the root navigator's current context, looked up afresh at each call, when the page
// was made without one.
NavigationContext PlanUpgradePageState::context() const
{
    if (m_context)
        return *m_context;
    return rootNavigatorKey().currentContext().value_or(NavigationContext());
}

// Does its work once, however often it is called. The direct call at the end covers a user who is
// already signed in, for whom no change signal need come.
void PlanUpgradePageState::start()
{
    if (m_started)
        return;
    m_started = true;
    spawn(resolveBadge(kRegularBadgeTemplate, false));
    spawn(resolveBadge(kVipBadgeTemplate, true));
    if (UserModel* user = m_deps.userModel())
        addListener(connect(user, &UserModel::changed, this, &PlanUpgradePageState::onDependenciesChanged));
    onDependenciesChanged();
}

// The template is taken by value because the coroutine goes on after its caller has returned. If
// no asset is found, the badge stays as it was and no change is reported.
QCoro::Task<void> PlanUpgradePageState::resolveBadge(QString assetTemplate, bool vip)
{
    const AliveFlag alive = aliveFlag();
    auto resolving = m_deps.resolveAsset(std::move(assetTemplate));
    const std::optional<QString> path = co_await std::move(resolving);
    if (!alive || !path)
        co_return;
    (vip ? m_vipBadge : m_regularBadge) = assetUrl(*path).toString();
    emit changed();
}

// Runs at start and after each change of the user model. A signed-out user is sent to the account
// check after the frame, with a guarded pointer because the page may be gone by then. A signed-in
// one triggers a load only while no order is held and nothing is running, so later user changes do
// not restart a finished load.
void PlanUpgradePageState::onDependenciesChanged()
{
    if (!signedIn()) {
        QPointer<PlanUpgradePageState> self(this);
        addPostFrameCallback([self] {
            if (self)
                spawn(self->m_deps.requireAccount(self->context(), true));
        });
        return;
    }
    if (!m_currentOrder && !busy())
        spawn(loadOrder());
}

// ---------------------------------------------------------------- loading

QCoro::Task<void> PlanUpgradePageState::loadOrder()
{
    // Every path that leaves the page in use must end this action. The exceptions are a destroyed
    // page and the hand-over to the pending payment, where staying busy keeps the buttons off.
    m_action.begin();
    const AliveFlag alive = aliveFlag();
    const QString token = this->token();
    const QString oid = userOid();
    OrderAccess found;
    if (AccessModel* accesses = m_deps.accessModel()) {
        auto asking = accesses->orderAccess(oid, token, true);
        found = co_await std::move(asking);
    }
    if (!alive)
        co_return;
    // Stored before the next suspension, so a user change during the rest of the load finds an
    // order and does not start a second one.
    m_currentOrder = found.order;
    m_upgradeOrder = found.upgrade;

    if (isState(m_upgradeOrder, "paying")) {
        // An upgrade already waits for its money: its payment page takes this one's place,
        // and this page stays busy until it goes.
        RouteMap extra;
        extra.insertOrAssign(QStringLiteral("oid"), RouteValue(m_upgradeOrder->oid.value_or(QString())));
        // The current order's own id is preferred; the session's id, which was used for the
        // lookup, stands in when the order has none.
        extra.insertOrAssign(QStringLiteral("fromOid"), RouteValue(currentOid().value_or(oid)));
        extra.insertOrAssign(QStringLiteral("currentOrder"), accessValue(m_currentOrder));
        extra.insertOrAssign(QStringLiteral("upgradeOrder"), accessValue(m_upgradeOrder));
        // Its pay link is kept with it: paid from here as the order it is.
        const QString payurl = m_upgradeOrder->payurl.value_or(QString());
        if (!payurl.isEmpty())
            extra.insertOrAssign(QStringLiteral("payurl"), RouteValue(payurl));
        m_deps.replaceWith(QStringLiteral("paymentPending"), RouteValue(std::move(extra)));
        // A web link goes to the browser; anything else (a wallet address) is no page to open.
        const QString scheme = QUrl(payurl, QUrl::StrictMode).scheme().toLower();
        if (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
            m_deps.openPayLink(payurl);
        co_return;
    }
    // With no order, or a disabled one, there is nothing to trade in, so neither plans nor a quote
    // are fetched. expired() later tells the two cases apart for the message.
    if (!m_currentOrder || isState(m_currentOrder, "disable")) {
        m_upgradeable = false;
        m_action.end();
        redraw();
        co_return;
    }

    StoreModel* store = m_deps.storeModel();
    if (store) {
        auto loading = store->loadPlans(QStringLiteral("buy"), token, {},
                                        std::chrono::duration_cast<std::chrono::milliseconds>(kUpgradePlansMaxAge));
        const CallOutcome outcome = co_await std::move(loading);
        (void)outcome; // a cached list younger than the age serves as well
        if (!alive)
            co_return;
    }
    // The page keeps its own list, vip plans first, so sorting it leaves the store's lists alone.
    // Without a store it stays empty, and the check below then rules the upgrade out.
    m_plans.clear();
    if (store) {
        m_plans = store->vipPlans();
        m_plans.insert(m_plans.end(), store->regularPlans().begin(), store->regularPlans().end());
    }
    // Only this app's orders whose plan is still offered can be traded in.
    const bool offered = std::any_of(m_plans.begin(), m_plans.end(),
                                     [this](const Plan& plan) { return plan.pid && plan.pid == m_currentOrder->pid; });
    if (!offered || m_currentOrder->app != m_deps.appId())
        m_upgradeable = false;

    if (m_upgradeable) {
        std::optional<Plan> target;
        // A plan asked for by the route wins if it is in the list; otherwise the default choice
        // decides, which also reorders the list. Both preselections are cleared once used, so they
        // cannot override a later choice by the user.
        if (m_preselectedPid) {
            const auto it = std::find_if(m_plans.begin(), m_plans.end(),
                                         [this](const Plan& plan) { return plan.pid == m_preselectedPid; });
            if (it != m_plans.end())
                target = *it;
        }
        if (!target)
            target = chooseDefaultPlan(m_plans, m_currentOrder->pid);
        m_preselectedPid.reset();
        m_selected = target;
        m_devices = target ? target->link : 0;
        // A requested device count is brought within what the chosen plan permits; without one the
        // plan's own count stands.
        if (m_preselectedDevices && target)
            m_devices = clampedDevices(*m_preselectedDevices, target->link, m_maxExtraDevices);
        m_preselectedDevices.reset();
        // Passing true tells queryDiscount that this load already holds the busy action, so it
        // neither begins nor ends it.
        auto querying = queryDiscount(true);
        co_await std::move(querying);
        if (!alive)
            co_return;
    }
    m_action.end();
    redraw();
}

// Asks for a quote for the current order, the chosen plan and the device count. A call on its own
// must first win the busy action and is dropped if it can't; the initial one runs inside
// loadOrder's. The callbacks hold a guarded pointer rather than the page, so a late answer is
// ignored. A failure marks the order as not upgradeable.
QCoro::Task<void> PlanUpgradePageState::queryDiscount(bool initial)
{
    if (!initial && !m_action.begin())
        co_return;
    const AliveFlag alive = aliveFlag();
    if (AccessModel* accesses = m_deps.accessModel()) {
        QPointer<PlanUpgradePageState> self(this);
        auto asking = accesses->upgradeDiscount(
            currentOid().value_or(QString()), m_devices,
            [self](std::exception_ptr) {
                if (self)
                    self->m_upgradeable = false;
            },
            m_selected ? m_selected->pid : std::nullopt,
            [self](const Json& reply) {
                if (self)
                    self->applyDiscountReply(reply);
            },
            token());
        co_await std::move(asking);
    }
    if (!alive)
        co_return;
    if (!initial)
        m_action.end();
}

// Replaces the whole quote, so a discount or price from an earlier reply does not linger when the
// new one lacks it.
void PlanUpgradePageState::applyDiscountReply(const Json& reply)
{
    m_quote = readUpgradeQuote(reply);
    redraw();
}

// ---------------------------------------------------------------- the plan and devices

void PlanUpgradePageState::selectPlan(const Plan& plan)
{
    m_preselectedPid.reset();
    qint64 count = m_devices;
    if (!m_selected || plan.id != m_selected->id)
        count = plan.link;
    if (m_preselectedDevices) {
        if (!m_selected)
            count = clampedDevices(*m_preselectedDevices, plan.link, m_maxExtraDevices);
        m_preselectedDevices.reset();
    }
    m_selected = plan;
    m_devices = count;
    redraw();
    // Without dynamic pricing no request is needed: the amount due follows locally from the new
    // total and the discount already held.
    if (m_quote.dynamicPricing)
        spawn(queryDiscount());
}

// The index refers to the list as planEntries gives it. A tap while busy or outside the list is
// ignored; the negative check must come before the cast, which would turn -1 into a huge number.
void PlanUpgradePageState::selectPlanAt(int index)
{
    if (busy() || index < 0 || static_cast<std::size_t>(index) >= m_plans.size())
        return;
    selectPlan(m_plans[static_cast<std::size_t>(index)]);
}

// Together with plusEnabled this keeps the count between the plan's own devices and that number
// plus the permitted extras: with 3 devices and 5 extras, from 3 to 8.
bool PlanUpgradePageState::minusEnabled() const
{
    return !busy() && m_selected && m_devices > m_selected->link;
}

bool PlanUpgradePageState::plusEnabled() const
{
    return !busy() && m_selected && m_devices < m_selected->link + m_maxExtraDevices;
}

// The sign of the step picks the limit to test. That test also covers busy and a missing
// selection, so the change below needs no further check.
void PlanUpgradePageState::stepDevices(qint64 step)
{
    if (!(step > 0 ? plusEnabled() : minusEnabled()))
        return;
    m_devices += step;
    redraw();
    if (m_quote.dynamicPricing)
        spawn(queryDiscount());
}

void PlanUpgradePageState::addDevice()
{
    stepDevices(1);
}

void PlanUpgradePageState::removeDevice()
{
    stepDevices(-1);
}

// ---------------------------------------------------------------- paying

void PlanUpgradePageState::upgradePressed()
{
    spawn(onUpgradePressed());
}

// The amount and eligibility are checked before the payment sheet opens. No method means that
// nothing was chosen, and nothing is ordered.
QCoro::Task<void> PlanUpgradePageState::onUpgradePressed()
{
    if (!canUpgrade())
        co_return;
    const AliveFlag alive = aliveFlag();
    auto choosing = m_deps.chooseMethod();
    const std::optional<QString> method = co_await std::move(choosing);
    if (!alive || !method)
        co_return;
    auto paying = payUpgrade(*method);
    co_await std::move(paying);
}

// Checks sign-in, busy and selection again, since the page may have changed while the sheet was
// open. A signed-out user is taken to the account check and the payment ends there; it does not
// resume afterwards.
QCoro::Task<void> PlanUpgradePageState::payUpgrade(QString method)
{
    if (!signedIn()) {
        auto asking = m_deps.requireAccount(context(), false);
        co_await std::move(asking);
        co_return;
    }
    if (busy() || !m_selected)
        co_return;
    // Read once and used for both the order body and the payment that follows, so the two name the
    // same order even if the page's state changes meanwhile.
    const std::optional<QString> fromOid = currentOid();
    CheckoutCall call;
    call.store = m_deps.storeModel();
    call.context = m_context;
    call.method = method;
    call.body = upgradeOrderBody(*m_selected, m_devices, fromOid);
    call.progress = {m_deps.showProgress, m_deps.dismissProgress};
    call.showFailed = m_deps.showCheckoutFailed;
    // Captures copies of what it needs instead of the page's members, so the reply goes with the
    // method and order this payment began with.
    call.onReply = [openPayment = m_deps.openPayment, method, fromOid](const Json& reply) {
        openPayment(reply, method, fromOid);
    };
    auto paying = runCheckout(*this, m_action, std::move(call));
    co_await std::move(paying);
}

void PlanUpgradePageState::openStore()
{
    m_deps.replaceWith(QStringLiteral("store"), RouteValue());
}

// ---------------------------------------------------------------- the amounts

std::optional<double> PlanUpgradePageState::newTotal() const
{
    return upgradeNewTotal(m_selected, m_devices);
}

std::optional<double> PlanUpgradePageState::toPay() const
{
    return upgradeAmountDue(m_quote, newTotal());
}

// False while the amount is unknown, so no minimum message shows then. It is therefore not the
// opposite of canUpgrade.
bool PlanUpgradePageState::belowMinimum() const
{
    const std::optional<double> due = toPay();
    return due && *due < m_minAmount;
}

// Needs a new total as well as an amount due: a quoted price gives an amount even for a plan
// without devices, which has no total and can't be bought here. An amount equal to the minimum is
// accepted.
bool PlanUpgradePageState::canUpgrade() const
{
    const std::optional<double> due = toPay();
    return !busy() && m_upgradeable && m_selected && newTotal() && due && *due >= m_minAmount;
}

// ---------------------------------------------------------------- what the page shows

QString PlanUpgradePageState::translated(const QStringList& keys, const PlaceholderValues& args) const
{
    return m_deps.translate(keys, args);
}

QString PlanUpgradePageState::token() const
{
    const UserModel* user = m_deps.userModel();
    return user && user->session() ? user->session()->token : QString();
}

QString PlanUpgradePageState::userOid() const
{
    const UserModel* user = m_deps.userModel();
    return user && user->session() ? user->session()->oid.value_or(QString()) : QString();
}

std::optional<QString> PlanUpgradePageState::currentOid() const
{
    return m_currentOrder ? m_currentOrder->oid : std::nullopt;
}

bool PlanUpgradePageState::signedIn() const
{
    const UserModel* user = m_deps.userModel();
    return user && user->isLoggedIn();
}

// Busy time does not count as loading once pricing is dynamic, so asking for a new quote after a
// device change does not put the page back into its loading state. Under fixed pricing any busy
// time counts, checkout included.
bool PlanUpgradePageState::loading() const
{
    const StoreModel* store = m_deps.storeModel();
    return (store && store->loading()) || (busy() && !m_quote.dynamicPricing);
}

bool PlanUpgradePageState::expired() const
{
    return isState(m_currentOrder, "disable");
}

QString PlanUpgradePageState::notUpgradeableMessage() const
{
    return translated({expired() ? QStringLiteral("plan_expired_msg") : QStringLiteral("plan_not_upgradeable_msg")});
}

QString PlanUpgradePageState::notUpgradeableButton() const
{
    if (expired())
        return translated({QStringLiteral("plan_expired_button")});
    return translated({QStringLiteral("plan_not_upgradeable_button"), QStringLiteral("plan_expired_button")});
}

// A negative flow stands for unlimited data; zero is formatted as an ordinary amount.
QString PlanUpgradePageState::dataText(qint64 flow) const
{
    PlaceholderValues args;
    args.insert(QStringLiteral("data"), flow < 0 ? translated({QStringLiteral("unlimited")}) : formatBytes(flow));
    return translated({QStringLiteral("plan_data")}, args);
}

// Formatting takes a plan, so an empty one stands in until something is selected.
QString PlanUpgradePageState::priceText(double amount) const
{
    return formatPrice(m_selected ? *m_selected : m_emptyPlan, amount);
}

QString PlanUpgradePageState::currentName() const
{
    return m_currentOrder ? m_currentOrder->displayName() : QString();
}

QString PlanUpgradePageState::currentDetails() const
{
    if (!m_currentOrder)
        return {};
    return devicesLine(m_currentOrder->link, m_deps.translate) + QStringLiteral(",  ") + dataText(m_currentOrder->flow);
}

// A missing discount reads as not applicable, while a discount of zero is still shown as a price.
QString PlanUpgradePageState::tradeInText() const
{
    PlaceholderValues args;
    args.insert(QStringLiteral("amount"), m_quote.discount ? priceText(*m_quote.discount)
                                                           : translated({QStringLiteral("not_applicable")}));
    return translated({QStringLiteral("plan_trade_in_amount")}, args);
}

QString PlanUpgradePageState::planLabel(const Plan& plan) const
{
    return plan.displayName() + QStringLiteral(", ") + devicesLine(plan.link, m_deps.translate) + QStringLiteral(", ")
        + dataText(plan.flow);
}

// Entries keep the order of m_plans, which lets their positions serve selectPlanAt and
// selectedIndex. Badges are filled in as resolveBadge finishes, and its change signal makes the
// view read them again.
QVariantList PlanUpgradePageState::planEntries() const
{
    QVariantList entries;
    for (const Plan& plan : m_plans) {
        QVariantMap entry;
        entry.insert(QStringLiteral("label"), planLabel(plan));
        entry.insert(QStringLiteral("vip"), plan.isVip());
        entry.insert(QStringLiteral("badge"), plan.isVip() ? m_vipBadge : m_regularBadge);
        entries.push_back(entry);
    }
    return entries;
}

// Compares ids because the selection is a copy, not a reference into the list. It gives -1 when
// nothing is selected or the plan is not listed.
int PlanUpgradePageState::selectedIndex() const
{
    if (!m_selected)
        return -1;
    for (std::size_t i = 0; i < m_plans.size(); ++i) {
        if (m_plans[i].id == m_selected->id)
            return static_cast<int>(i);
    }
    return -1;
}

// Only a count of exactly 1 takes the singular key.
QString PlanUpgradePageState::devicesLabel() const
{
    return translated(
        {m_devices == 1 ? QStringLiteral("checkout_device") : QStringLiteral("checkout_device_plural")});
}

QString PlanUpgradePageState::totalText() const
{
    const std::optional<double> total = newTotal();
    if (!total)
        return {};
    PlaceholderValues args;
    args.insert(QStringLiteral("amount"), priceText(*total));
    return translated({QStringLiteral("plan_upgrade_total")}, args);
}

// Empty while no amount is known. A price quoted outright has its own wording, with the text for a
// computed difference as the second key.
QString PlanUpgradePageState::toPayText() const
{
    const std::optional<double> due = toPay();
    if (!due)
        return {};
    PlaceholderValues args;
    args.insert(QStringLiteral("amount"), priceText(*due));
    if (m_quote.price)
        return translated({QStringLiteral("plan_upgrade_price_total"), QStringLiteral("plan_upgrade_difference")}, args);
    return translated({QStringLiteral("plan_upgrade_difference")}, args);
}

QString PlanUpgradePageState::checkoutMessage() const
{
    // The empty last key: no text unless the table has one.
    return translated({QStringLiteral("plan_upgrade_checkout_msg"), QString()});
}

QString PlanUpgradePageState::minimumMessage() const
{
    if (!belowMinimum())
        return {};
    PlaceholderValues args;
    // The minimum as the amounts beside it show: through the page's price formatting.
    args.insert(QStringLiteral("amount"), priceText(m_minAmount));
    return translated({QStringLiteral("plan_upgrade_min_amount_msg"), QString()}, args);
}

void PlanUpgradePageState::redraw()
{
    emit changed();
}

} // namespace velmor::app
