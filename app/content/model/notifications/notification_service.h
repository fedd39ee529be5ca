#pragma once
// Local notifications scheduled from the remote configuration: immediate items appear once
// per id and installation a few seconds after launch; delayed items fire a configured time
// after the last launch and are scheduled anew at every application of the configuration,
// so they fire only when the app has not been opened for that long. A click opens the
// item's link (or route). A push message in the background marks its id shown and reloads
// the configuration.
//
// Everything runs on the UI thread; "storedNotifications" is written in one place
// (writeStoredNotifications). Times come from the clock service.
#include "app/foundation/text/json.h"
#include "app/shell/router/navigator.h"
#include "app/shell/views/message_dialog.h"
#include "velmor/engine/plugins/local_notifications.h"
#include "velmor/engine/plugins/push_messaging.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace velmor::app {

inline constexpr const char* kStoredNotificationsKey = "storedNotifications";

class NotificationService {
public:
    // The process-wide service.
    [[nodiscard]] static NotificationService& instance();

    // The platform's local-notification service; null when the platform has none (then
    // every request does nothing).
    [[nodiscard]] engine::plugins::LocalNotifications* plugin() const;
    // True once an initialisation was answered with true.
    [[nodiscard]] bool initialized() const { return m_initialized; }

    // Back to a fresh process, for tests.
    void resetForTesting();

private:
    friend QCoro::Task<void> initLocalNotifications(bool force);
    bool m_initialized = false;
    bool m_initializing = false;
};

// Sets the service up once the privacy policy is accepted (or with `force`); never fails.
QCoro::Task<void> initLocalNotifications(bool force = false);
// False until set up; then the service's permission (true when it does not tell).
QCoro::Task<bool> notificationsEnabled();
// Selects the configured items and schedules them (see the header comment).
QCoro::Task<void> scheduleConfiguredNotifications();
// The items of the list text that apply now, with "storedNotifications" updated; an empty
// list, and nothing written, on any fault (logged by kind and item position only).
QCoro::Task<std::vector<Json>> selectConfiguredNotifications(QString listText);
// A click: the payload opened as a link (or route name); nothing without a payload.
void handleNotificationClick(engine::plugins::NotificationResponse response);
// A notification that started the app counts as its click.
QCoro::Task<void> handleNotificationLaunch();
// Marks the id (any form; empty or none: nothing) as shown, so that an immediate item of
// that id is never scheduled.
QCoro::Task<void> markStoredNotificationShown(std::optional<QString> id);
// The dialog that asks the user to allow notifications; completes when it closes. Its
// settings button opens the deployment's notification settings link, and is left out when
// the deployment gives none.
QCoro::Task<void> showNotificationPermissionDialog(NavigationContext context);
// That dialog's options, with `text` translating its keys.
[[nodiscard]] MessageDialogOptions notificationPermissionDialogOptions(
    const QString& settingsLink, const std::function<QString(const QString& key)>& text);
// The start-up's hooks: the set-up without force, and the permission once set up (none
// while there is no notification service to ask).
QCoro::Task<void> initWithoutForce();
QCoro::Task<std::optional<bool>> enabledWhenSetUp();
// The background runs' hook: markStoredNotificationShown for a known id.
QCoro::Task<void> markShownById(QString id);

// The stored map: absent, empty or unreadable text reads as an empty object.
[[nodiscard]] Json readStoredNotifications();
// The one writer of the stored map.
QCoro::Task<void> writeStoredNotifications(Json stored);

} // namespace velmor::app
