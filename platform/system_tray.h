#pragma once

#include "platform/tray_listeners.h"
#include "velmor/engine/plugins/tray.h"

#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <vector>

class QMenu;

namespace velmor::platform {

// The tray as a QSystemTrayIcon with a QMenu. The icon and the menu are widgets' kin, so
// they are made on first use and only under a QApplication; without one every operation
// fails. The desktop opens the menu set on the icon by itself on a right click.
class SystemTray final : public QObject, public engine::plugins::Tray {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SystemTray)

public:
    struct Config {
        // Whether the desktop shows tray icons; empty asks QSystemTrayIcon.
        std::function<bool()> available;
    };

    SystemTray();
    explicit SystemTray(Config config);
    ~SystemTray() override;

    [[nodiscard]] bool isAvailable() const override;
    QCoro::Task<void> setIcon(QString path) override;
    QCoro::Task<void> setToolTip(QString text) override;
    QCoro::Task<void> setContextMenu(std::vector<engine::plugins::TrayMenuItem> items) override;
    QCoro::Task<void> popUpContextMenu() override;
    void addListener(std::shared_ptr<engine::plugins::TrayEventListener> listener) override;
    void removeListener(const std::shared_ptr<engine::plugins::TrayEventListener>& listener) override;
    [[nodiscard]] bool hasListeners() const override { return !m_listeners.empty(); }

    // What the icon reports; connected to QSystemTrayIcon::activated.
    void reportActivation(QSystemTrayIcon::ActivationReason reason);

    // The menu as built from the last setContextMenu, null before; for tests and diagnostics.
    [[nodiscard]] QMenu* menu() const { return m_menu.get(); }
    [[nodiscard]] QSystemTrayIcon* icon() const { return m_icon.get(); }

    // The file an icon path stands for: the path itself when it names a file or a
    // resource, else the same path inside the app's resources; empty when neither exists.
    [[nodiscard]] static QString resolveIconPath(const QString& path);

private:
    void ensureIcon();
    void reportClick(int id);

    Config m_config;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    TrayListeners m_listeners;
};

} // namespace velmor::platform
