#pragma once

#include "platform/tray_listeners.h"
#include "velmor/engine/plugins/tray.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace velmor::platform {

namespace status_notifier {
struct Shared;
class BusNode;
} // namespace status_notifier

// The tray as a status-notifier item with a D-Bus menu, for desktops whose panel looks for
// such items through the watcher on the session bus ("org.kde.StatusNotifierWatcher"). The
// item is at "/StatusNotifierItem" and its menu at "/MenuBar", under a name of its own
// ("org.kde.StatusNotifierItem-<pid>-<n>"), on a bus connection of its own.
//
// The panel's calls (a click on the icon, a choice from the menu) are taken on a thread of
// the tray's own, so they are taken while the window's thread is busy; the listeners are then
// told on the thread that made the tray. A choice of an item whose role is Quit is handed to
// the quit guard (quit_guard.h): the listeners are told as for any other item, and when the
// window's thread does not take it in time the process ends. Everything else of the tray
// (icon, tooltip, menu, listeners) is set from the thread that made it.
class StatusNotifierTray final : public QObject,
                                 public engine::plugins::Tray,
                                 public std::enable_shared_from_this<StatusNotifierTray> {
    Q_DISABLE_COPY_MOVE(StatusNotifierTray)

public:
    // The session bus named by DBUS_SESSION_BUS_ADDRESS, else the "bus" socket of
    // XDG_RUNTIME_DIR when there is one; empty when neither names one.
    [[nodiscard]] static QString sessionBusAddress();

    // A tray on the bus at `address`, registered with the watcher there. Null when the bus
    // cannot be reached or no watcher is on it. Blocks for the bus's own answers, never for
    // the watcher's.
    [[nodiscard]] static std::shared_ptr<StatusNotifierTray> connect(const QString& address);

    ~StatusNotifierTray() override;

    // Whether a panel shows the items: so until the watcher answers otherwise.
    [[nodiscard]] bool isAvailable() const override;
    QCoro::Task<void> setIcon(QString path) override;
    QCoro::Task<void> setToolTip(QString text) override;
    QCoro::Task<void> setContextMenu(std::vector<engine::plugins::TrayMenuItem> items) override;
    // The panel opens the menu by itself; nothing to do.
    QCoro::Task<void> popUpContextMenu() override;
    void addListener(std::shared_ptr<engine::plugins::TrayEventListener> listener) override;
    void removeListener(const std::shared_ptr<engine::plugins::TrayEventListener>& listener) override;
    [[nodiscard]] bool hasListeners() const override { return !m_listeners.empty(); }

    // The bus name the item is registered under.
    [[nodiscard]] QString serviceName() const { return m_serviceName; }
    // The thread that takes the panel's calls; for tests.
    [[nodiscard]] QThread* busThread() { return &m_thread; }

private:
    friend class status_notifier::BusNode;
    StatusNotifierTray(QDBusConnection connection, QString connectionName, QString serviceName, bool shown);

    // Run on the thread that made the tray.
    void tellListeners(void (engine::plugins::TrayEventListener::*happened)());
    void reportClick(int id);
    void registerWithWatcher();
    void sendSignal(const QString& path, const QString& interface, const QString& name, const QVariantList& arguments);

    QDBusConnection m_connection;
    QString m_connectionName;
    QString m_serviceName;
    std::atomic<bool> m_shown;
    std::shared_ptr<status_notifier::Shared> m_shared;
    QThread m_thread;
    std::unique_ptr<status_notifier::BusNode> m_item;
    std::unique_ptr<status_notifier::BusNode> m_menu;
    TrayListeners m_listeners;
};

} // namespace velmor::platform
