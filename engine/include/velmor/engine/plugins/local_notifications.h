#pragma once

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace velmor::engine::plugins {

// A tap on a notification: its id and the payload it was scheduled with, either of which may
// be missing.
struct NotificationResponse {
    std::optional<std::int64_t> id;
    std::optional<QString> payload;
};

// Whether a notification started the app, and the tap that did.
struct NotificationLaunchDetails {
    bool launchedByNotification = false;
    std::optional<NotificationResponse> response;
};

// One notification to show once, at an absolute instant.
struct ScheduledNotification {
    std::int64_t id = 0;
    QString title;
    QString body;
    // Milliseconds since the epoch (UTC).
    std::int64_t atMs = 0;
    // Handed back with a tap; never shown.
    QString payload;
};

// Notifications the app schedules for itself, shown by the desktop at their time.
class LocalNotifications {
public:
    static constexpr const char* kInterfaceId = "velmor.plugins.LocalNotifications";
    using TapHandler = std::function<void(NotificationResponse response)>;

    virtual ~LocalNotifications() = default;

    // Sets the service up, with `onTap` for the taps from then on; the answer says whether it
    // can show notifications (none: it does not tell).
    virtual QCoro::Task<std::optional<bool>> initialize(TapHandler onTap) = 0;
    // Whether notifications are allowed; none when the service does not tell.
    virtual QCoro::Task<std::optional<bool>> permissionsEnabled() = 0;
    // Schedules the notification, replacing one of the same id; false when refused (an id
    // outside 32 bits, a time that is not in the future, a service that is not set up).
    virtual QCoro::Task<bool> zonedSchedule(ScheduledNotification notification) = 0;
    // Withdraws the notification of `id`, pending or shown; done when it returns.
    virtual QCoro::Task<void> cancel(std::int64_t id) = 0;
    // How the app was started; none when the service does not know.
    virtual QCoro::Task<std::optional<NotificationLaunchDetails>> launchDetails() = 0;
};

} // namespace velmor::engine::plugins
