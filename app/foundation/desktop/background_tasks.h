#pragma once
// Entry points for work without a window: a periodic background-fetch event, the repeat
// event of a foreground task, and a push message in the background. Their useful work
// brings the services up in a process of their own and reloads the remote configuration
// when it is due. Nothing in this system schedules them: the runner sets up no such host
// service; they run only in a host that does.
#include "app/foundation/text/json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velmor::app {

struct BackgroundFetchEvent {
    QString taskId;
    bool timedOut = false;
};

// What a push message shows.
struct PushNotification {
    QString title;
    QString body;
};

struct PushMessage {
    Json data = Json::object();
    // None for a message that only carries data.
    std::optional<PushNotification> notification;
};

// The account model a background run creates for itself (there is no view tree).
struct HeadlessAccount {
    // Completes when the stored session is loaded.
    std::function<QCoro::Task<void>()> loadStoredSession;
    // UserModel.hasRole, the kept roles of a logged-out administrator included.
    std::function<bool(const QString& role)> hasRole;
    // Keeps the model alive for the run.
    std::shared_ptr<void> model;
};

// The foreground task's handler, as the host's foreground-task service calls it.
class ForegroundTaskHandler {
public:
    virtual ~ForegroundTaskHandler() = default;
    virtual void onStart() {}
    // Starts a configuration run ("foreground", default interval off); not awaited.
    virtual void onRepeatEvent();
    virtual void onDestroy() {}
    virtual void onNotificationPressed() {}
};

// What a background run needs of rooms built on their own, and of the host's scheduling
// services. Until their owners set them: no scheduling service (nothing to tell), no saved
// hosts, nobody signed in, no language model, and no window for the start-up's host
// discovery (so it does nothing).
struct BackgroundSeams {
    // The background-fetch service's "finish" for the event's task id.
    std::function<void(const QString& taskId)> finishBackgroundFetch;
    // Installs the handler with the host's foreground-task service.
    std::function<void(std::shared_ptr<ForegroundTaskHandler> handler)> installForegroundTaskHandler;
    // loadSavedHostLists of the host registry.
    std::function<QCoro::Task<void>()> loadSavedHostLists;
    // The host registry's saved host list, in its order.
    std::function<QStringList()> savedHosts;
    // A new UserModel, which starts loading the stored session.
    std::function<HeadlessAccount()> createUserModel;
    // A new LocaleModel, so that translations are available; kept for the run.
    std::function<std::shared_ptr<void>()> createLocaleModel;
    // runStartupOnce with its silent option.
    std::function<QCoro::Task<void>()> runStartupOnceSilently;
    // markStoredNotificationShown for the entry of "storedNotifications" named by `id`.
    std::function<QCoro::Task<void>(QString id)> markStoredNotificationShown;
};

[[nodiscard]] BackgroundSeams& backgroundSeams();
void resetBackgroundSeams();

QCoro::Task<void> backgroundFetchHeadlessTask(BackgroundFetchEvent event);
void foregroundTaskCallback();
QCoro::Task<void> firebaseMessagingBackgroundHandler(PushMessage message);

// Brings the services up, then reloads the remote configuration when it is due, trying
// the known API hosts in turn, and records the run.
QCoro::Task<void> backgroundFetchTask(QString taskId, bool applyDefaultInterval = true);

// Writes the run's time under "<taskid>LastRun" and sends "scheduled_process_run".
QCoro::Task<void> recordScheduledRun(QString taskId, QString mode);

// The hosts a run tries, each once: the current API host, the saved override host for an
// administrator, then the saved host list.
[[nodiscard]] QStringList backgroundHostsToTry(const HeadlessAccount& account);

// "bh" for a background-fetch run, "fh" for a foreground-task run.
[[nodiscard]] QString backgroundRunState(const QString& taskId, const QString& mode);
// The previous run's text up to its minutes ("2024-05-01 10:20:30.123" gives
// "2024-05-01 10:20"); the whole text when it has no "." at index 3 or later.
[[nodiscard]] QString lastRunText(const QString& previous);

} // namespace velmor::app
