#pragma once
// A host's background-fetch and foreground-task services, for tests. The desktop runner
// registers neither (Linux schedules no background runs for the app), so the app's entry
// points run only where a host publishes these services; these keep what the app hands them
// (the headless task, the task callback and the handler) and run it on the events a test
// hands them. A run brings the app's services up for itself, so a host hands events only to a
// process of its own, without a window.
#include "velmor/engine/plugins/background_tasks.h"

#include <QStringList>

namespace velmor::app::fakes {

class FakeBackgroundFetch final : public engine::plugins::BackgroundFetch {
public:
    void registerHeadlessTask(HeadlessTask task) override { m_task = std::move(task); }
    void finish(const QString& taskId) override { m_finished.push_back(taskId); }

    [[nodiscard]] bool hasHeadlessTask() const { return static_cast<bool>(m_task); }
    // Runs the headless task on the event; completes at once without one.
    QCoro::Task<void> deliver(engine::plugins::BackgroundFetchEvent event);
    // The task ids the app said were finished, in order.
    [[nodiscard]] const QStringList& finishedTasks() const { return m_finished; }

private:
    HeadlessTask m_task;
    QStringList m_finished;
};

class FakeForegroundTask final : public engine::plugins::ForegroundTask {
public:
    void setTaskCallback(std::function<void()> callback) override { m_callback = std::move(callback); }
    void setTaskHandler(engine::plugins::ForegroundTaskEvents handler) override;

    [[nodiscard]] bool hasTaskCallback() const { return static_cast<bool>(m_callback); }
    [[nodiscard]] bool hasTaskHandler() const { return m_running; }
    // Starts the task: the callback, then the start event of the handler it installed.
    void start();
    // A repeat event of the running task; nothing when none runs.
    void repeat();

private:
    std::function<void()> m_callback;
    engine::plugins::ForegroundTaskEvents m_handler;
    bool m_running = false;
};

} // namespace velmor::app::fakes
