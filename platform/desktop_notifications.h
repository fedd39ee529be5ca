#pragma once
// Desktop notifications through the session's notification server
// (org.freedesktop.Notifications on D-Bus).
//
// Each notification has a key of the caller's: showing one under a key replaces the one shown
// earlier under that key (the server's replaces-id), also when the earlier one's id has not
// come back yet. A click on an action (the notification itself is the action "default") and the
// server's closing come back as signals under the same key. A notification that no server
// answers is logged (category "velmor.platform.notifications") and reported by `failed`.
//
//     DesktopNotifier notifier;
//     notifier.show({"vpn_helper_unavailable", title, body, {}});
//     notifier.show({"notice-7", title, body, {{"default", "Open"}}});
//     connect(&notifier, &DesktopNotifier::actionInvoked, ...);   // ("notice-7", "default")
//
// Use it from one thread, the one it lives on (the main thread in the app and the runner).
//
// Desktop notifications go through `platform::DesktopNotifier` (library
// `platform_notifications`, QtDBus to org.freedesktop.Notifications): a notice shown under a
// key replaces the earlier one of that key, clicks ("default" and other actions) and closings
// come back by key, and a notification no server answers is logged.
// tests/runner/run_with_notification_daemon.sh runs a program in private session buses that
// start no services, once without a server and once with dunst on a virtual display, for the
// cases that need a real server.
#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace velmor::platform {

struct DesktopNotification {
    QString key;
    QString title;
    QString body;
    // (action key, label) pairs, in the order they are offered; "default" is the click on the
    // notification itself.
    QList<std::pair<QString, QString>> actions;
};

class DesktopNotifier final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopNotifier)

public:
    // The server's reasons for a closing.
    enum class CloseReason : uint { Expired = 1, Dismissed = 2, ClosedByCall = 3, Undefined = 4 };
    Q_ENUM(CloseReason)

    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~DesktopNotifier() override;

    // Asks the server for its information; `done` gets whether one answered (later, on this
    // object's thread; never after the notifier is gone).
    void checkServer(std::function<void(bool answered)> done);
    // Shows `notification`, replacing the one shown earlier under its key.
    void show(const DesktopNotification& notification);
    // Withdraws the notification shown under `key`, if any.
    void close(const QString& key);
    // The server's id of what is shown under `key`, once the server has given it.
    [[nodiscard]] std::optional<uint> serverId(const QString& key) const;

signals:
    // The server took the notification of `key` under `id`.
    void shown(const QString& key, uint id);
    // No server answered, or it refused: the notification of `key` is not shown.
    void failed(const QString& key, const QString& error);
    void actionInvoked(const QString& key, const QString& action);
    void closed(const QString& key, velmor::platform::DesktopNotifier::CloseReason reason);

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Entry {
        std::optional<uint> id;
        bool sending = false;
        // A later notification of the key that waits for the id of the one being sent.
        std::optional<DesktopNotification> next;
        bool closeWhenShown = false;
    };

    void send(const DesktopNotification& notification, uint replacesId);
    [[nodiscard]] QString keyOf(uint id) const;

    QDBusConnection m_bus;
    QHash<QString, Entry> m_entries;
};

} // namespace velmor::platform
