#pragma once

#include <memory>
#include <vector>

#include <QCoroTask>
#include <QString>

namespace velmor::engine::plugins {

// One entry of the tray icon's context menu. Clicks are reported by the item's id.
struct TrayMenuItem {
    enum class Kind { Normal, Separator };
    // Quit: the item ends the app. A tray that takes clicks off the window's thread makes sure
    // that a click on it ends the process even while that thread is busy.
    enum class Role { None, Quit };

    int id = 0;
    Kind kind = Kind::Normal;
    QString label;
    bool enabled = true;
    Role role = Role::None;

    friend bool operator==(const TrayMenuItem&, const TrayMenuItem&) = default;
};

// What happens on the tray icon. The desktop reports presses only; releases are part of
// the interface for trays that report them.
class TrayEventListener {
public:
    virtual ~TrayEventListener() = default;

    virtual void onTrayIconMouseDown() {}
    virtual void onTrayIconMouseUp() {}
    virtual void onTrayIconRightMouseDown() {}
    virtual void onTrayIconRightMouseUp() {}
    virtual void onTrayMenuItemClick(int id) { (void)id; }
};

// The icon in the desktop's status area, with its tooltip and context menu. Operations
// throw std::runtime_error when they cannot be carried out (no status area, an icon that
// does not load); the icon then keeps what it showed before.
class Tray {
public:
    static constexpr const char* kInterfaceId = "velmor.plugins.Tray";

    virtual ~Tray() = default;

    // Whether the desktop has a status area that shows tray icons.
    [[nodiscard]] virtual bool isAvailable() const = 0;

    // The icon from an image file or a resource path (":/..." or a path inside the app's
    // resources).
    virtual QCoro::Task<void> setIcon(QString path) = 0;
    virtual QCoro::Task<void> setToolTip(QString text) = 0;
    // Replaces the whole menu; items are shown in the order given.
    virtual QCoro::Task<void> setContextMenu(std::vector<TrayMenuItem> items) = 0;
    // Opens the context menu where the pointer is, for desktops that do not open it
    // themselves on a right click.
    virtual QCoro::Task<void> popUpContextMenu() = 0;

    // Listeners are told about every event, in the order they were added; each once.
    virtual void addListener(std::shared_ptr<TrayEventListener> listener) = 0;
    virtual void removeListener(const std::shared_ptr<TrayEventListener>& listener) = 0;
    [[nodiscard]] virtual bool hasListeners() const = 0;
};

} // namespace velmor::engine::plugins
