#pragma once
// The app-wide account state: the current session, whether it counts as signed in, the
// user class that node rules, menus, notices, ads and analytics key on, the new-user and
// never-purchased flags, and the per-user lists other rooms keep here.
//
// Every session change goes through setSession, which never notifies: each operation that
// installs a session notifies (changed()) at its end. The service calls that change the
// session (status refresh, token deletion, logout, invalid session) are members too; they
// run as coroutines on the UI thread and never fail to their callers.
#include "app/account/model/user.h"
#include "app/foundation/async/completer.h"
#include "app/foundation/text/json.h"
#include "app/foundation/transport/api_client.h"
#include "app/store/records/agent_status.h"
#include "app/store/records/store_credit.h"
#include "app/store/records/user_coupon.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmor::app {

class AnalyticsService;
class AccountTunnel;
class GlobalStatus;
class NavigationContext;
class Preferences;
class SecureStore;

// The request routine as the account calls use it.
using RequestRoutine = std::function<QCoro::Task<ReplyEnvelope>(QString path, RequestOptions options)>;

// Callbacks of the account calls.
using DoneCallback = std::function<void()>;
using SessionCallback = std::function<void(const User& session)>;
using ErrorCallback = std::function<void(std::exception_ptr error)>;
// The device records of a pre-check, the data map of a code reply, username suggestions.
using DevicesCallback = std::function<void(const Json& devices)>;
using CodeCallback = std::function<void(const Json& data)>;
using SuggestionsCallback = std::function<void(const QStringList& names)>;

// How an account call that may be dropped ended: it ran (and called its callbacks), or it
// sent nothing because another call was installing a session.
enum class CallOutcome { Ran, NotRun };

struct StatusRefreshOptions {
    // The token to ask about; default the session's, else the empty text.
    std::optional<QString> token;
    // Ask for the device list too.
    bool devices = false;
    // The refresh accompanies a connection.
    bool used = false;
    // The node in use: its name and its type joined by "|".
    std::optional<QString> node;
    std::optional<std::chrono::milliseconds> timeout;
    // Refresh only when the last refresh is older than this and no account call runs.
    std::optional<std::chrono::milliseconds> maxAge;
    // The session comes from a sign-up: mark the account as new before installing it.
    bool markNew = false;
    bool useMessage = true;
    // Handed to onSuccess instead of the installed session.
    std::optional<User> result;
    DoneCallback onDone;
    SessionCallback onSuccess;
    ErrorCallback onError;
};

// The user status request: the fetched session, with the token that was sent when the
// reply holds none. Fails with ApiException for an error reply, AccountError "invalid
// token" when the reply names no account, AccountError with the reason for any other
// refusal than "not time" and "not flow", and a plain error for a reply of the wrong shape.
QCoro::Task<User> fetchUserStatus(RequestRoutine request, QString token, bool devices, std::optional<QString> node,
                                  std::optional<std::chrono::milliseconds> timeout, bool used);

// Deletes the device token `tokenId`: the session of the reply. Fails with ApiException
// for an error reply and for a reply that does not say "ok" (so nothing is installed).
QCoro::Task<User> deleteTokenRequest(RequestRoutine request, QString token, QString tokenId);

// Deletes the signed-in account on the service. Fails with ApiException for an error reply,
// and for a reply whose data does not say "ok" (a refusal, or no status at all).
QCoro::Task<void> deleteUserRequest(RequestRoutine request, QString token, QString uid);

// The guest session request: reads the tunnel core's two values first when either is
// still empty, then asks the service for a guest session for this device, unsigned. Fails
// with ApiException for an error reply, AccountError with the service's reason for a
// refusal, and a plain error for a refusal without a reason or a reply of the wrong shape.
QCoro::Task<User> guestSessionRequest(RequestRoutine request, std::shared_ptr<AccountTunnel> connection);

// Whether an audience token of an include or exclude list applies here: the platform, the
// channel (also as a wildcard pattern) or the bundle id; "appreview" while the review
// switch is on; else the token against the user class of `model` (the app's account model
// when none is given; false without either).
class UserModel;
[[nodiscard]] bool audienceTokenMatches(const QString& token, const UserModel* model = nullptr);
// Lower-cased, every character outside "a" to "z" removed.
[[nodiscard]] QString normalizeAudienceTag(const QString& text);

// The app-wide copy of the installed session, for code without a view; written only by
// UserModel::setSession.
[[nodiscard]] const std::optional<User>& currentSession();
// Forgets the copy, for tests that start a fresh model.
void resetCurrentSessionForTesting();

class UserModel : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UserModel)
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY changed)
    Q_PROPERTY(bool loggedIn READ isLoggedIn NOTIFY changed)
    Q_PROPERTY(QString userClass READ userClass NOTIFY changed)
    Q_PROPERTY(QString userName READ userName NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(QString phone READ phone NOTIFY changed)
    Q_PROPERTY(QString accessType READ accessType NOTIFY changed)
    Q_PROPERTY(qint64 points READ points NOTIFY changed)
    Q_PROPERTY(bool newUser READ isNewUser NOTIFY changed)
    Q_PROPERTY(bool neverPurchased READ neverPurchased NOTIFY changed)
    Q_PROPERTY(int unreadInAppMessageCount READ unreadInAppMessageCount NOTIFY changed)

public:
    static constexpr const char* kNewUserKey = "isNewUser";
    static constexpr const char* kNeverPurchasedKey = "userNeverPurchased";
    // The in-flight mark and fetch marker of the calls that install a session.
    static constexpr const char* kStatusMarker = "user_status";
    static constexpr const char* kDeviceSuffix = "_device";
    static constexpr std::chrono::milliseconds kAfterDialogPause{50};

    struct Dependencies {
        std::shared_ptr<ApiClient> api;
        // The request routine; empty: api->request.
        RequestRoutine request;
        std::shared_ptr<Preferences> preferences;
        std::shared_ptr<SecureStore> secureStore;
        std::shared_ptr<AccountTunnel> connection;
        // Looked up until it gives one: analytics may become ready later.
        std::function<std::shared_ptr<AnalyticsService>()> analytics;
        // Empty: the process-wide status map.
        GlobalStatus* globalStatus = nullptr;
        // Install the stored session at once (the app does; tests may start it themselves).
        bool loadStoredSession = true;
    };

    // The collaborators registered in the service locator; the tunnel is the caller's to
    // add (the app root hands over the connection controller).
    [[nodiscard]] static Dependencies fromServiceLocator();

    explicit UserModel(Dependencies dependencies, QObject* parent = nullptr);
    ~UserModel() override;

    // --- the session
    [[nodiscard]] const std::optional<User>& session() const { return m_session; }
    [[nodiscard]] bool hasSession() const { return m_session.has_value(); }
    // A session with an account id other than "0", a name, a token, and a reply that said
    // "ok" (or "not time" / "not flow", which keep a session valid).
    [[nodiscard]] bool isLoggedIn() const;
    // "anonymous", "guest", "new", "free", "free_purchased" or the session's access type.
    [[nodiscard]] QString userClass() const;
    [[nodiscard]] bool hasRole(const QString& role) const;
    // The roles of an administrator's record found at start without a session.
    [[nodiscard]] const QStringList& rememberedRoles() const { return m_rememberedRoles; }
    // The time left on the current plan; zero without a session, or under one second.
    [[nodiscard]] std::chrono::microseconds remainingTime() const;

    // Installs a session (none: no session) with its side effects; does not notify.
    void setSession(std::optional<User> session);
    // The plan in use of the installed session; nothing without one. Does not notify.
    void setCurrentAccess(std::optional<Access> access);
    // The check-in counters of the installed session; nothing without one. Does not notify.
    void setCheckInCounters(qint64 checkedInCount, qint64 checkInLimit);

    // --- flags
    [[nodiscard]] bool isNewUser() const;
    [[nodiscard]] bool neverPurchased() const;
    void setNewUser(bool flag);
    void setNeverPurchased(bool flag);
    // For a session that comes from a sign-up: sets both flags, hands the session on.
    User markNewAccount(User session);
    void onUserClassChanged(const QString& userClass);

    // --- the stored session
    // Reads the record under "user": installs it, or for an administrator's roles-only
    // record remembers the roles. Never fails; gives the installed session.
    QCoro::Task<std::optional<User>> loadStoredSession();
    // The store that the session is read from and saved to from now on (the app identity
    // switch re-creates the secure store under the new app id's name).
    void setSecureStore(std::shared_ptr<SecureStore> store) { m_secureStore = std::move(store); }
    // Completes once the load started by the constructor has finished.
    [[nodiscard]] QCoro::Task<std::optional<User>> storedSessionLoaded() const;

    // --- service calls
    QCoro::Task<void> refreshUserStatus(StatusRefreshOptions options = {});
    QCoro::Task<void> logout(bool keepDeviceToken = false, DoneCallback onDone = {});
    QCoro::Task<void> removeDeviceToken(QString tokenId, std::optional<QString> token = std::nullopt,
                                        SessionCallback onSuccess = {}, ErrorCallback onError = {});
    // The device-limit pre-check of a sign-in: the devices to choose one from to sign out,
    // empty below the limit.
    QCoro::Task<void> checkDeviceLimit(QString username, QString password, DevicesCallback onSuccess = {},
                                       ErrorCallback onError = {});
    // Sign-in, then the status refresh with the new token and the device list, which
    // installs the session and hands it to onSuccess. Dropped (NotRun, no callback) while
    // a session is being installed.
    QCoro::Task<CallOutcome> signIn(QString username, QString password, std::optional<QString> tokenId = std::nullopt,
                                    SessionCallback onSuccess = {}, ErrorCallback onError = {});
    // A verification code; an image code of the reply is kept under `name`.
    QCoro::Task<void> sendVerificationCode(std::optional<QString> kind, QString mode, QString name,
                                           std::optional<bool> resend = std::nullopt, CodeCallback onSuccess = {},
                                           ErrorCallback onError = {});
    QCoro::Task<void> fetchUsernameSuggestions(SuggestionsCallback onSuccess = {}, ErrorCallback onError = {});
    // Sign-up, then the status refresh with the new token that marks the account as new
    // and never-purchased before installing it. Dropped (NotRun, no callback) while a
    // session is being installed.
    QCoro::Task<CallOutcome> signUp(QString kind, std::optional<QString> channel, QString code, QString invitationCode,
                                    bool newsletter, QString password, QString name, SessionCallback onSuccess = {},
                                    ErrorCallback onError = {});
    // A forgotten password set with a code, then the status refresh with the new token.
    // Dropped like signUp.
    QCoro::Task<CallOutcome> setPasswordWithCode(QString code, QString password, QString username,
                                                 SessionCallback onSuccess = {}, ErrorCallback onError = {});
    // The signed-in account's new password; the session stays as it is. onDone, then
    // onSuccess; on failure onDone, then onError.
    QCoro::Task<void> changePassword(QString newPassword, DoneCallback onDone = {}, DoneCallback onSuccess = {},
                                     ErrorCallback onError = {});
    // A code to the new contact of the signed-in account (kind "email" or "phone"), with the
    // account password. onDone, then onSuccess; on failure onDone, then onError.
    QCoro::Task<void> requestContactCode(QString contact, QString kind, QString password,
                                         std::optional<QString> repeatedContact = std::nullopt, DoneCallback onDone = {},
                                         DoneCallback onSuccess = {}, ErrorCallback onError = {});
    // Binds the contact with its code, then the status refresh installs the changed
    // session: onDone, then onSuccess with it. Dropped like signUp.
    QCoro::Task<CallOutcome> changeContact(QString code, QString contact, QString kind, QString password,
                                           DoneCallback onDone = {}, SessionCallback onSuccess = {},
                                           ErrorCallback onError = {});
    // Deletes the signed-in account: onSuccess(true) once the service said so, then the
    // session ends and this device forgets the account (stored session, remembered name,
    // password and order, the node selection, the tunnel, the store's state). A failure goes
    // to handleUserError and on to onError, and changes nothing here.
    QCoro::Task<void> deleteAccount(ErrorCallback onError = {}, std::function<void(bool)> onSuccess = {});
    // The usernames the service knows for this device.
    QCoro::Task<void> recoverUsernames(SuggestionsCallback onSuccess = {}, ErrorCallback onError = {});
    // The last image code received per account name, for the life of the process.
    [[nodiscard]] const QHash<QString, QString>& verificationImages() const { return m_verificationImages; }

    // Fetches, installs and stores a guest session, then onDone and a notification; a
    // failure goes to handleUserError (which notifies nobody) and on to onError.
    QCoro::Task<void> signInAsGuest(ErrorCallback onError = {}, DoneCallback onDone = {});
    // The steps of a call that installs a session (the account's own calls and the store's
    // plan switch): dropped (NotRun) while the in-flight mark is set; else it sets the mark,
    // runs `call` and hands the refresh `options`, with the token `call` gives when it
    // gives one. A failure of `call` clears the mark and goes to
    // handleUserError with the options' onError and onDone.
    using SessionStep = std::function<QCoro::Task<std::optional<QString>>()>;
    QCoro::Task<CallOutcome> installThrough(SessionStep call, StatusRefreshOptions options);
    // The common failure end of every account call.
    void handleUserError(std::exception_ptr error, ErrorCallback onError = {}, DoneCallback onDone = {},
                         bool useMessage = true, bool notify = true);
    // Ends a signed-in session the service no longer accepts: one device-logged-out dialog,
    // then logout (keeping the device token) and the home page.
    void handleInvalidSession(NavigationContext context, std::exception_ptr error, ErrorCallback onError = {},
                              bool notify = true);
    [[nodiscard]] bool invalidSessionDialogShown() const { return m_invalidSessionDialogShown; }

    // --- per-user state of the store, rewards and content rooms
    void clearUserCaches();
    // Keeps the agent record (none: no record); an empty e-mail in it is filled from the
    // session's. Sets the analytics default parameter "agent_status" to its status (null
    // without a record). Does not notify: the agent calls do after it.
    void setAgentStatus(std::optional<AgentStatus> status);
    [[nodiscard]] const std::optional<AgentStatus>& agentStatus() const { return m_agentStatus; }
    // The points history: the normalised items, newest first.
    [[nodiscard]] Json& shareHistory() { return m_shareHistory; }
    [[nodiscard]] const Json& shareHistory() const { return m_shareHistory; }
    // The USDT withdrawal options of the last load.
    [[nodiscard]] std::vector<RedeemOption>& withdrawalOptions() { return m_withdrawalOptions; }
    [[nodiscard]] const std::vector<RedeemOption>& withdrawalOptions() const { return m_withdrawalOptions; }
    // The user's coupons still to use and those used, each in the order of the last load.
    [[nodiscard]] std::vector<UserCoupon>& usableCoupons() { return m_usableCoupons; }
    [[nodiscard]] const std::vector<UserCoupon>& usableCoupons() const { return m_usableCoupons; }
    [[nodiscard]] std::vector<UserCoupon>& unusableCoupons() { return m_unusableCoupons; }
    [[nodiscard]] const std::vector<UserCoupon>& unusableCoupons() const { return m_unusableCoupons; }
    // The signed-in user's store credits, enabled ones first.
    [[nodiscard]] std::vector<StoreCredit>& storeCredits() { return m_storeCredits; }
    [[nodiscard]] const std::vector<StoreCredit>& storeCredits() const { return m_storeCredits; }
    // --- in-app messages (in_app_messages.cpp)
    // Language code to the list of messages of that language, newest first.
    [[nodiscard]] Json& inAppMessages() { return m_inAppMessages; }
    [[nodiscard]] const Json& inAppMessages() const { return m_inAppMessages; }
    // The current language's list; an empty list when it has none.
    [[nodiscard]] Json currentInAppMessages() const;
    // Message id (its text form) to its read meta, for the signed-in user.
    [[nodiscard]] Json& inAppMessageReadMeta() { return m_inAppMessageReadMeta; }
    [[nodiscard]] const Json& inAppMessageReadMeta() const { return m_inAppMessageReadMeta; }
    [[nodiscard]] int unreadInAppMessageCount() const { return m_unreadInAppMessageCount; }
    void setUnreadInAppMessageCount(int count) { m_unreadInAppMessageCount = count; }
    // Fetches the current language's messages when they are stale (never fetched in this
    // language, or announced as changed since), with the signed-in user's read meta.
    // Never fails: a failure goes to handleUserError without notifying and keeps what was
    // stored.
    QCoro::Task<void> fetchInAppMessages();
    // Stores the list for the current language, newest first, recounts and notifies.
    void setInAppMessages(Json list);
    // The messages of the current language with an id that has no read meta. A message
    // without an id is never counted: nothing can mark it read.
    void countUnreadInAppMessages();
    // The read meta of the signed-in user from the preference; empty for nobody, a guest
    // or the user id "0".
    [[nodiscard]] Json loadInAppMessageReadMeta() const;
    // The whole preference decoded: user id to read meta; empty when absent or unreadable.
    [[nodiscard]] Json readInAppMessageReadState() const;
    // Installs the signed-in user's read meta, recounts, notifies and stores it under the
    // user id. Nothing happens for nobody, a guest or the user id "0".
    QCoro::Task<void> saveInAppMessageReadMeta(Json meta);

    // --- values for views
    [[nodiscard]] QString userName() const;
    [[nodiscard]] QString email() const;
    [[nodiscard]] QString phone() const;
    [[nodiscard]] QString accessType() const;
    [[nodiscard]] qint64 points() const;

    void notifyListeners() { emit changed(); }

    [[nodiscard]] const std::shared_ptr<ApiClient>& api() const { return m_api; }
    // The routine the account's requests go through.
    [[nodiscard]] RequestRoutine requestRoutine() const;
    [[nodiscard]] const std::shared_ptr<AccountTunnel>& connection() const { return m_connection; }

signals:
    void changed();

private:
    [[nodiscard]] QString baseClassOf(const User& session) const;
    [[nodiscard]] std::chrono::microseconds remainingTimeOf(const std::optional<User>& session) const;
    [[nodiscard]] std::shared_ptr<AnalyticsService> analytics();
    void setFlag(std::optional<bool>& flag, const char* key, bool value);
    [[nodiscard]] bool flagValue(std::optional<bool>& flag, const char* key) const;
    void forgetMarker(const QString& key, const QString& suffix = QString());
    void markStatusInFlight(bool inFlight);
    [[nodiscard]] bool statusInFlight() const;
    // The steps of a call that leaves the session as it is: onDone, then onSuccess; a
    // failure goes to handleUserError with onError and onDone, without notifying.
    QCoro::Task<void> finishWithDone(QCoro::Task<void> call, DoneCallback onDone, DoneCallback onSuccess,
                                     ErrorCallback onError);
    // The names a call gives, to onSuccess; a failure to handleUserError without notifying.
    QCoro::Task<void> deliverNames(QCoro::Task<QStringList> call, SuggestionsCallback onSuccess, ErrorCallback onError);
    // The current contact of a kind: the session's phone for "phone", else its e-mail.
    [[nodiscard]] std::optional<QString> currentContact(const QString& kind) const;
    QCoro::Task<void> runInvalidSessionFlow(NavigationContext context);
    QCoro::Task<void> logoutSteps(bool keepDeviceToken, QString tokenId, QString token, Json retained,
                                  DoneCallback onDone);
    QCoro::Task<void> startStoredSessionLoad();
    // The user id read marks are kept under: none for nobody, a guest or the id "0".
    [[nodiscard]] std::optional<QString> readMarkOwner() const;
    void storeInAppMessages(const QString& language, Json list);

    std::shared_ptr<ApiClient> m_api;
    RequestRoutine m_request;
    std::shared_ptr<Preferences> m_preferences;
    std::shared_ptr<SecureStore> m_secureStore;
    std::shared_ptr<AccountTunnel> m_connection;
    std::function<std::shared_ptr<AnalyticsService>()> m_analyticsLookup;
    std::shared_ptr<AnalyticsService> m_analytics;
    GlobalStatus* m_globalStatus;

    Completer<std::optional<User>> m_storedSessionLoaded;
    bool m_invalidSessionDialogShown = false;
    std::optional<User> m_session;
    // Read from the preferences on first use.
    mutable std::optional<bool> m_isNewUser;
    mutable std::optional<bool> m_neverPurchased;
    QStringList m_rememberedRoles;

    Json m_shareHistory = Json::array();
    std::optional<AgentStatus> m_agentStatus;
    std::vector<RedeemOption> m_withdrawalOptions;
    std::vector<UserCoupon> m_usableCoupons;
    std::vector<UserCoupon> m_unusableCoupons;
    std::vector<StoreCredit> m_storeCredits;
    Json m_inAppMessageReadMeta = Json::object();
    Json m_inAppMessages = Json::object();
    int m_unreadInAppMessageCount = 0;
    QHash<QString, QString> m_verificationImages;
};

// The app's account model, for code without a view (null while there is none). The app
// root sets it when it creates the model.
[[nodiscard]] UserModel* appUserModel();
void setAppUserModel(UserModel* model);

// Connects the account model to the rooms that read it through hooks: the connection
// controller's session reader, the shell's signed-in test and logout action, the
// configuration's signed-in user and its in-app message fetch. The app root calls it once
// for the app's model.
void installAccountHooks(UserModel& model);

// The device-logged-out dialog; completes when it is closed.
QCoro::Task<void> deviceLoggedOutDialog(NavigationContext context);

} // namespace velmor::app
