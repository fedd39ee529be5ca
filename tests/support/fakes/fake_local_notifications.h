// A local-notification service that is set up at once, allows everything and records the
// schedules it is given.
#pragma once

#include "velmor/engine/plugins/local_notifications.h"

#include <cstdint>
#include <vector>

namespace velmor::app::fakes {

class AcceptingNotifications final : public engine::plugins::LocalNotifications {
public:
    int initializations = 0;
    std::vector<std::int64_t> scheduled;

    QCoro::Task<std::optional<bool>> initialize(TapHandler) override
    {
        ++initializations;
        co_return true;
    }
    QCoro::Task<std::optional<bool>> permissionsEnabled() override { co_return true; }
    QCoro::Task<bool> zonedSchedule(engine::plugins::ScheduledNotification notification) override
    {
        scheduled.push_back(notification.id);
        co_return true;
    }
    QCoro::Task<void> cancel(std::int64_t) override { co_return; }
    QCoro::Task<std::optional<engine::plugins::NotificationLaunchDetails>> launchDetails() override
    {
        co_return std::nullopt;
    }
};

} // namespace velmor::app::fakes
