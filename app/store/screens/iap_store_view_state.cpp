/*
 * Shows two plan lists and decides for each tapped plan whether the app store sells it or the
 * page's own checkout takes it. Both lists report to selectPlan(), which asks for an account
 * first, then either starts buy() or passes the plan to onSelect. The owner holds the selection;
 * the copy in m_options exists so that rebuilt lists start from it. m_busy keeps a second purchase
 * from starting here, and the purchase coroutine holds a guarded pointer because this object can
 * be destroyed while the store is working.
 */
#include "app/store/screens/iap_store_view_state.h"

#include "app/account/model/user_model.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/text/config_values.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/router/account_guard.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/views/message_dialog.h"
#include "app/store/screens/in_app_purchase.h"
#include "app/store/screens/my_plans_page_state.h"

#include <QColor>

// l10n-keys: iap_store_connecting iap_store_unavailable iap_pending_complete_purchase_title
// l10n-keys: iap_pending_complete_purchase_msg iap_store_purchase_error

namespace velmor::app {

IapStoreViewState::IapStoreViewState(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // The fallbacks come first because the code below calls these functions without testing them,
    // and makeLists() copies several into the lists. isTablet and onSelect get no fallback here:
    // the first is handed on as given, the second is tested before each call.
    if (!m_options.purchases)
        m_options.purchases = platformStorePurchases;
    if (!m_options.configValue)
        m_options.configValue = RemoteConfig::value;
    if (!m_options.reviewMode)
        m_options.reviewMode = [] { return RemoteConfig::reviewMode(); };
    if (!m_options.platformFlag)
        m_options.platformFlag = [] { return AppContext::platformFlag(); };
    if (!m_options.session)
        m_options.session = [] { return currentSession(); };
    if (!m_options.requireAccount)
        m_options.requireAccount = [](NavigationContext context) { spawn(requireAccount(std::move(context))); };
    if (!m_options.translate)
        m_options.translate = translateFirstOfApp;
    m_model = m_options.model ? m_options.model : appStoreModel();
    const std::optional<QString> configured = m_options.configValue(QStringLiteral("no_iap_show_plan"));
    // An absent value is read as "on". The setting is read once, so a later change to it does not
    // reach this object.
    m_showPlansWithoutProducts = isTruthy(std::optional<QString>(configured.value_or(QStringLiteral("on"))));
    if (m_model)
        connect(m_model.data(), &StoreModel::changed, this, &IapStoreViewState::changed);
    makeLists();
}

IapStoreViewState::~IapStoreViewState() = default;

// Also runs again from selectPlan() to drop the preselection, since a list receives its options
// only when it is made.
void IapStoreViewState::makeLists()
{
    const auto make = [this](const char* type) {
        PlanListViewState::Options list;
        list.type = QString::fromLatin1(type);
        list.selected = m_options.selected;
        list.onSelect = [self = QPointer<IapStoreViewState>(this)](const std::optional<Plan>& plan) {
            if (self && plan)
                self->selectPlan(*plan);
        };
        // Whatever a list reports as selected goes to selectPlan(), where it can start a purchase.
        list.autoSelect = false;
        list.storeProductMode = true;
        list.preselectId = m_options.preselectId;
        list.preselectPid = m_options.preselectPid;
        list.model = m_model.data();
        list.configValue = m_options.configValue;
        list.reviewMode = m_options.reviewMode;
        list.platformFlag = m_options.platformFlag;
        list.isTablet = m_options.isTablet;
        // Asks for the session at each call, so a sign-in after the lists were made is noticed.
        // Without a user the token is empty.
        list.token = [session = m_options.session] {
            const std::optional<User> user = session();
            return user ? user->token : QString();
        };
        return new PlanListViewState(std::move(list), this);
    };
    // The old lists may be inside their own tap handler: they go after it.
    if (m_regular)
        m_regular->deleteLater();
    if (m_vip)
        m_vip->deleteLater();
    m_regular = make("regular");
    m_vip = make("vip");
    emit listsChanged();
}

// An available store gives "plans". So does the setting read in the constructor, whatever the
// store answered, unless review mode is on. In review mode an unanswered store gives "connecting"
// and a refusal "unavailable". Without a model it counts as unanswered.
QString IapStoreViewState::mode() const
{
    const std::optional<bool> available = m_model ? m_model->storeAvailable() : std::nullopt;
    if (available.value_or(false) || (m_showPlansWithoutProducts && !m_options.reviewMode()))
        return QStringLiteral("plans");
    return available ? QStringLiteral("unavailable") : QStringLiteral("connecting");
}

QString IapStoreViewState::statusText() const
{
    const QString current = mode();
    if (current == QLatin1String("plans"))
        return {};
    // The mode is the end of the translation key: "connecting" gives "iap_store_connecting".
    // Renaming a mode means renaming its key too.
    return m_options.translate({QStringLiteral("iap_store_") + current}, {});
}

void IapStoreViewState::setSelected(std::optional<Plan> plan)
{
    m_options.selected = plan;
    for (PlanListViewState* list : {m_regular.data(), m_vip.data()}) {
        if (list)
            list->setSelected(plan);
    }
}

void IapStoreViewState::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit changed();
}

// The root navigator is asked only when the owner gave no context. A given context that is no
// longer mounted yields none, so nothing is shown for an owner that has gone.
std::optional<NavigationContext> IapStoreViewState::liveContext() const
{
    std::optional<NavigationContext> context = m_options.context;
    if (!context)
        context = rootNavigatorKey().currentContext();
    if (!context || !context->mounted())
        return std::nullopt;
    return context;
}

void IapStoreViewState::selectPlan(const Plan& plan)
{
    if (m_options.preselectId || m_options.preselectPid) {
        m_options.preselectId.reset();
        m_options.preselectPid.reset();
        // The lists forget it too, or they would select it again after the next frame.
        makeLists();
    }
    // The tapped plan is not remembered: onSelect is not called, and after signing in the user has
    // to tap again.
    if (!m_options.session()) {
        if (const std::optional<NavigationContext> context = liveContext())
            m_options.requireAccount(*context);
        return;
    }
    // A store product with an empty id counts as none, so outside review mode such a plan goes to
    // the page's checkout.
    const bool hasProduct = plan.storeProduct && !plan.storeProduct->id.isEmpty();
    if (m_options.reviewMode() || (hasProduct && m_options.platformFlag())) {
        // buy() takes the plan by value, so the coroutine keeps its own copy after this reference
        // ends. The page is then told that nothing is selected, as the store handles this plan.
        spawn(buy(plan));
        if (m_options.onSelect)
            m_options.onSelect(std::nullopt);
        return;
    }
    if (m_options.onSelect)
        m_options.onSelect(plan);
}

QCoro::Task<void> IapStoreViewState::buy(Plan plan)
{
    // The work is in a static function with a guarded pointer, so it does not depend on this
    // object outliving the wait.
    auto buying = runBuy(QPointer<IapStoreViewState>(this), std::move(plan));
    co_await std::move(buying);
}

QCoro::Task<void> IapStoreViewState::runBuy(QPointer<IapStoreViewState> self, Plan plan)
{
    // A receipt still being verified is the one early exit that tells the user why; the checks
    // after it end quietly. Nothing suspends before the store call, so self needs no test until
    // then.
    if (receiptVerificationsInFlight() >= 1) {
        self->showError(QStringLiteral("iap_pending_complete_purchase_title"),
                        QStringLiteral("iap_pending_complete_purchase_msg"), QString());
        co_return;
    }
    if (self->m_busy || purchaseProgressShowing() || !plan.storeProduct)
        co_return;
    self->setBusy(true);
    // The entry belongs to the model and is used only before the wait; the request takes what it
    // needs from it.
    const StoreProductEntry* entry = self->m_model ? self->m_model->storeProduct(plan.storeProduct->id) : nullptr;
    const std::shared_ptr<engine::plugins::StorePurchases> store = self->m_options.purchases();
    if (!entry || !store) {
        self->setBusy(false);
        co_return;
    }
    engine::plugins::PurchaseRequest request;
    request.product = entry->productDetail;
    request.applicationUserName = applicationUserName(self->m_options.session());
    // A subscription is bought as one that renews, anything else once.
    request.subscription = plan.storeProduct->isSubscription;

    try {
        auto purchasing = store->purchase(std::move(request));
        (void)co_await std::move(purchasing);
        // The object may have been destroyed during the wait, so self is tested again before each
        // later use.
        if (!self)
            co_return;
        // A progress display may have appeared during the wait, and a second one is not opened
        // over it.
        if (!purchaseProgressShowing()) {
            if (const std::optional<NavigationContext> context = self->liveContext())
                showPurchaseProgress(*context);
        }
    } catch (const engine::plugins::StorePlatformError& error) {
        if (self)
            self->showError(QStringLiteral("iap_store_purchase_error"), std::nullopt, error.error().message);
    } catch (...) {
        // Any other failure of the store call is dropped.
    }
    // Reached after success and after either kind of failure, so the busy state ends in each case.
    if (self)
        self->setBusy(false);
}

// A message key wins over the plain message, which carries the store's own wording when there is
// no key. Without a live context the error is dropped.
void IapStoreViewState::showError(const QString& titleKey, const std::optional<QString>& messageKey,
                                  const QString& message)
{
    const std::optional<NavigationContext> context = liveContext();
    if (!context)
        return;
    MessageDialogOptions options;
    options.title = m_options.translate({titleKey}, {});
    options.message = messageKey ? m_options.translate({*messageKey}, {}) : message;
    options.topImage = DialogView::errorImage();
    options.titleColor = QColor::fromRgba(0xFFF44336);
    spawn(showMessageDialog(*context, std::move(options)));
}

} // namespace velmor::app
