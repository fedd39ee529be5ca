/*
 * Keeps the installed session and derives the user class from it and two cached flags. A new
 * session goes in through setSession, which compares the user id and class before and after the
 * swap, then updates analytics, the status map, the tunnel's helper and the per-user caches. The
 * setters here also write a process-wide copy, so that code without a model sees the same session.
 * At start the constructor spawns the load of the stored record, which ends in setSession.
 * installAccountHooks then offers the model to the shell, configuration, locale and tunnel through
 * weak pointers.
 */
#include "app/account/model/user_model.h"

#include "app/account/model/account_seams.h"
#include "app/account/model/account_tunnel.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/config/feature_switch.h"
#include "app/foundation/l10n/locale_seams.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/telemetry/global_status.h"
#include "app/foundation/text/wildcard.h"
#include "app/foundation/time/clock.h"
#include "app/shell/router/shell_seams.h"

#include <QPointer>

namespace velmor::app {
namespace {

const QString kAnonymous = QStringLiteral("anonymous");
const QString kGuest = QStringLiteral("guest");
const QString kNew = QStringLiteral("new");
const QString kFree = QStringLiteral("free");
const QString kFreePurchased = QStringLiteral("free_purchased");

// This is a separate copy, not a view of the model's session: a method that changes m_session must
// assign it here too, or currentSession() gives stale data. The function-local static is built on
// first use, so callers do not depend on the order of static initialisation.
std::optional<User>& currentSessionSlot()
{
    static std::optional<User> session;
    return session;
}

// QPointer becomes null when the model is destroyed, so appUserModel() then gives null and not a
// dangling pointer.
QPointer<UserModel>& appUserModelSlot()
{
    static QPointer<UserModel> model;
    return model;
}

} // namespace

const std::optional<User>& currentSession()
{
    return currentSessionSlot();
}

void resetCurrentSessionForTesting()
{
    currentSessionSlot().reset();
}

UserModel* appUserModel()
{
    return appUserModelSlot().data();
}

void setAppUserModel(UserModel* model)
{
    appUserModelSlot() = model;
}

UserModel::Dependencies UserModel::fromServiceLocator()
{
    Dependencies dependencies;
    ServiceLocator& locator = serviceLocator();
    dependencies.api = locator.get<ApiClient>();
    dependencies.preferences = locator.get<Preferences>();
    dependencies.secureStore = locator.get<SecureStore>();
    dependencies.analytics = [] { return serviceLocator().getIfReady<AnalyticsService>(); };
    return dependencies;
}

UserModel::UserModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      m_api(std::move(dependencies.api)),
      m_request(std::move(dependencies.request)),
      m_preferences(std::move(dependencies.preferences)),
      m_secureStore(std::move(dependencies.secureStore)),
      m_connection(std::move(dependencies.connection)),
      m_analyticsLookup(std::move(dependencies.analytics)),
      m_globalStatus(dependencies.globalStatus ? dependencies.globalStatus : &globalStatus())
{
    // Spawned from the body, when the members are initialised: a QCoro task runs at once up to its
    // first suspension, so the load already reads m_secureStore here.
    if (dependencies.loadStoredSession)
        spawn(startStoredSessionLoad());
}

UserModel::~UserModel()
{
    // Awaiters of the stored session must not wait for ever on a model that is gone.
    m_storedSessionLoaded.complete(std::nullopt);
}

// ---------------------------------------------------------------- derived state

bool UserModel::isLoggedIn() const
{
    if (!m_session)
        return false;
    const User& s = *m_session;
    if (!s.uid || s.uid->isEmpty() || *s.uid == QLatin1String("0"))
        return false;
    if (!s.name || s.name->isEmpty())
        return false;
    if (s.token.isEmpty())
        return false;
    // status() is an optional and an empty one is unequal to "ok", so a reply without a status
    // passes only through its reason. A plan that ran out still counts as signed in; baseClassOf
    // lowers its class to "free" instead.
    return s.status() == QLatin1String("ok") || keepsSessionValid(s.reason());
}

// The order of the tests decides the class: being new hides the plan, and the purchase flag only
// splits "free". A signed-in "vip" session that is not new stays "vip" with ten minutes left; once
// expired its base is "free", which becomes "free_purchased" unless neverPurchased() holds.
QString UserModel::userClass() const
{
    if (!m_session)
        return kAnonymous;
    if (!isLoggedIn())
        return kGuest;
    if (isNewUser())
        return kNew;
    const QString base = baseClassOf(*m_session);
    if (base == kFree)
        return neverPurchased() ? kFree : kFreePurchased;
    return base;
}

QString UserModel::baseClassOf(const User& session) const
{
    // The reason wins over the end time: after "not flow" the class is "free" even if the plan has
    // days left.
    if (keepsSessionValid(session.reason()))
        return kFree;
    if (remainingTimeOf(session) < std::chrono::seconds(1))
        return kFree;
    return session.type;
}

bool UserModel::hasRole(const QString& role) const
{
    return m_session && m_session->hasRole(role);
}

std::chrono::microseconds UserModel::remainingTime() const
{
    return remainingTimeOf(m_session);
}

std::chrono::microseconds UserModel::remainingTimeOf(const std::optional<User>& session) const
{
    if (!session)
        return std::chrono::microseconds::zero();
    // The clock gives milliseconds and the end time is in microseconds, hence the factor 1000. A
    // session without an end time uses now as its end, so it has zero left and baseClassOf treats
    // it as "free".
    const qint64 nowMicros = clock().nowMs() * 1000;
    const qint64 endMicros = session->endTime ? session->endTime->microsecondsSinceEpoch() : nowMicros;
    const std::chrono::microseconds left(endMicros - nowMicros);
    // Catches negative values of an expired plan as well as the last fraction of a second: 900,000
    // microseconds left gives zero, 1,500,000 is returned as it is.
    if (left < std::chrono::seconds(1))
        return std::chrono::microseconds::zero();
    return left;
}

// ---------------------------------------------------------------- flags

bool UserModel::flagValue(std::optional<bool>& flag, const char* key) const
{
    // The preference is read once; afterwards the cached value counts until setFlag replaces it.
    // Without preferences, or with no stored value, false is cached.
    if (!flag)
        flag = m_preferences ? m_preferences->getBool(QString::fromLatin1(key)).value_or(false) : false;
    return *flag;
}

bool UserModel::isNewUser() const
{
    return flagValue(m_isNewUser, kNewUserKey);
}

bool UserModel::neverPurchased() const
{
    return flagValue(m_neverPurchased, kNeverPurchasedKey);
}

// Finds out whether the flag matters by computing the class on both sides of the assignment. For a
// guest, userClass() returns before it looks at the flags, so only the cached value changes; for a
// signed-in user, clearing the new-user flag moves "new" to the plan's class and runs the
// follow-up steps.
void UserModel::setFlag(std::optional<bool>& flag, const char* key, bool value)
{
    const QString before = userClass();
    flag = value;
    const QString after = userClass();
    // The preference follows the flag only when the flag matters to the class.
    if (before == after)
        return;
    onUserClassChanged(after);
    if (!m_preferences)
        return;
    // False is stored by removing the key, since flagValue reads an absent key as false.
    if (value)
        spawn(m_preferences->setBool(QString::fromLatin1(key), true));
    else
        spawn(m_preferences->remove(QString::fromLatin1(key)));
}

void UserModel::setNewUser(bool flag)
{
    setFlag(m_isNewUser, kNewUserKey, flag);
}

void UserModel::setNeverPurchased(bool flag)
{
    setFlag(m_neverPurchased, kNeverPurchasedKey, flag);
}

// Both setters compare classes of the session installed at this moment, not of the one passed in,
// which is handed back unchanged.
User UserModel::markNewAccount(User session)
{
    setNewUser(true);
    setNeverPurchased(true);
    return session;
}

// Repeats the lookup while it gives null and keeps the first service found, so callers must test
// the result each time.
std::shared_ptr<AnalyticsService> UserModel::analytics()
{
    if (!m_analytics && m_analyticsLookup)
        m_analytics = m_analyticsLookup();
    return m_analytics;
}

void UserModel::forgetMarker(const QString& key, const QString& suffix)
{
    if (m_api)
        m_api->markFetched(key, suffix, /*forget=*/true);
}

// setSession also calls this for an unchanged class while analytics has no "user_type", so the
// steps here must bear repetition. The hooks are optional and are tested before each call.
void UserModel::onUserClassChanged(const QString& userClass)
{
    // The node list depends on the class.
    forgetMarker(QStringLiteral("node_list"));
    if (const auto& loadMenus = configSeams().loadRemoteMenus)
        loadMenus();
    if (const auto& prefetch = accountSeams().prefetchPlacementAds)
        prefetch();
    if (auto service = analytics())
        spawn(service->setUserProperty(QStringLiteral("user_type"), userClass));
    m_globalStatus->merge(Json{{"user_type", toUtf8String(userClass)}});
}

// ---------------------------------------------------------------- the session

void UserModel::setCurrentAccess(std::optional<Access> access)
{
    if (!m_session)
        return;
    m_session->currentAccess = std::move(access);
    currentSessionSlot() = m_session;
}

void UserModel::setCheckInCounters(qint64 checkedInCount, qint64 checkInLimit)
{
    if (!m_session)
        return;
    m_session->checkedInCount = checkedInCount;
    m_session->checkInLimit = checkInLimit;
    currentSessionSlot() = m_session;
}

void UserModel::setSession(std::optional<User> session)
{
    // The old id and class must be taken before the swap, because userClass() reads m_session. The
    // ids are compared as optionals: going from no session to one with the id "0" is a change,
    // going to one without an id is not.
    const std::optional<QString> oldUid = m_session ? m_session->uid : std::nullopt;
    const std::optional<QString> newUid = session ? session->uid : std::nullopt;
    const bool uidChanged = oldUid != newUid;
    const QString oldClass = userClass();

    // A reply without a device list keeps the count of the session it replaces.
    if (session && !session->deviceCount && m_session)
        session->deviceCount = m_session->deviceCount;

    bool accessLookedUp = false;
    const std::optional<Access> oldAccess = m_session ? m_session->currentAccess : std::nullopt;
    // An unchanged order id reuses the access already attached and leaves accessLookedUp false, so
    // a plain refresh does not trigger the check-in call below.
    if (session && session->oid && oldAccess && oldAccess->oid == session->oid) {
        session->currentAccess = oldAccess;
    } else if (session && session->oid && accountSeams().findAccess) {
        // m_session is still the old session here, so setNewUser(false) below reports the old
        // session's class. As oldClass stays "new", the class comparison after the swap differs
        // and reports the class of the installed session as well.
        session->currentAccess = accountSeams().findAccess(*session->oid);
        accessLookedUp = true;
        // An account stops being new when an order of its own is attached, not merely
        // because an order id came with the session.
        if (oldClass == kNew && session->currentAccess)
            setNewUser(false);
    }

    // The check-in counters come from setCheckInCounters and not from a reply, so without this
    // copy each refresh would lose them.
    if (session && m_session) {
        if (!session->checkedInCount)
            session->checkedInCount = m_session->checkedInCount;
        if (!session->checkInLimit)
            session->checkInLimit = m_session->checkInLimit;
    }

    m_session = std::move(session);
    currentSessionSlot() = m_session;

    const QString newClass = userClass();
    std::shared_ptr<AnalyticsService> service = analytics();

    const bool analyticsHasUid = service && service->userProperties().contains("uid");
    // Also runs without a change of id until analytics holds "uid", which makes up for installs
    // that happened before the service was ready. The status map is updated even when there is no
    // service.
    if (uidChanged || !analyticsHasUid) {
        if (service)
            spawn(service->setUserId(newUid));
        Json identity = Json::object();
        identity["name"] = optionalText(m_session ? m_session->name : std::nullopt);
        identity["uid"] = optionalText(newUid);
        m_globalStatus->merge(identity);
    }

    const bool analyticsHasType = service && service->userProperties().contains("user_type");
    if (newClass != oldClass || !analyticsHasType)
        onUserClassChanged(newClass);

    // The helper keeps running between connections and must know who is signed in; the
    // packet tunnel gets the credentials with every connect.
    if (uidChanged && m_connection && m_connection->helperMode() && !m_connection->tunneled())
        spawn(m_connection->pushSessionToNative());

    // Needs the installed session; signing out never asks for the check-in status.
    if (m_session && (accessLookedUp || uidChanged)) {
        if (const auto& checkIn = accountSeams().checkInStatus)
            checkIn();
    }

    // Clearing comes before the fetch, because it empties the message list and drops its fetch
    // marker.
    if (uidChanged) {
        clearUserCaches();
        spawn(fetchInAppMessages());
    }
}

QCoro::Task<std::optional<User>> UserModel::loadStoredSession()
{
    // The model may be destroyed while the read is suspended, so self must be tested before any
    // member is used after the co_await.
    QPointer<UserModel> self(this);
    std::optional<User> installed;
    try {
        // The local pointer keeps this store alive across the suspension even if setSecureStore
        // replaces the member meanwhile.
        std::shared_ptr<SecureStore> store = m_secureStore;
        if (!store)
            co_return std::nullopt;
        auto reading = store->readJson(QString::fromLatin1(User::kStoreKey));
        const std::optional<Json> stored = co_await std::move(reading);
        if (!self || !stored || !stored->is_object())
            co_return std::nullopt;
        User record = User::fromStored(*stored);
        // An empty data object marks the roles-only record. A record with any entry in data is
        // installed, whether or not it counts as signed in.
        if (record.data.is_object() && record.data.empty()) {
            // An administrator logged out here: no session, but the roles are remembered.
            m_rememberedRoles = record.roles;
        } else {
            setSession(record);
            // Taken from m_session and not from record, because setSession may have attached the
            // access.
            installed = m_session;
            notifyListeners();
        }
    } catch (...) {
        // A broken record leaves the app without a session.
    }
    co_return installed;
}

QCoro::Task<void> UserModel::startStoredSessionLoad()
{
    QPointer<UserModel> self(this);
    auto loading = loadStoredSession();
    std::optional<User> installed = co_await std::move(loading);
    // If the model is gone, its destructor has already completed the waiters with no session.
    if (self)
        m_storedSessionLoaded.complete(std::move(installed));
}

QCoro::Task<std::optional<User>> UserModel::storedSessionLoaded() const
{
    return m_storedSessionLoaded.future();
}

// ---------------------------------------------------------------- per-user state

void UserModel::clearUserCaches()
{
    m_shareHistory = Json::array();
    setAgentStatus(std::nullopt);
    m_withdrawalOptions.clear();
    m_usableCoupons.clear();
    m_unusableCoupons.clear();
    m_storeCredits.clear();
    m_inAppMessages = Json::object();
    m_inAppMessageReadMeta = Json::object();
    m_unreadInAppMessageCount = 0;
    // The fetch markers go together with the lists; a marker left behind would describe data of
    // the previous user as fetched.
    for (const char* key : {"share_history", "agent_status", "withdrawal_options", "user_coupons", "store_credits",
                            "in_app_message"})
        forgetMarker(QString::fromLatin1(key));
    forgetMarker(QString::fromLatin1(kStatusMarker), QString::fromLatin1(kDeviceSuffix));
}

void UserModel::setAgentStatus(std::optional<AgentStatus> status)
{
    if (status && status->email.isEmpty() && m_session && m_session->email && !m_session->email->isEmpty())
        status = status->copyWith(*m_session->email);
    // Built before status is moved into the member, since it still reads from it.
    Json parameter = Json::object();
    parameter["agent_status"] = status ? Json(toUtf8String(status->status)) : Json(nullptr);
    m_agentStatus = std::move(status);
    if (auto service = analytics())
        spawn(service->setDefaultParameters(std::move(parameter)));
}

// ---------------------------------------------------------------- values for views

QString UserModel::userName() const
{
    return m_session ? m_session->name.value_or(QString()) : QString();
}

QString UserModel::email() const
{
    return m_session ? m_session->email.value_or(QString()) : QString();
}

QString UserModel::phone() const
{
    return m_session ? m_session->phone.value_or(QString()) : QString();
}

// Gives the plan type as received, whatever time is left: an expired "vip" session still gives
// "vip" here while userClass() gives a free class.
QString UserModel::accessType() const
{
    return m_session ? m_session->type : QString();
}

qint64 UserModel::points() const
{
    return m_session ? m_session->point : 0;
}

// ---------------------------------------------------------------- audience

QString normalizeAudienceTag(const QString& text)
{
    // Digits, spaces and punctuation drop out, so "Free-Purchased" and "free_purchased" both
    // become "freepurchased".
    QString tag;
    for (const QChar c : text.toLower()) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            tag.append(c);
    }
    return tag;
}

bool audienceTokenMatches(const QString& token, const UserModel* model)
{
    // The platform and app identity are compared with the raw token and need no model, so these
    // tokens match even before an account model exists.
    const AppIdentityView identity = appIdentity();
    if (token == QLatin1String("macos") || token == identity.channel || wildcardMatch(token, identity.channel)
        || token == identity.bundleId)
        return true;
    const QString tag = normalizeAudienceTag(token);
    if (tag == QLatin1String("appreview") && isFeatureEnabledHere(QStringLiteral("app_review_switch")))
        return true;
    if (!model)
        model = appUserModel();
    if (!model)
        return false;
    const QString userClass = model->userClass();
    if (tag == normalizeAudienceTag(userClass))
        return true;
    // The class "new" and every plan class count as signed in, so "logged_in" matches a user whose
    // plan has expired.
    const bool signedOut = userClass == kGuest || userClass == kAnonymous;
    if (tag == QLatin1String("loggedout"))
        return signedOut;
    if (tag == QLatin1String("loggedin"))
        return !signedOut;
    return false;
}

// ---------------------------------------------------------------- hooks

namespace {

// Takes the pointer by value so that it lives in the coroutine frame. The hook's lambda only calls
// this function; were it a coroutine itself, its capture would be lost if the hook were replaced
// during the logout.
QCoro::Task<void> logoutFromShell(QPointer<UserModel> model)
{
    if (!model)
        co_return;
    auto running = model->logout();
    co_await std::move(running);
}

} // namespace

void installAccountHooks(UserModel& model)
{
    // The hooks can outlive the model, so they hold a weak pointer and test it at each call.
    QPointer<UserModel> pointer(&model);
    shellSeams().isLoggedIn = [pointer] { return pointer && pointer->isLoggedIn(); };
    shellSeams().logout = [pointer]() { return logoutFromShell(pointer); };
    // Reads the process-wide copy and not the model, so it needs no pointer. A missing name or id
    // becomes empty text.
    configSeams().signedInUser = []() -> std::optional<SignedInUserView> {
        const std::optional<User>& session = currentSession();
        if (!session)
            return std::nullopt;
        return SignedInUserView{session->token, session->name.value_or(QString()), session->uid.value_or(QString())};
    };
    configSeams().fetchInAppMessages = [pointer](const QString&, OptionalTimeout) {
        if (pointer)
            spawn(pointer->fetchInAppMessages());
    };
    localeSeams().handleInvalidSession = [pointer](std::exception_ptr error) {
        if (pointer)
            pointer->handleUserError(std::move(error));
    };
    if (const std::shared_ptr<AccountTunnel>& connection = model.connection()) {
        // The two optionals mean different things: an empty outer one says that the model is gone,
        // an empty inner one that the model has no session.
        connection->readAccountSessionFrom([pointer]() -> std::optional<std::optional<User>> {
            if (!pointer)
                return std::nullopt;
            return std::optional<std::optional<User>>(pointer->session());
        });
    }
}

} // namespace velmor::app
