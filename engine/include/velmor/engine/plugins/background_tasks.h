#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

namespace velmor::engine::plugins {

// One event of the background-fetch service: the task it is for, and whether the time the
// service gives a run has passed.
struct BackgroundFetchEvent {
    QString taskId;
    bool timedOut = false;
};

// The host's periodic background-fetch service. It runs the app's headless task on each
// event without a window, and is told when the work of an event is finished.
class BackgroundFetch {
public:
    static constexpr const char* kInterfaceId = "velmor.plugins.BackgroundFetch";
    using HeadlessTask = std::function<QCoro::Task<void>(BackgroundFetchEvent event)>;

    virtual ~BackgroundFetch() = default;

    // The task run on events; replaces the earlier one.
    virtual void registerHeadlessTask(HeadlessTask task) = 0;
    // The work of the event for `taskId` is finished.
    virtual void finish(const QString& taskId) = 0;
};

// The events of a running foreground task, as the service calls them.
struct ForegroundTaskEvents {
    std::function<void()> onStart;
    std::function<void()> onRepeatEvent;
    std::function<void()> onDestroy;
    std::function<void()> onNotificationPressed;
};

// The host's foreground-task service. When it starts the task it calls the task callback,
// which installs the handler of the task's events.
class ForegroundTask {
public:
    static constexpr const char* kInterfaceId = "velmor.plugins.ForegroundTask";

    virtual ~ForegroundTask() = default;

    // What the service calls when it starts the task; replaces the earlier one.
    virtual void setTaskCallback(std::function<void()> callback) = 0;
    // The handler of the task's events; replaces the earlier one.
    virtual void setTaskHandler(ForegroundTaskEvents handler) = 0;
};

} // namespace velmor::engine::plugins
