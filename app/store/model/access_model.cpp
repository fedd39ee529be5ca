/*
 * Keeps the bought plans in two lists and carries what they say over to the account model. A load
 * passes through runLoad, which fetches the reply, refills the lists and updates the session and
 * purchase flags, while load itself prevents overlap, routes a failure to handleError and emits
 * changed. The other requests leave the lists alone and report failures without notifying. The
 * model may be destroyed while a reply is pending, so the coroutines hold a QPointer to it and
 * check that before they use members again.
 */
#include "app/store/model/access_model.h"

#include "app/foundation/services/service_locator.h"
#include "app/foundation/transport/api_client.h"
#include "app/store/model/store_calls.h"

#include <QPointer>

#include <algorithm>
#include <stdexcept>

namespace velmor::app {

namespace {

AccessModel* g_accessModel = nullptr;

constexpr qint64 kMicrosecondsPerSecond = 1'000'000;

// Two missing ids do not match, so an access without an order id is not taken for the order of a
// session that has none either.
bool sameOid(const std::optional<QString>& a, const std::optional<QString>& b)
{
    return a && b && *a == *b;
}

// The new-user decision after one more access: a second access ends it; the first one
// decides it when it was paid within about a second of the account's creation (or before
// it): new exactly when it is the session's own order.
std::optional<bool> newUserAfter(std::optional<bool> newUser, const Access& access, const User& session)
{
    if (!newUser.has_value()) {
        if (!access.paytime || !session.init)
            return false;
        // Integer division drops the fraction: 1.9 seconds becomes 1 and passes the test below,
        // 2.0 seconds becomes 2 and fails it. A payment before the account's creation gives zero
        // or a negative number and passes.
        const qint64 seconds =
            (access.paytime->microsecondsSinceEpoch() - session.init->microsecondsSinceEpoch()) / kMicrosecondsPerSecond;
        if (seconds > 1)
            return false;
        return sameOid(access.oid, session.oid);
    }
    return false;
}

} // namespace

bool compareAccessesByPayTime(const Access& a, const Access& b)
{
    // Also covers two accesses that both lack a pay time: neither comes before the other, as the
    // sort requires of equals.
    if (!a.paytime)
        return false;
    if (!b.paytime)
        return true;
    return *a.paytime > *b.paytime;
}

AccessModel::Dependencies AccessModel::fromServiceLocator()
{
    Dependencies dependencies;
    dependencies.api = serviceLocator().get<ApiClient>();
    return dependencies;
}

AccessModel::AccessModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    // The client has to exist before the next step, which may build the request routine from it. A
    // routine passed in by the caller is kept.
    if (!m_dependencies.api)
        m_dependencies.api = std::make_shared<ApiClient>();
    if (!m_dependencies.request)
        m_dependencies.request = requestsThrough(m_dependencies.api);
}

AccessModel::~AccessModel()
{
    // Destroying a model that is not the registered one must leave the registered pointer alone.
    if (g_accessModel == this)
        g_accessModel = nullptr;
}

UserModel* AccessModel::userModel() const
{
    return m_dependencies.userModel ? m_dependencies.userModel() : nullptr;
}

std::optional<Access> AccessModel::findAccess(const QString& oid) const
{
    for (const auto* list : {&m_enabled, &m_disabled}) {
        for (const Access& access : *list) {
            if (access.oid == oid)
                return access;
        }
    }
    return std::nullopt;
}

QCoro::Task<void> AccessModel::load(QString token, std::optional<std::chrono::milliseconds> timeout)
{
    // A dropped call completes at once; it does not wait for the load already running.
    if (m_loading)
        co_return;
    m_loading = true;
    QPointer<AccessModel> self(this);
    std::exception_ptr failure;
    try {
        auto running = runLoad(std::move(token), timeout);
        co_await std::move(running);
    } catch (...) {
        // Kept for later, so that success and failure share the check for a destroyed model and
        // the clearing of the flag below.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Cleared before anyone is notified, so a listener that reads loading() sees false. After a
    // failure the notification is left to handleError, whose notify argument stays true here.
    m_loading = false;
    if (failure) {
        handleError(failure);
        co_return;
    }
    emit changed();
}

QCoro::Task<void> AccessModel::runLoad(QString token, std::optional<std::chrono::milliseconds> timeout)
{
    QPointer<AccessModel> self(this);
    auto fetching = fetchAccesses(m_dependencies.request, std::move(token), timeout);
    Json reply = co_await std::move(fetching);
    if (!self)
        co_return;
    // Without an account model there is nobody to attach the plans to: keep what is shown.
    UserModel* account = userModel();
    if (!account)
        throw std::runtime_error("accesses loaded without an account model");
    // Replaced only once a reply and an account model are there, so the earlier plans stay visible
    // during the request and after a failed one.
    m_lastReply = std::move(reply);
    m_enabled.clear();
    m_disabled.clear();

    const std::optional<User> session = account->session();
    bool neverPurchased = true;
    std::optional<bool> newUser;
    // Without a creation time the decision starts as false, and newUserAfter turns a value already
    // decided into false, so it cannot become true later.
    if (!session || !session->init)
        newUser = false;
    const Json empty = Json::array();
    // A missing or non-array "accesses" counts as an empty list. The named empty array gives the
    // reference something that lives as long as the loop.
    const Json& items = m_lastReply.contains("accesses") && m_lastReply["accesses"].is_array()
        ? m_lastReply["accesses"]
        : empty;
    for (const Json& item : items) {
        Access access = Access::fromJson(item);
        const bool enabled = access.state == QLatin1String("enable");
        // An access in any other state goes into neither list and has no influence on the purchase
        // flags or the current access.
        if (!enabled && access.state != QLatin1String("disable"))
            continue;
        if (access.rmb > 0)
            neverPurchased = false;
        if (session)
            newUser = newUserAfter(newUser, access, *session);
        if (session && sameOid(access.oid, session->oid)) {
            // Read before setCurrentAccess so that the old link can be compared with the new one.
            // It comes from the account again, not from the copy taken before the loop, which
            // would not show an update made by an earlier item.
            const std::optional<Access> previous =
                account->session() ? account->session()->currentAccess : std::nullopt;
            account->setCurrentAccess(access);
            if (!previous || previous->link != access.link)
                account->notifyListeners();
        }
        (enabled ? m_enabled : m_disabled).push_back(std::move(access));
    }
    // With nothing listed, both account flags keep their earlier values.
    if (!m_enabled.empty() || !m_disabled.empty()) {
        account->setNeverPurchased(neverPurchased);
        if (newUser)
            account->setNewUser(*newUser);
    }
    // Sorted only after the loop, so the "first" access in the new-user decision is the first in
    // the service's order, not the latest paid.
    std::stable_sort(m_enabled.begin(), m_enabled.end(), compareAccessesByPayTime);
    std::stable_sort(m_disabled.begin(), m_disabled.end(), compareAccessesByPayTime);
}

void AccessModel::handleError(std::exception_ptr error, ErrorCallback onError, bool notify)
{
    handleStoreError(std::move(error), std::move(onError), userModel(), notify, [this] { emit changed(); });
}

QCoro::Task<OrderAccess> AccessModel::orderAccess(QString oid, QString token, bool includeUpgrade)
{
    QPointer<AccessModel> self(this);
    std::exception_ptr failure;
    try {
        auto fetching = fetchOrderAccess(m_dependencies.request, std::move(oid), includeUpgrade, std::move(token));
        OrderAccess found = co_await std::move(fetching);
        co_return found;
    } catch (...) {
        failure = std::current_exception();
    }
    // With the model gone the error is dropped, but the caller still gets its empty result.
    if (self)
        handleError(failure, {}, false);
    co_return OrderAccess{};
}

QCoro::Task<void> AccessModel::upgradeDiscount(QString fromOid, qint64 devices, ErrorCallback onError,
                                               std::optional<QString> pid,
                                               std::function<void(const Json& reply)> onResult, QString token)
{
    QPointer<AccessModel> self(this);
    std::exception_ptr failure;
    try {
        auto fetching = fetchUpgradeDiscount(m_dependencies.request, std::move(fromOid), devices, std::move(pid),
                                             std::move(token));
        const Json reply = co_await std::move(fetching);
        // Runs inside the try, so an exception thrown by the callback is handled like a failed
        // request.
        if (onResult)
            onResult(reply);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        handleError(failure, std::move(onError), false);
}

QCoro::Task<bool> AccessModel::cancelUpgrade(QString fromOid, QString token)
{
    QPointer<AccessModel> self(this);
    std::exception_ptr failure;
    try {
        auto cancelling = cancelUpgradeRequest(m_dependencies.request, std::move(fromOid), std::move(token));
        const bool cancelled = co_await std::move(cancelling);
        co_return cancelled;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        handleError(failure, {}, false);
    co_return false;
}

void AccessModel::reset()
{
    m_lastReply = Json::object();
    m_enabled.clear();
    m_disabled.clear();
}

AccessModel* appAccessModel()
{
    return g_accessModel;
}

void setAppAccessModel(AccessModel* model)
{
    // Stores the pointer without taking ownership; the model's destructor clears it again.
    g_accessModel = model;
}

} // namespace velmor::app
