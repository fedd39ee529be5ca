/*
 * Keeps the plan lists and the app store's products, and loads both. loadPlans guards against
 * needless requests and handles the end of a load; runPlanLoad fetches the reply, refills the
 * lists, has attachStoreProducts match them with the store's answer, then sorts them and calls
 * onLoaded. The coroutines can outlive the model, so after a wait they test a QPointer before they
 * touch a member again. Failures come together in handleError, and the hooks at the end let the
 * account code reach the models without owning them.
 */
#include "app/store/model/store_model.h"

#include "app/account/model/account_error.h"
#include "app/account/model/account_seams.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/services/service_environment.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_client.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/dialog_view.h"
#include "app/shell/views/message_dialog.h"
#include "app/store/model/access_model.h"
#include "app/store/model/check_in.h"
#include "app/store/model/plan_catalogue.h"
#include "app/store/model/store_calls.h"
#include "velmor/engine/plugin_registry.h"

#include <QColor>
#include <QPointer>

namespace velmor::app {

namespace {

// Not owned: the destructor clears it, so it does not point at a deleted model.
StoreModel* g_storeModel = nullptr;

QString translated(const char* key)
{
    return shellSeams().translate(QString::fromLatin1(key), std::nullopt);
}

std::optional<StoreIdentity> appStoreIdentity()
{
    if (!AppContext::isStoreBuild())
        return std::nullopt;
    return StoreIdentity{AppContext::channel(), AppContext::bundleId()};
}

// Takes its arguments by value because it is spawned and goes on after the coroutine that started
// it has moved on.
QCoro::Task<void> showProductsError(NavigationContext context, QString message)
{
    MessageDialogOptions options;
    options.title = translated("iap_store_products_error");
    options.message = std::move(message);
    options.topImage = DialogView::errorImage();
    // The value is read as alpha, red, green, blue: FF is opaque, then F4, 43 and 36 give a red.
    options.titleColor = QColor::fromRgba(0xFFF44336);
    auto showing = showMessageDialog(std::move(context), std::move(options));
    (void)co_await std::move(showing);
}

} // namespace

ProductDetails productDetailsOf(const engine::plugins::StoreProductDetails& detail)
{
    AppStoreProductDetails details;
    details.productIdentifier = detail.id;
    details.localizedTitle = detail.title;
    // price holds the raw number as text, while displayPrice holds the text the store itself
    // formatted.
    details.price = textForm(detail.rawPrice);
    details.displayPrice = detail.priceText;
    details.currencyCode = detail.currencyCode;
    details.currencySymbol = detail.currencySymbol;
    // The platform's store sells each subscription on its own: the product is its group.
    if (detail.subscriptionPeriod) {
        details.subscriptionGroupIdentifier = detail.id;
        details.subscriptionPeriod =
            SubscriptionPeriod{detail.subscriptionPeriod->numberOfUnits, detail.subscriptionPeriod->unit};
    }
    return details;
}

StoreModel::Dependencies StoreModel::fromServiceLocator()
{
    Dependencies dependencies;
    dependencies.api = serviceLocator().get<ApiClient>();
    // The plugin is looked up when the hook is called, not when the dependencies are put together;
    // without a plugin registry the result is null.
    dependencies.purchases = []() -> std::shared_ptr<engine::plugins::StorePurchases> {
        auto* plugins = serviceEnvironment().plugins;
        return plugins ? plugins->sharedPlugin<engine::plugins::StorePurchases>() : nullptr;
    };
    return dependencies;
}

StoreModel::StoreModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    // The client has to exist before the default routine is made from it. That routine holds it
    // weakly, so m_dependencies.api is what keeps it alive.
    if (!m_dependencies.api)
        m_dependencies.api = std::make_shared<ApiClient>();
    if (!m_dependencies.request)
        m_dependencies.request = requestsThrough(m_dependencies.api);
    if (!m_dependencies.storeIdentity)
        m_dependencies.storeIdentity = appStoreIdentity;
}

StoreModel::~StoreModel()
{
    // Cleared only when this model is still the registered one, so a successor that was set before
    // this one's destruction stays.
    if (g_storeModel == this)
        g_storeModel = nullptr;
}

// The pointer leads into a vector: adding an entry, a new "buy" load or reset() can make it
// invalid, so it should not be kept.
const StoreProductEntry* StoreModel::storeProduct(const QString& id) const
{
    for (const auto& [key, entry] : m_storeProducts) {
        if (key == id)
            return &entry;
    }
    return nullptr;
}

// Finds the entry or appends an empty one, which keeps the ids unique and in order of arrival. The
// reference holds only until the next entry is added.
StoreProductEntry& StoreModel::storeProductEntry(const QString& id)
{
    for (auto& [key, entry] : m_storeProducts) {
        if (key == id)
            return entry;
    }
    m_storeProducts.emplace_back(id, StoreProductEntry{});
    return m_storeProducts.back().second;
}

engine::plugins::StorePurchases* StoreModel::purchases()
{
    // The hook is asked once, even when it gave null, so a missing store is not looked up again.
    if (!m_purchasesAsked) {
        m_purchasesAsked = true;
        if (m_dependencies.purchases)
            m_purchases = m_dependencies.purchases();
    }
    return m_purchases.get();
}

UserModel* StoreModel::userModel() const
{
    return m_dependencies.userModel ? m_dependencies.userModel() : nullptr;
}

QCoro::Task<CallOutcome> StoreModel::loadPlans(QString method, QString token, ErrorCallback onError,
                                               std::optional<std::chrono::milliseconds> maxAge,
                                               PlansCallback onLoaded, bool withProducts)
{
    QPointer<StoreModel> self(this);
    // This copy keeps the client alive through the load, so the in-flight mark can be taken back
    // even after the model is gone.
    const std::shared_ptr<ApiClient> api = m_dependencies.api;
    const QString language = api->currentLanguage();
    // Normalised before the marker is built, so that spellings with the same meaning share one
    // marker: "buy" gives "plansbuy", and the empty method gives just "plans".
    method = normalisePlanMethod(method);
    const QString marker = QString::fromLatin1(kPlansMarker) + method;
    if (!api->isStale(QString::fromLatin1(kPlansMarker), method, false, maxAge, true, language))
        co_return CallOutcome::NotRun;
    // Set with no suspension since the check above, so a second call cannot slip in between the
    // two.
    api->setInFlight(marker, true);
    m_loading = true;

    std::exception_ptr failure;
    try {
        // onLoaded is copied here, not moved, because a language change needs it for the second
        // load; it then runs once for each load that gets that far.
        auto loading = runPlanLoad(method, token, language, withProducts, onLoaded);
        co_await std::move(loading);
    } catch (...) {
        // Kept for later instead of handled here, because the in-flight mark and m_loading must be
        // put back on success and failure alike.
        failure = std::current_exception();
    }
    // Comes before the test of self, or the mark would stay set on a client that outlives the
    // model. It also has to precede the second load, which would otherwise find its own method in
    // flight.
    api->setInFlight(marker, false);
    if (!self)
        co_return CallOutcome::Ran;
    m_loading = false;
    if (failure) {
        handleError(failure, std::move(onError), {}, false);
        co_return CallOutcome::Ran;
    }
    if (api->currentLanguage() == language) {
        emit changed();
        co_return CallOutcome::Ran;
    }
    // The names were read in the language of the request: load them in the new one, which
    // notifies when it ends.
    auto again = loadPlans(method, token, std::move(onError), std::nullopt, std::move(onLoaded), withProducts);
    (void)co_await std::move(again);
    // Ran whatever the second load answered, since the first one did send its request.
    co_return CallOutcome::Ran;
}

QCoro::Task<void> StoreModel::runPlanLoad(QString method, QString token, QString language, bool withProducts,
                                          PlansCallback onLoaded)
{
    QPointer<StoreModel> self(this);
    const std::shared_ptr<ApiClient> api = m_dependencies.api;
    auto fetching = fetchPlans(m_dependencies.request, method, token);
    Json reply = co_await std::move(fetching);
    if (!self)
        co_return;
    // Nothing is changed before this point, so a failed request leaves the earlier plans in place.
    m_lastPriceReply = reply;
    // Marked under the language the request was made in, not the current one, and as soon as the
    // reply is there: a later failure in the store steps does not take the mark back.
    api->markFetched(QString::fromLatin1(kPlansMarker), method, false, language);

    // Each method clears only what its reply refills: "buy" the vip and regular plans with the
    // store products, "point" the point plans, and the empty method all of them. Without this the
    // appends below would double the plans.
    const bool buy = method.isEmpty() || method == QLatin1String("buy");
    if (buy) {
        m_vipPlans.clear();
        m_regularPlans.clear();
        m_storeProducts.clear();
    }
    if (method.isEmpty() || method == QLatin1String("point"))
        m_pointPlans.clear();

    PlanLists lists = readPlanLists(reply, m_dependencies.storeIdentity());
    const auto append = [](std::vector<Plan>& list, std::vector<Plan>& read) {
        list.insert(list.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    };
    append(m_pointPlans, lists.point);
    append(m_vipPlans, lists.vip);
    append(m_regularPlans, lists.regular);
    QStringList wanted = std::move(lists.productIds);

    // Tests whether the store was ever asked, not its answer: a stored false is a value and does
    // not lead to another question.
    if (withProducts && !m_storeAvailable) {
        auto asking = askStoreAvailability();
        (void)co_await std::move(asking);
        if (!self)
            co_return;
    }
    // Without a token the store is not queried, and the plans stay without store products.
    if (!wanted.isEmpty() && !token.isEmpty()) {
        auto attaching = attachStoreProducts(std::move(wanted));
        co_await std::move(attaching);
        if (!self)
            co_return;
    }

    sortPlans(m_pointPlans);
    sortPlans(m_regularPlans);
    sortPlans(m_vipPlans);
    if (onLoaded) {
        // All three lists are handed over, whatever the method: after a "point" load the regular
        // and vip plans of an earlier load are included. An exception from onLoaded counts as a
        // failed load, though the lists keep their new content.
        std::vector<Plan> plans = m_pointPlans;
        plans.insert(plans.end(), m_regularPlans.begin(), m_regularPlans.end());
        plans.insert(plans.end(), m_vipPlans.begin(), m_vipPlans.end());
        onLoaded(plans);
    }
}

QCoro::Task<bool> StoreModel::askStoreAvailability()
{
    QPointer<StoreModel> self(this);
    bool available = false;
    if (auto* store = purchases()) {
        auto asking = store->isAvailable();
        available = co_await std::move(asking);
    }
    // A platform without a store plugin is remembered as false. If isAvailable throws, the member
    // stays empty and the next load that needs the store asks again.
    if (self)
        m_storeAvailable = available;
    co_return available;
}

QCoro::Task<void> StoreModel::attachStoreProducts(QStringList wanted)
{
    QPointer<StoreModel> self(this);
    if (!m_storeAvailable) {
        auto asking = askStoreAvailability();
        (void)co_await std::move(asking);
        if (!self)
            co_return;
    }
    auto* store = purchases();
    // An unavailable store is no failure: the load goes on and the plans keep the service's data.
    if (!m_storeAvailable.value_or(false) || !store)
        co_return;
    auto querying = store->queryProductDetails(wanted);
    const engine::plugins::StoreProductQuery answer = co_await std::move(querying);
    if (!self)
        co_return;
    if (answer.error) {
        // The dialog is spawned and not awaited, so the load does not wait for the user to close
        // it. Products that came along with the error are still used below.
        if (const std::optional<NavigationContext> context = rootNavigatorKey().currentContext())
            spawn(showProductsError(*context, answer.error->message));
    }
    for (const auto& detail : answer.products)
        storeProductEntry(detail.id).productDetail = detail;
    if (m_storeProducts.empty())
        co_return;

    QStringList free;
    for (const auto& [id, entry] : m_storeProducts)
        free << id;
    // The matches address the plans by index, so the two lists must not be sorted or changed, nor
    // the coroutine suspended, between the matching and the end of this loop.
    for (const ProductMatch& match : matchStoreProducts(m_vipPlans, m_regularPlans, free)) {
        Plan& plan = match.vip ? m_vipPlans[match.index] : m_regularPlans[match.index];
        StoreProductEntry& entry = storeProductEntry(match.productId);
        Plan::attachStoreProduct(plan, productDetailsOf(entry.productDetail));
        // Copied after the product was attached, so the plan kept in the entry carries it as well.
        entry.plan = plan;
    }
}

void StoreModel::handleError(std::exception_ptr error, ErrorCallback onError, DoneCallback onDone, bool notify)
{
    // Runs before any error is reported, so a caller's progress dialog can be closed before
    // onError or the session handling shows something else.
    if (onDone)
        onDone();
    handleStoreError(std::move(error), std::move(onError), userModel(), notify, [this] { emit changed(); });
}

void StoreModel::removePlansWithoutProducts(bool vip)
{
    std::vector<Plan>& plans = vip ? m_vipPlans : m_regularPlans;
    std::erase_if(plans, [](const Plan& plan) { return !plan.storeProduct.has_value(); });
}

void StoreModel::reset()
{
    m_lastPriceReply = Json::object();
    m_regularPlans.clear();
    m_vipPlans.clear();
    m_pointPlans.clear();
    m_storeProducts.clear();
    const QString key = QString::fromLatin1(kPlansMarker);
    // Covers the three methods loadPlans works with, so the next load of any of them finds no
    // earlier fetch to count as fresh.
    for (const char* method : {"", "buy", "point"})
        m_dependencies.api->markFetched(key, QString::fromLatin1(method), true);
}

QCoro::Task<void> loadAccessesOf(QPointer<AccessModel> model, QString token,
                                 std::optional<std::chrono::milliseconds> timeout)
{
    if (!model)
        co_return;
    auto loading = model->load(std::move(token), timeout);
    co_await std::move(loading);
}

StoreModel* appStoreModel()
{
    return g_storeModel;
}

// The caller keeps ownership; null unregisters the model.
void setAppStoreModel(StoreModel* model)
{
    g_storeModel = model;
}

void installStoreModelHooks(StoreModel& model, AccessModel& accesses)
{
    // The hooks are stored in the account seams and can be called after the models are gone, so
    // they hold QPointers: a reset then skips the missing model, and a lookup finds nothing.
    QPointer<StoreModel> store(&model);
    QPointer<AccessModel> access(&accesses);
    accountSeams().resetStoreModels = [store, access] {
        if (access)
            access->reset();
        if (store)
            store->reset();
    };
    accountSeams().findAccess = [access](const QString& oid) -> std::optional<Access> {
        return access ? access->findAccess(oid) : std::nullopt;
    };
    accountSeams().loadAccesses = [access](QString token) { return loadAccessesOf(access, std::move(token)); };
    installCheckInHooks();
}

} // namespace velmor::app
