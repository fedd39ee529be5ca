#pragma once
// The desktop side of the app: the tray icon that shows whether the tunnel is up, its menu
// (the connection status with the region, Show, Hide and Quit), its tooltip, the window
// title. Every operation here catches
// its own failures and writes them to the debug log as "Tray error: ...".
#include "app/shell/desktop/clipboard.h"
#include "velmor/engine/plugins/tray.h"

#include <QCoroTask>
#include <QString>

class QWindow;

#include <chrono>
#include <exception>
#include <memory>

namespace velmor::app {

// The five menu items; each made once per process, only its label changes.
[[nodiscard]] engine::plugins::TrayMenuItem& trayStatusItem();
[[nodiscard]] engine::plugins::TrayMenuItem& traySeparator();
[[nodiscard]] engine::plugins::TrayMenuItem& trayShowItem();
[[nodiscard]] engine::plugins::TrayMenuItem& trayHideItem();
[[nodiscard]] engine::plugins::TrayMenuItem& trayQuitItem();
// Puts the labels back to their first state and forgets a quit, for tests (the ids stay).
void resetTrayItemsForTesting();

// Handles the tray's events: a left press shows the window, a right press opens the menu,
// a menu click runs the item's action.
class TrayListener final : public engine::plugins::TrayEventListener {
public:

    void onTrayIconMouseDown() override;
    void onTrayIconRightMouseDown() override;
    void onTrayMenuItemClick(int id) override;
};

// Shows the icon and the first menu, and adds the listener unless the tray has one.
void setUpTray(std::shared_ptr<TrayListener> listener);

// The icon: the brand's app icon, its "_check" form while the tunnel is up and verified.
QCoro::Task<void> updateTrayIcon();
// The menu and the tooltip for the connection state and the window's visibility; nothing
// while there is no view context.
QCoro::Task<void> updateTrayMenu();

QCoro::Task<void> showMainWindow();
QCoro::Task<void> hideMainWindow();
// Hides the window, turns the tunnel off and waits for it, then closes the window and
// ends the application; a failure on the way ends the process at once with code 0.
QCoro::Task<void> quitApp();

// Follows the closing of the app's window. With a tray on the desktop a close hides the
// window, which the tray brings back; without one nothing could, so a close runs quitApp,
// as closing the last window does in other desktop programs.
void followWindowClose(QWindow* window);

// The window title becomes the app name (LocaleModel.appName of the current language).
// Never fails.
QCoro::Task<void> updateWindowTitle(QString appName);


void logTrayError(const std::exception_ptr& error);
void logTrayError(const QString& error);

} // namespace velmor::app
