#pragma once

#include "velmor/engine/plugins/tray.h"

#include <memory>

namespace velmor::platform {

// The tray the platform publishes. At its first use it becomes the status-notifier tray
// (status_notifier_tray.h) when a watcher is on the session bus, whose clicks are taken off
// the window's thread; otherwise the QSystemTrayIcon one (system_tray.h). Every operation
// goes to the one chosen.
class DesktopTray final : public engine::plugins::Tray {
public:
    [[nodiscard]] bool isAvailable() const override { return chosen().isAvailable(); }
    QCoro::Task<void> setIcon(QString path) override { return chosen().setIcon(std::move(path)); }
    QCoro::Task<void> setToolTip(QString text) override { return chosen().setToolTip(std::move(text)); }
    QCoro::Task<void> setContextMenu(std::vector<engine::plugins::TrayMenuItem> items) override
    {
        return chosen().setContextMenu(std::move(items));
    }
    QCoro::Task<void> popUpContextMenu() override { return chosen().popUpContextMenu(); }
    void addListener(std::shared_ptr<engine::plugins::TrayEventListener> listener) override
    {
        chosen().addListener(std::move(listener));
    }
    void removeListener(const std::shared_ptr<engine::plugins::TrayEventListener>& listener) override
    {
        chosen().removeListener(listener);
    }
    [[nodiscard]] bool hasListeners() const override { return chosen().hasListeners(); }

    // The tray chosen, choosing it first.
    [[nodiscard]] engine::plugins::Tray& chosen() const;

private:
    mutable std::shared_ptr<engine::plugins::Tray> m_chosen;
};

} // namespace velmor::platform
