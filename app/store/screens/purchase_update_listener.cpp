/*
 * Carries each purchase update from the store's stream to a completed transaction or a shown
 * error. A batch enters through deliver, which holds it while paused or spawns handle; handle
 * walks the batch in order and passes purchases awaiting completion to verify. The service's
 * answer then goes to onReceiptVerified or onReceiptVerificationError, and completePurchase is the
 * one place that finishes a transaction with the store. These coroutines are static and share
 * ownership of the dependencies and the alive flag, so one still suspended never touches a
 * destroyed listener. The pending map must hold an attempt before its verification starts, because
 * the error path reads the count from there.
 */
#include "app/store/screens/purchase_update_listener.h"

#include "app/account/model/account_calls.h"
#include "app/account/model/account_error.h"
#include "app/account/model/user_model.h"
#include "app/connection/screens/home_page_state.h"
#include "app/connection/screens/home_seams.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/views/message_dialog.h"
#include "app/store/model/store_model.h"
#include "app/store/records/prices.h"
#include "app/store/screens/my_plans_page_state.h"

#include <QColor>
#include <QPointer>

#include <algorithm>

// l10n-keys: iap_store_purchase_error checkout_failed appstore receipt_verification_error_retryable_title
// l10n-keys: receipt_verification_error_retryable_msg receipt_verification_error_non_retryable_title
// l10n-keys: receipt_verification_error_non_retryable_msg

namespace velmor::app {

namespace {

using engine::plugins::PurchaseStatus;
using engine::plugins::PurchaseUpdate;

// Both keys serve twice: they are compared with a failure's message as they stand, and with
// "_title" or "_msg" appended they name the translations to show.
constexpr const char* kRetryable = "receipt_verification_error_retryable";
constexpr const char* kNonRetryable = "receipt_verification_error_non_retryable";
// The delivery from which a retryable refusal is final.
constexpr qint64 kFinalAttempt = 3;

std::unique_ptr<PurchaseUpdateListener>& appListener()
{
    static std::unique_ptr<PurchaseUpdateListener> listener;
    return listener;
}

QString sessionToken(UserModel* user)
{
    return user && user->session() ? user->session()->token : QString();
}

} // namespace

// A current home page that is not mounted counts as none, so callers never get its context.
std::optional<NavigationContext> mountedHomeContext()
{
    HomePageState* home = HomePageState::current();
    if (!home || !home->mounted())
        return std::nullopt;
    return home->context();
}

// m_deps refers into the shared object, so the defaults filled in below also reach the coroutines
// that hold m_depsShared. This relies on m_depsShared being declared before m_deps.
PurchaseUpdateListener::PurchaseUpdateListener(Dependencies dependencies)
    : m_depsShared(std::make_shared<Dependencies>(std::move(dependencies)))
    , m_deps(*m_depsShared)
{
    // The default captures the userModel function rather than this, so it stays valid after the
    // listener is gone, and it looks the user up anew at each call.
    if (!m_deps.refreshUserStatus)
        m_deps.refreshUserStatus = [userModel = m_deps.userModel] {
            if (UserModel* user = userModel())
                spawn(user->refreshUserStatus());
        };
    if (!m_deps.pending)
        m_deps.pending = std::make_shared<PendingTransactionStore>();
}

// Clearing the flag stops a running batch before its next update; an update already being verified
// still runs to its end on the shared dependencies.
PurchaseUpdateListener::~PurchaseUpdateListener()
{
    cancel();
    *m_alive = false;
}

void PurchaseUpdateListener::subscribe()
{
    if (m_subscription)
        return;
    // Without a store m_subscription stays empty, so a later call tries again.
    m_store = m_deps.purchases();
    if (!m_store)
        return;
    // The callback holds its own reference to the flag and tests it before using this, which may
    // be gone by then.
    const std::shared_ptr<bool> alive = m_alive;
    m_subscription = m_store->subscribe([this, alive](const std::vector<PurchaseUpdate>& updates) {
        if (*alive)
            deliver(updates);
    });
}

// Holds back only batches delivered from now on; those already being handled carry on.
void PurchaseUpdateListener::pause()
{
    m_paused = true;
}

void PurchaseUpdateListener::resume()
{
    m_paused = false;
    std::vector<std::vector<PurchaseUpdate>> held;
    // Swapping first leaves m_held empty and free to take new batches while the old ones are
    // started, so the loop never walks a vector that is growing.
    held.swap(m_held);
    for (auto& batch : held)
        spawn(handle(m_depsShared, m_alive, std::move(batch)));
}

// Held batches are dropped unhandled and the pause is lifted, so a later subscribe starts afresh.
// Does no harm when nothing is subscribed.
void PurchaseUpdateListener::cancel()
{
    // The id is given back to the very store that issued it, which is why m_store is kept from
    // subscribe on.
    if (m_subscription && m_store)
        m_store->cancel(*m_subscription);
    m_subscription.reset();
    m_store.reset();
    m_held.clear();
    m_paused = false;
}

void PurchaseUpdateListener::deliver(const std::vector<PurchaseUpdate>& updates)
{
    if (m_paused) {
        m_held.push_back(updates);
        return;
    }
    // handle takes the batch by value, so the coroutine owns a copy that outlasts the reference
    // passed in here.
    spawn(handle(m_depsShared, m_alive, updates));
}

// Lets a caller await a batch to its end. Unlike deliver, it does not look at the pause.
QCoro::Task<void> PurchaseUpdateListener::onPurchaseUpdates(std::vector<PurchaseUpdate> updates)
{
    auto handling = handle(m_depsShared, m_alive, std::move(updates));
    co_await std::move(handling);
}

QCoro::Task<void> PurchaseUpdateListener::handle(std::shared_ptr<Dependencies> deps, std::shared_ptr<bool> alive,
                                                 std::vector<PurchaseUpdate> updates)
{
    // A retryable refusal leaves its transaction counted, since only completePurchase lowers the
    // count; each batch therefore starts again from zero.
    receiptVerificationsInFlight() = 0;
    for (PurchaseUpdate& update : updates) {
        if (!*alive)
            co_return;
        const QString key = transactionKey(update);
        const bool purchase = update.status == PurchaseStatus::Purchased || update.status == PurchaseStatus::Restored;
        // Tested before recordAttempt, so a repeat of a verified transaction adds no attempt to
        // the pending map.
        if (purchase && update.needsCompletion && deps->pending->wasVerified(key)) {
            // Delivered again after it was verified and completed: completed again, quietly.
            ++receiptVerificationsInFlight();
            auto completing = completePurchase(deps, update, key);
            co_await std::move(completing);
            continue;
        }
        if (update.needsCompletion) {
            ++receiptVerificationsInFlight();
            // Stored before the receipt goes out, so the verification's answer reads it.
            auto recording = deps->pending->recordAttempt(key, update);
            co_await std::move(recording);
        }
        switch (update.status) {
        case PurchaseStatus::Pending:
            // Several pending updates share one dialog. With no home page mounted it opens over
            // the root navigator, and with no context there either it is skipped.
            if (!purchaseProgressShowing()) {
                std::optional<NavigationContext> context = deps->homeContext();
                if (!context)
                    context = rootNavigatorKey().currentContext();
                if (context)
                    showPurchaseProgress(*context);
            }
            break;
        case PurchaseStatus::Purchased:
        case PurchaseStatus::Restored:
            // A purchase that needs no completion is passed over: no verification and no dialog.
            if (update.needsCompletion) {
                auto verifying = verify(deps, update, key);
                co_await std::move(verifying);
            }
            break;
        case PurchaseStatus::Error:
        case PurchaseStatus::Canceled: {
            if (update.needsCompletion) {
                auto completing = completePurchase(deps, update, key);
                co_await std::move(completing);
            }
            dismissPurchaseProgress();
            // A cancellation only closes the progress dialog; an error also shows the store's
            // message, or an empty one if it gave none.
            if (update.status == PurchaseStatus::Error)
                showError(*deps, deps->translate({QStringLiteral("iap_store_purchase_error")}, {}),
                          update.error ? update.error->message : QString());
            break;
        }
        }
    }
}

QCoro::Task<void> PurchaseUpdateListener::verify(std::shared_ptr<Dependencies> deps, PurchaseUpdate update, QString key)
{
    // The model can be deleted while the plans load, so it is held weakly and tested again after
    // the wait. Returning early leaves the transaction uncompleted.
    QPointer<StoreModel> model(deps->storeModel());
    if (!model)
        co_return;
    // The plan supplies the name, amount and mapped id sent below, so the plans are loaded first
    // if no price reply is there yet.
    if (model->lastPriceReply().empty()) {
        auto loading = model->loadPlans(QStringLiteral("buy"), sessionToken(deps->userModel()));
        (void)co_await std::move(loading);
        if (!model)
            co_return;
    }
    Verification verification;
    // A product id that matches no entry leaves the plan empty; the receipt is still sent, with
    // mappedPid, name and amount as empty strings.
    if (const StoreProductEntry* entry = model->storeProduct(update.productId))
        verification.plan = entry->plan;
    verification.method = paymentMethodOf(update);
    verification.key = key;
    verification.update = update;

    // The conditional yields a temporary, which the const reference keeps alive to the end of the
    // coroutine.
    const std::optional<StoreProduct>& product =
        verification.plan ? verification.plan->storeProduct : std::optional<StoreProduct>();
    Json body = Json::object();
    body["verificationData"] = toUtf8String(update.verificationData);
    body["bid"] = toUtf8String(deps->bundleId());
    body["pid"] = toUtf8String(update.productId);
    body["mappedPid"] = toUtf8String(verification.plan ? verification.plan->pid.value_or(QString()) : QString());
    body["name"] = toUtf8String(product ? product->name : QString());
    body["amount"] = toUtf8String(product ? product->priceText : QString());

    std::optional<Json> reply;
    std::exception_ptr failure;
    // The callbacks write to locals of this coroutine, which stay in place while it awaits pay;
    // both are read only after that.
    auto paying = model->pay(
        deps->homeContext(), [&failure](std::exception_ptr error) { failure = std::move(error); },
        verification.method, std::move(body), [&reply](const Json& answer) { reply = answer; });
    (void)co_await std::move(paying);
    // A reply takes precedence: "ok" ends here, and any other status replaces whatever failure was
    // stored.
    if (reply) {
        if (textOfKey(*reply, "status") == QLatin1String("ok")) {
            auto verified = onReceiptVerified(deps, *reply, verification);
            co_await std::move(verified);
            co_return;
        }
        // A refusal in the data: a failure with its reason, never a verified receipt.
        const std::optional<QString> reason = textOfKey(*reply, "reason");
        failure = std::make_exception_ptr(ApiException(reason.value_or(QString()), reason, *reply));
    }
    if (failure) {
        auto failing = onReceiptVerificationError(deps, failure, verification);
        co_await std::move(failing);
    }
}

QCoro::Task<void> PurchaseUpdateListener::completePurchase(std::shared_ptr<Dependencies> deps, PurchaseUpdate update,
                                                           QString key)
{
    // The pending entry is removed only after the store's completion returns, so if that throws,
    // the entry and its attempt count remain. With no store the count and the entry are still
    // cleared.
    if (const std::shared_ptr<engine::plugins::StorePurchases> store = deps->purchases()) {
        auto completing = store->completePurchase(update);
        co_await std::move(completing);
    }
    int& inFlight = receiptVerificationsInFlight();
    // Clamped because a newer batch may have reset the count to zero while this completion was
    // waiting.
    inFlight = std::max(0, inFlight - 1);
    auto removing = deps->pending->remove(key);
    co_await std::move(removing);
}

// Decides whether a failed verification ends the transaction or leaves it for another delivery,
// then shows the matching text. The stored attempt count and the raw message key together make the
// choice.
QCoro::Task<void> PurchaseUpdateListener::onReceiptVerificationError(std::shared_ptr<Dependencies> deps,
                                                                     std::exception_ptr error,
                                                                     Verification verification)
{
    const PlaceholderValues args{{QStringLiteral("store"), deps->translate({verification.method}, {})}};
    const auto translated = [&deps, &args](const QString& key) { return deps->translate({key}, args); };
    const QString retryable = QString::fromLatin1(kRetryable);
    const QString nonRetryable = QString::fromLatin1(kNonRetryable);

    QString title = translated(QStringLiteral("checkout_failed"));
    QString message = errorMessageOf(error).value_or(QString());

    auto reading = deps->pending->read();
    const PendingTransactions map = co_await std::move(reading);
    // A transaction without an entry or a count reads as attempt 0, which is never final.
    qint64 attempt = 0;
    if (const auto entry = map.find(verification.key); entry != map.end()) {
        if (const auto count = entry->second.find(QStringLiteral("attempt")); count != entry->second.end())
            attempt = count->second;
    }
    // With attempt 3, a retryable key turns into the non-retryable one and "timeout" becomes
    // "timeout -- " plus the non-retryable text; both are completed. With attempt 2, both stay as
    // they are and uncompleted.
    const bool isFinal = attempt >= kFinalAttempt;
    if (isFinal) {
        if (message == retryable)
            message = nonRetryable;
        else if (message != nonRetryable)
            message = message + QStringLiteral(" -- ") + translated(nonRetryable + QStringLiteral("_msg"));
    }

    bool complete = false;
    // The comparison needs the untranslated key, so the message is replaced by its translation
    // only inside the branches.
    if (message == retryable) {
        title = translated(retryable + QStringLiteral("_title"));
        message = translated(retryable + QStringLiteral("_msg"));
    } else if (message == nonRetryable) {
        title = translated(nonRetryable + QStringLiteral("_title"));
        message = translated(nonRetryable + QStringLiteral("_msg"));
        complete = true;
    } else {
        complete = isFinal;
    }
    if (complete) {
        auto completing = completePurchase(deps, verification.update, verification.key);
        co_await std::move(completing);
    }
    dismissPurchaseProgress();
    showError(*deps, title, message);
}

QCoro::Task<void> PurchaseUpdateListener::onReceiptVerified(std::shared_ptr<Dependencies> deps, Json,
                                                            Verification verification)
{
    // Remembered before the wait below, so a redelivery arriving during completion is not verified
    // a second time.
    deps->pending->rememberVerified(verification.key);
    auto completing = completePurchase(deps, verification.update, verification.key);
    co_await std::move(completing);
    dismissPurchaseProgress();
    deps->refreshUserStatus();
    // The status page needs a mounted home page; the refresh before it and the logging after it
    // happen either way.
    if (const std::optional<NavigationContext> context = deps->homeContext()) {
        RouteMap extra;
        extra.insertOrAssign(QStringLiteral("status"), RouteValue(QStringLiteral("success")));
        deps->openStatus(*context, std::move(extra));
    }
    deps->logEvent(QStringLiteral("payment_success"), Json::object());

    const std::optional<Plan>& plan = verification.plan;
    const std::optional<StoreProduct> product = plan ? plan->storeProduct : std::nullopt;
    // The revenue is the plan's CNY price, matching the fixed currency beside it, and 0.0 when
    // there is no plan or no such price.
    deps->logAttribution(Json{
        {"af_revenue", plan ? priceForCurrency(plan->price, QStringLiteral("CNY")).value_or(0.0) : 0.0},
        {"af_currency", "CNY"},
        {"af_content", toUtf8String(product ? product->name : QString())},
        {"af_content_id", toUtf8String(verification.update.productId)},
        {"af_content_type", toUtf8String(plan ? plan->type.value_or(QString()) : QString())},
        {"bid", toUtf8String(deps->bundleId())},
        {"method", toUtf8String(verification.method)},
    });
}

// Shows nothing without a mounted home page. The dialog is spawned, not awaited, so the rest of
// the batch does not wait for the user to close it.
void PurchaseUpdateListener::showError(const Dependencies& deps, QString title, QString message)
{
    const std::optional<NavigationContext> context = deps.homeContext();
    if (!context)
        return;
    MessageDialogOptions options;
    options.title = std::move(title);
    options.message = std::move(message);
    options.topImage = DialogView::errorImage();
    // The value reads as alpha, red, green, blue: FF is fully opaque, then F4, 43 and 36 give a
    // red.
    options.titleColor = QColor::fromRgba(0xFFF44336);
    spawn(showMessageDialog(*context, std::move(options)));
}

// The pointer is not owned by the caller and dangles once installInAppPurchase runs again, so
// fetch it anew for each use.
PurchaseUpdateListener* appPurchaseUpdateListener()
{
    return appListener().get();
}

void installInAppPurchase()
{
    // Replacing an earlier listener destroys it, which cancels its subscription. The new one
    // receives nothing until the subscribe hook is called.
    appListener() = std::make_unique<PurchaseUpdateListener>();
    HomeSeams& seams = homeSeams();
    // The hooks look the listener up at each call instead of capturing it, so they always reach
    // the one currently installed.
    seams.subscribePurchaseUpdates = [] {
        if (PurchaseUpdateListener* listener = appPurchaseUpdateListener())
            listener->subscribe();
    };
    seams.pausePurchaseUpdates = [] {
        if (PurchaseUpdateListener* listener = appPurchaseUpdateListener())
            listener->pause();
    };
    seams.resumePurchaseUpdates = [] {
        if (PurchaseUpdateListener* listener = appPurchaseUpdateListener())
            listener->resume();
    };
    seams.cancelPurchaseUpdates = [] {
        if (PurchaseUpdateListener* listener = appPurchaseUpdateListener())
            listener->cancel();
    };
}

} // namespace velmor::app
