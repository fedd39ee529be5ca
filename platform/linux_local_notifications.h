#pragma once
// Local notifications on Linux: the session's notification server (through DesktopNotifier)
// shows each scheduled notification at its instant. The service is usable once a server
// answers; permission is the same answer, as Linux has no per-app switch. A click on a
// notification is its "default" action and reaches the tap handler with the notification's
// id and the payload kept here (only the id goes over the bus). The app cannot be started by
// a notification here, so there are no launch details.
//
// Schedules not yet shown are kept in a JSON file of their own (0600, replaced in one step),
// so a restart does not lose them: the next initialisation arms them again, and one that fell
// due meanwhile shows at once. Timers run on the clock service.
#include "app/foundation/time/clock.h"
#include "platform/desktop_notifications.h"
#include "velmor/engine/plugins/local_notifications.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>

namespace velmor::platform {

class LinuxLocalNotifications final : public QObject, public engine::plugins::LocalNotifications {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LinuxLocalNotifications)

public:
    // The longest single wait of a timer; a later instant is reached in several waits.
    static constexpr std::chrono::hours kLongestWait{24};
    // A schedule that fell due while no client ran is shown at the next set-up only when it
    // is at most this late; an older one is dropped.
    static constexpr std::chrono::milliseconds kLatestShown{60'000};

    // `pendingFile` keeps the schedules; nothing is read or connected until initialize().
    explicit LinuxLocalNotifications(QString pendingFile, QDBusConnection bus = QDBusConnection::sessionBus());
    ~LinuxLocalNotifications() override;

    QCoro::Task<std::optional<bool>> initialize(TapHandler onTap) override;
    QCoro::Task<std::optional<bool>> permissionsEnabled() override;
    QCoro::Task<bool> zonedSchedule(engine::plugins::ScheduledNotification notification) override;
    QCoro::Task<void> cancel(std::int64_t id) override;
    QCoro::Task<std::optional<engine::plugins::NotificationLaunchDetails>> launchDetails() override;

    // The ids waiting for their time, in id order.
    [[nodiscard]] std::vector<std::int64_t> pendingIds() const;

private:
    struct Pending {
        engine::plugins::ScheduledNotification notification;
        app::TimerHandle timer;
    };

    void loadPending();
    void storePending() const;
    void arm(std::int64_t id);
    void showDue(std::int64_t id);
    void onAction(const QString& key, const QString& action);
    void onClosed(const QString& key);

    QString m_pendingFile;
    QDBusConnection m_bus;
    std::unique_ptr<DesktopNotifier> m_notifier;
    bool m_initialized = false;
    bool m_loaded = false;
    TapHandler m_onTap;
    std::map<std::int64_t, Pending> m_pending;
    // Payloads of the notifications on screen, for their clicks.
    std::map<std::int64_t, QString> m_shownPayloads;
};

} // namespace velmor::platform
