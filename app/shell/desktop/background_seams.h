#pragma once
// What a run without a window is handed (the events and the push message), what it needs of
// rooms built on their own (BackgroundSeams), and the foreground task's handler. The entry
// points themselves join the services' registration and live in app/main; they reach the
// host's scheduling services as platform plugins.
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

// What a background run needs of rooms built on their own. Until their owners set them: no
// saved hosts, nobody signed in, no language model, and no window for the start-up's host
// discovery (so it does nothing).
struct BackgroundSeams {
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

} // namespace velmor::app
