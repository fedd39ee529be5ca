#pragma once
// Entry points for work without a window: a periodic background-fetch event, the repeat
// event of a foreground task, and a push message in the background. Their useful work
// brings the services up in a process of their own and reloads the remote configuration
// when it is due. The app hands the first two to the host's background-fetch and
// foreground-task services, where the host publishes them as plugins (and tells the first when
// an event's work is finished). The desktop runner publishes neither: nothing in this system
// schedules them; they run only in a host that does.
#include "app/shell/desktop/background_seams.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace velmor::app {

// Ends by telling the background-fetch service that the event's task id is finished.
QCoro::Task<void> backgroundFetchHeadlessTask(BackgroundFetchEvent event);
// Installs the foreground task's handler with the foreground-task service.
void foregroundTaskCallback();
// Hands the headless task and the foreground-task callback to the platform's services, where
// it has them.
void registerBackgroundEntryPoints();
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
