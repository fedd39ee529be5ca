/*
 * Keeps the tray icon, its menu, its tooltip and the window's visibility in step with the tunnel.
 * setUpTray publishes the two update functions through desktopSeams and shows the first icon and
 * menu; after that, tray events reach TrayListener, which starts the matching coroutine. Showing
 * or hiding the window ends in updateTrayMenu, because the menu depends on whether the window is
 * visible. The menu items and the quitting flag are static and shared by these functions. quitApp
 * raises the flag, and the window's close filter reads it to let the final close pass.
 */
#include "app/main/tray_listener.h"

#include "app/connection/model/connection_controller.h"
#include "app/foundation/async/async_error.h"
#include "app/foundation/async/spawn.h"
#include "app/shell/desktop/desktop_plugins.h"
#include "app/shell/desktop/desktop_seams.h"
#include "app/shell/desktop/toolkit_binding.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/telemetry/loggers.h"
#include "velmor/engine/plugins/clipboard.h"
#include "velmor/engine/plugins/window_manager.h"

#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QWindow>

#include <vector>

namespace velmor::app {

namespace {

using engine::plugins::TrayMenuItem;

constexpr const char* kTrayIconFallback = "assets/images/icon.png";

// Counts up from 1. Member initialisers run in declaration order, which gives status 1, separator
// 2, show 3, hide 4 and quit 5. Clicks are matched by these ids.
int nextItemId()
{
    static int next = 0;
    return ++next;
}

// The labels here are English defaults that stand until updateTrayMenu replaces them. Menus are
// built from copies of these items, so a changed label needs a new setContextMenu call before it
// can show.
struct TrayItems {
    TrayMenuItem status{nextItemId(), TrayMenuItem::Kind::Normal, QStringLiteral("Status: Disconnected"), false};
    TrayMenuItem separator{nextItemId(), TrayMenuItem::Kind::Separator, QString(), false};
    TrayMenuItem show{nextItemId(), TrayMenuItem::Kind::Normal, QStringLiteral("Show"), true};
    TrayMenuItem hide{nextItemId(), TrayMenuItem::Kind::Normal, QStringLiteral("Hide"), true};
    TrayMenuItem quit{nextItemId(), TrayMenuItem::Kind::Normal, QStringLiteral("Quit"), true,
                      TrayMenuItem::Role::Quit};
};

// The window shows the tray's picture too (the plain one, not the connected variant). An
// asset path names a file of the app's resources.
void setWindowIcon(const QString& path)
{
    // The window icon belongs to QGuiApplication. With no application object, or a plain
    // QCoreApplication, there is nothing to set it on.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    const QString resource = QStringLiteral(":/") + path;
    // A file on disk wins over a resource: "assets/images/icon.png" is tried relative to the
    // working directory first, then as ":/assets/images/icon.png". If neither exists, the present
    // icon stays.
    const QString file = QFileInfo::exists(path) ? path : (QFileInfo::exists(resource) ? resource : QString());
    if (file.isEmpty()) {
        logTrayError(QStringLiteral("no window icon at ") + path);
        return;
    }
    QGuiApplication::setWindowIcon(QIcon(file));
}

TrayItems& items()
{
    static TrayItems instance;
    return instance;
}

// Callers in this file make this call inside a try block, so a lookup that throws ends as a tray
// log entry.
std::shared_ptr<engine::plugins::Tray> tray()
{
    return requireDesktopPlugin<engine::plugins::Tray>("tray");
}

std::shared_ptr<engine::plugins::WindowManager> windowManager()
{
    return requireDesktopPlugin<engine::plugins::WindowManager>("window manager");
}

std::shared_ptr<ConnectionController> connectionController()
{
    return serviceLocator().get<ConnectionController>();
}

// A tunnel alone is not enough; the connected level must be at least 1. The icon and the status
// text both use this test and therefore agree.
bool verifiedUp(const ConnectionController& controller)
{
    return controller.tunneled() && controller.connectedLevel() >= 1;
}

QString connectionStatusText()
{
    const DesktopSeams& seams = desktopSeams();
    const auto controller = connectionController();
    if (!controller || !controller->isConnected())
        return seams.translate(QStringLiteral("tray_status_disconnected"), {}, std::nullopt);

    const std::optional<QString> region = seams.selectedRegion();
    const QString regionName = region ? seams.regionName(*region) : QString();
    // Keys run from the most specific to the most general. Connected but unverified with one check
    // running gives validating, internet_unverified, connected; with no check running the first is
    // left out; a verified connection gives connected alone.
    QStringList keys;
    if (!verifiedUp(*controller) && controller->runningInternetChecks() > 0)
        keys << QStringLiteral("tray_status_validating");
    if (!verifiedUp(*controller))
        keys << QStringLiteral("tray_status_internet_unverified");
    keys << QStringLiteral("tray_status_connected");
    return seams.translateFirst(keys, {{QStringLiteral("region"), regionName}});
}

QCoro::Task<void> setFirstMenu()
{
    try {
        // Complete from the start: the status line with its initial label heads the menu
        // until the first update translates it.
        const TrayItems& menu = items();
        std::vector<TrayMenuItem> first;
        first.push_back(menu.status);
        first.push_back(menu.separator);
        first.push_back(menu.show);
        first.push_back(menu.hide);
        first.push_back(menu.separator);
        first.push_back(menu.quit);
        co_await tray()->setContextMenu(std::move(first));
    } catch (...) {
        logTrayError(std::current_exception());
    }
}

QCoro::Task<void> popUpTrayMenu()
{
    try {
        co_await tray()->popUpContextMenu();
    } catch (...) {
        logTrayError(std::current_exception());
    }
}

// Set once the quit has begun: its own close of the window goes through.
bool& quitting()
{
    static bool flag = false;
    return flag;
}

bool desktopShowsTray()
{
    try {
        return tray()->isAvailable();
    } catch (...) {
        logTrayError(std::current_exception());
        // A failed query counts as no tray: a close then quits the app instead of leaving a hidden
        // window that nothing can bring back.
        return false;
    }
}

// Turns a close of the window into a full quit when the desktop shows no tray. Other events, and
// closes while a tray is there, go on to the window untouched.
class WindowCloseFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The event type is tested first, so the tray is asked about its availability for close
        // events only, not for each event the window receives.
        if (event->type() != QEvent::Close || quitting() || desktopShowsTray())
            return QObject::eventFilter(watched, event);
        // Close events start out accepted, and returning true only stops delivery. Without
        // ignore() the platform would still close the window before the tunnel is down.
        event->ignore();
        spawn(quitApp());
        return true;
    }
};

} // namespace

TrayMenuItem& trayStatusItem()
{
    return items().status;
}

TrayMenuItem& traySeparator()
{
    return items().separator;
}

TrayMenuItem& trayShowItem()
{
    return items().show;
}

TrayMenuItem& trayHideItem()
{
    return items().hide;
}

TrayMenuItem& trayQuitItem()
{
    return items().quit;
}

void resetTrayItemsForTesting()
{
    TrayItems& menu = items();
    menu.status.label = QStringLiteral("Status: Disconnected");
    menu.show.label = QStringLiteral("Show");
    menu.hide.label = QStringLiteral("Hide");
    menu.quit.label = QStringLiteral("Quit");
    quitting() = false;
}

void logTrayError(const QString& error)
{
    logDebug(QStringLiteral("Tray error: ") + error);
}

void logTrayError(const std::exception_ptr& error)
{
    logTrayError(describeException(error));
}

void TrayListener::onTrayIconMouseDown()
{
    spawn(showMainWindow());
}

void TrayListener::onTrayIconRightMouseDown()
{
    spawn(popUpTrayMenu());
}

void TrayListener::onTrayMenuItemClick(int id)
{
    // The status line and the separator match no branch, so a click carrying either id does
    // nothing.
    if (id == trayShowItem().id)
        spawn(showMainWindow());
    else if (id == trayHideItem().id)
        spawn(hideMainWindow());
    else if (id == trayQuitItem().id)
        spawn(quitApp());
}

void setUpTray(std::shared_ptr<TrayListener> listener)
{
    // From now on the rooms below that change what the tray shows reach it through these.
    desktopSeams().updateTrayIcon = &updateTrayIcon;
    // Both seams are set before the tray is looked up, and they stay set even when that lookup
    // fails and the function returns early.
    desktopSeams().updateTrayMenu = &updateTrayMenu;
    spawn(updateTrayIcon());
    std::shared_ptr<engine::plugins::Tray> icon;
    try {
        icon = tray();
        // An unavailable tray is logged but does not stop the setup; the menu and the listener are
        // still put in place.
        if (!icon->isAvailable())
            logTrayError(QStringLiteral("the desktop shows no tray icons"));
    } catch (...) {
        logTrayError(std::current_exception());
        return;
    }
    spawn(setFirstMenu());
    try {
        // Without this check a second setup would add another listener, and each click would run
        // its action twice.
        if (!icon->hasListeners())
            icon->addListener(std::move(listener));
    } catch (...) {
        logTrayError(std::current_exception());
    }
}

QCoro::Task<void> updateTrayIcon()
{
    try {
        const auto controller = connectionController();
        const bool check = controller && verifiedUp(*controller);
        // The "{{source}}" part goes to the seam unfilled. A verified tunnel asks for
        // ".../app_icon_check.png", anything else for ".../app_icon.png".
        const QString pattern = QStringLiteral("assets/images/alias/{{source}}/app_icon")
                                + (check ? QStringLiteral("_check") : QString()) + QStringLiteral(".png");
        QString path = co_await desktopSeams().appIconAssetPath(pattern);
        // The fallback has no "_check" form, so with it the icon looks the same whether or not the
        // tunnel is verified.
        if (path.isEmpty())
            path = QString::fromLatin1(kTrayIconFallback);
        if (!check)
            setWindowIcon(path);
        co_await tray()->setIcon(path);
    } catch (...) {
        logTrayError(std::current_exception());
    }
}

QCoro::Task<void> updateTrayMenu()
{
    const DesktopSeams& seams = desktopSeams();
    if (!seams.hasViewContext())
        co_return;
    try {
        // Asked first; the answer is awaited once the texts are ready.
        QCoro::Task<bool> visibleAnswer = windowManager()->isVisible();
        // Read once and used for both the menu line and the tooltip, so the two agree even if the
        // connection changes during the waits below.
        const QString status = connectionStatusText();
        TrayItems& menu = items();
        menu.status.label = status;
        menu.show.label = seams.translate(QStringLiteral("tray_show"), {}, std::nullopt);
        menu.hide.label = seams.translate(QStringLiteral("tray_hide"), {}, std::nullopt);
        menu.quit.label = seams.translate(QStringLiteral("tray_quit"), {}, std::nullopt);
        const bool visible = co_await std::move(visibleAnswer);

        std::vector<TrayMenuItem> list;
        list.push_back(menu.status);
        list.push_back(menu.separator);
        list.push_back(menu.show);
        // Hide is offered only while the window is visible. A visible window gives six entries, a
        // hidden one five; the one separator item is used twice.
        if (visible)
            list.push_back(menu.hide);
        list.push_back(menu.separator);
        list.push_back(menu.quit);
        const auto icon = tray();
        co_await icon->setContextMenu(std::move(list));

        const QString appName = seams.appName();
        // The last argument builds the same text by hand: the name "App" with the status
        // "Connected" gives "App ( Connected )".
        const QString tooltip = seams.translate(
            QStringLiteral("tray_tooltip"),
            {{QStringLiteral("app_name"), appName}, {QStringLiteral("connection_status"), status}},
            appName + QStringLiteral(" ( ") + status + QStringLiteral(" )"));
        co_await icon->setToolTip(tooltip);
    } catch (...) {
        logTrayError(std::current_exception());
    }
}

QCoro::Task<void> showMainWindow()
{
    try {
        co_await windowManager()->show();
        // The menu is rebuilt only after the window is shown, so that its visibility query sees
        // the new state and Hide returns to the list.
        co_await updateTrayMenu();
    } catch (...) {
        logTrayError(std::current_exception());
    }
}

QCoro::Task<void> hideMainWindow()
{
    try {
        co_await windowManager()->hide();
        co_await updateTrayMenu();
    } catch (...) {
        logTrayError(std::current_exception());
    }
}

void followWindowClose(QWindow* window)
{
    // The root view's object may not be a window, in which case the caller passes null. The window
    // is the filter's parent and deletes it.
    if (window)
        window->installEventFilter(new WindowCloseFilter(window));
}

QCoro::Task<void> quitApp()
{
    // Raised before anything else: the close that destroy() causes must not be caught by the
    // filter and started as another quit.
    quitting() = true;
    // Not awaited, so the window can vanish while the disconnect still takes its time.
    spawn(hideMainWindow());
    bool failed = false;
    try {
        // The tunnel is down before the window is destroyed. Without a controller there is nothing
        // to disconnect and the quit goes straight on.
        if (const auto controller = connectionController())
            co_await controller->disconnectAndWait();
        co_await windowManager()->destroy();
    } catch (...) {
        logTrayError(std::current_exception());
        failed = true;
    }
    // A failed disconnect skips destroy(), which would leave a hidden app running; ending the
    // process covers that case.
    if (failed)
        endProcess(0);
}

QCoro::Task<void> updateWindowTitle(QString appName)
{
    try {
        co_await windowManager()->setTitle(appName);
    } catch (...) {
        // The title stays as it was; nothing depends on it.
    }
}

} // namespace velmor::app
