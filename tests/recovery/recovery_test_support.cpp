/*
 * Puts the app's process-wide services, hooks and brand settings into a known state for a recovery
 * test and swaps the reload steps for coroutines that write a name to a shared log. The fixture's
 * constructor resets first, then registers preferences and the plugin environment, and installs
 * the recorders and translations before it opens the home page; the destructor resets again. Log,
 * login flag and connectivity answers are shared pointers held by both fixture and hooks, so a
 * test can change the answers after the hooks are installed. The dialog helpers read the root
 * navigator's entries.
 */
#include "tests/recovery/recovery_test_support.h"

#include "app/foundation/async/completer.h"

#include <algorithm>

namespace velmor::app::testing {

namespace {

using engine::plugins::ConnectionKind;

// The empty optional means that no exception is reported, so a reload goes on as after a good
// config load.
QCoro::Task<std::optional<std::exception_ptr>> logConfigLoad(StepLog log)
{
    log->append(QStringLiteral("config"));
    co_return std::nullopt;
}

// The flag is read when the step runs, not when the hook is installed. Shared pointers come in by
// value so that the coroutine frame holds its own copies.
QCoro::Task<bool> logSessionLoad(StepLog log, std::shared_ptr<bool> loggedIn)
{
    log->append(QStringLiteral("session"));
    co_return *loggedIn;
}

// Uses up one queued answer per call and falls back to online when none is left. With {false,
// true} queued, three calls give None, Wifi and Wifi.
QCoro::Task<std::vector<ConnectionKind>> nextConnectivity(StepLog log, std::shared_ptr<std::vector<bool>> online)
{
    log->append(QStringLiteral("connectivity"));
    bool up = true;
    if (!online->empty()) {
        up = online->front();
        online->erase(online->begin());
    }
    co_return up ? std::vector<ConnectionKind>{ConnectionKind::Wifi} : std::vector<ConnectionKind>{ConnectionKind::None};
}

} // namespace

QCoro::Task<void> recordedStep(StepLog log, QString name)
{
    log->append(std::move(name));
    co_return;
}

// The "error" object is present even without a message; only its "message" key depends on the
// optional. An empty but set message still writes the key.
Json failureRecord(const QString& host, const std::optional<QString>& message)
{
    Json record = Json::object();
    record["host"] = host.toStdString();
    Json error = Json::object();
    if (message)
        error["message"] = message->toStdString();
    record["error"] = error;
    return record;
}

// The lambdas capture the pointers by copy, so the hooks keep log and answers alive for as long as
// they are installed.
void recordReloadSteps(const StepLog& log, std::shared_ptr<bool> loggedIn, std::shared_ptr<std::vector<bool>> online)
{
    RecoverySeams& seams = recoverySeams();
    seams.registerDevice = [log] { return recordedStep(log, QStringLiteral("registerDevice")); };
    seams.showConsentPrompt = [log](NavigationContext) { return recordedStep(log, QStringLiteral("consent")); };
    seams.loadRemoteConfig = [log] { return logConfigLoad(log); };
    seams.loadRemoteTranslations = [log] { return recordedStep(log, QStringLiteral("translations")); };
    seams.loadStoredSession = [log, loggedIn] { return logSessionLoad(log, loggedIn); };
    // The error callback is dropped without being called, so a status refresh here cannot report a
    // failure.
    seams.refreshUserStatus = [log](std::function<void(std::exception_ptr)>) {
        return recordedStep(log, QStringLiteral("status"));
    };
    seams.logoutKeepingDeviceToken = [log] { return recordedStep(log, QStringLiteral("logout")); };
    // Answers without a log entry, as planHasTimeLeft does. Passed on to loadAccesses, this token
    // is logged as "accesses:token-1".
    seams.sessionToken = [] { return QStringLiteral("token-1"); };
    seams.loadNodes = [log](bool hasTimeLeft) {
        return recordedStep(log, hasTimeLeft ? QStringLiteral("nodes:time") : QStringLiteral("nodes"));
    };
    seams.planHasTimeLeft = [] { return false; };
    seams.loadAccesses = [log](QString token) { return recordedStep(log, QStringLiteral("accesses:") + token); };
    seams.refreshCheckInStatus = [log] { return recordedStep(log, QStringLiteral("checkIn")); };
    seams.disconnectAndWait = [log] { return recordedStep(log, QStringLiteral("disconnect")); };
    seams.connectionKinds = [log, online] { return nextConnectivity(log, online); };
}

// A later call replaces both hooks together with their list of missing keys; nothing is merged.
void translateByKey(QStringList missing)
{
    shellSeams().translate = [missing](const QString& key, const std::optional<QString>& defaultText) {
        if (missing.contains(key))
            return defaultText.value_or(key);
        return QStringLiteral("T:") + key;
    };
    // With keys {a, b} and a missing, the answer is "T:b". With both missing it is the bare "b",
    // and an empty list gives a null string.
    shellSeams().translateFirst = [missing](const QStringList& keys) {
        for (const QString& key : keys) {
            if (!missing.contains(key))
                return QStringLiteral("T:") + key;
        }
        return keys.isEmpty() ? QString() : keys.last();
    };
}

RecoveryTest::RecoveryTest()
{
    ApiHosts::resetForTesting();
    AppContext::resetForTesting();
    resetBrandStyleForTesting();
    setBrandAppIdReader([] { return AppContext::appId(); });
    resetRecoverySeams();
    resetHostCheckForTesting();
    resetServicesForTesting();
    // The app's locator takes a new registration in place of an old one.
    serviceLocator().setAllowReassignment(true);

    m_preferences = std::make_shared<Preferences>(m_preferenceStore, Preferences::Hooks{});
    serviceLocator().registerInstance<Preferences>(m_preferences);
    m_engine.registry().publish<engine::plugins::SecureStorePlugin>(m_securePlugin);
    // The environment holds a raw pointer into m_engine, so it must be replaced before that member
    // goes away.
    ServiceEnvironment environment;
    environment.plugins = &m_engine.registry();
    setServiceEnvironment(std::move(environment));

    recordReloadSteps(m_log, m_loggedIn, m_online);
    translateByKey();
    openGate();
    router().go(QStringLiteral("/"));
    settle();
}

// The body runs before the members are destroyed, so the empty environment is in place while
// m_engine still exists.
RecoveryTest::~RecoveryTest()
{
    resetRecoverySeams();
    resetHostCheckForTesting();
    resetServicesForTesting();
    setServiceEnvironment(ServiceEnvironment{});
    AppContext::resetForTesting();
    resetBrandStyleForTesting();
    ApiHosts::resetForTesting();
}

std::vector<MessageDialogState*> RecoveryTest::messageDialogs() const
{
    std::vector<MessageDialogState*> found;
    for (const auto& entry : m_router->rootNavigator()->entries()) {
        if (entry->kind() != RouteKind::Dialog)
            continue;
        // The cast also succeeds for derived classes, which is how progress dialogs get into this
        // list; other dialogs give null and are skipped.
        if (auto* state = qobject_cast<MessageDialogState*>(entry->pageState()))
            found.push_back(state);
    }
    return found;
}

std::vector<MessageDialogState*> RecoveryTest::resultDialogs() const
{
    std::vector<MessageDialogState*> found = messageDialogs();
    found.erase(std::remove_if(found.begin(), found.end(),
                               [](MessageDialogState* state) {
                                   return qobject_cast<ProgressDialogViewState*>(state) != nullptr;
                               }),
                found.end());
    return found;
}

// Counts by difference: three message dialogs of which two are results leave one progress dialog.
int RecoveryTest::progressDialogCount() const
{
    return static_cast<int>(messageDialogs().size() - resultDialogs().size());
}

// Settling first lets waiting work start its timers before the clock moves; settling afterwards
// lets the work those timers trigger run before the next step. A step of 100 ms taken 3 times
// moves 300 ms in three hops, which can differ from one jump of 300 ms.
void RecoveryTest::advance(std::chrono::milliseconds step, int times)
{
    for (int i = 0; i < times; ++i) {
        settle();
        m_clock.advance(step);
        settle();
    }
}

} // namespace velmor::app::testing
