#include "platform/platform_plugins.h"

#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include "platform/app_links_plugin.h"
#include "platform/app_window_manager.h"
#include "platform/build_package_info.h"
#include "platform/connectivity_plugin.h"
#include "platform/disk_image_cache.h"
#include "platform/file_preference_store.h"
#include "platform/gui_clipboard.h"
#include "platform/gui_screen_geometry.h"
#include "platform/json_file.h"
#include "platform/linux_device_info.h"
#include "platform/linux_local_notifications.h"
#include "platform/linux_secure_store.h"
#include "platform/linux_store_purchases.h"
#include "platform/local_analytics_recorder.h"
#include "platform/local_hosted_service_core.h"
#include "platform/local_push_messaging.h"
#include "platform/private_files.h"
#include "platform/share_dialog_sheet.h"
#include "platform/standard_directories.h"
#include "platform/desktop_tray.h"
#include "platform/url_launcher_plugin.h"
#include "platform/web_view_plugin.h"
#include "standins/store/standin_store.h"
#include "velmor/engine/plugin_registry.h"

namespace velmor::platform {

bool registerPlatformPlugins(engine::PluginRegistry& registry, QString* problem)
{
    // The app's data folder holds the files of the stores below: the session, the hosts and
    // the preferences. They are never kept where another user could read or plant them, so
    // without a private folder of this user's nothing is registered.
    auto directories = std::make_shared<StandardDirectories>();
    const std::optional<QString> dataFolder = directories->applicationSupport();
    if (!dataFolder || !isPrivateFolder(*dataFolder)) {
        if (problem) {
            const QString wanted = dataFolder.value_or(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
            *problem = QStringLiteral("the data folder %1 cannot be made, or is not this user's alone; "
                                      "set HOME (or XDG_DATA_HOME) to a folder only you can write")
                           .arg(wanted);
        }
        return false;
    }
    const QDir data(*dataFolder);
    const QString secureFolder = data.filePath(QStringLiteral("secure_store"));
    // What a run killed in the middle of a write left behind.
    (void)removeStaleTemporaryFiles(data.path());
    (void)removeStaleTemporaryFiles(secureFolder);

    // The order is fixed; each plugin is added in its place as it is built.
    //  1 application links
    registry.registrarForPlugin(kAppLinksPlugin)
        .publish<engine::plugins::AppLinks>(std::make_shared<AppLinksPlugin>(QCoreApplication::arguments().mid(1)));
    //  2 connectivity state
    registry.registrarForPlugin(kConnectivityPlugin)
        .publish<engine::plugins::Connectivity>(std::make_shared<LinuxConnectivity>());
    //  3 device information
    registry.registrarForPlugin(kDeviceInfoPlugin)
        .publish<engine::plugins::DeviceInfo>(std::make_shared<LinuxDeviceInfo>());
    //  4 analytics
    registry.registrarForPlugin(kAnalyticsPlugin)
        .publish<engine::plugins::AnalyticsBackend>(
            std::make_shared<LocalAnalyticsRecorder>(data.filePath(QStringLiteral("analytics.jsonl"))));
    //  5 hosted service core
    registry.registrarForPlugin(kHostedServiceCorePlugin)
        .publish<engine::plugins::HostedServiceCore>(std::make_shared<LocalHostedServiceCore>());
    //  6 push messages: nothing delivers them on Linux; the stand-in keeps the handler
    registry.registrarForPlugin(kPushMessagingPlugin)
        .publish<engine::plugins::PushMessaging>(std::make_shared<LocalPushMessaging>());
    //  7 local notifications, over the session's notification server
    registry.registrarForPlugin(kLocalNotificationsPlugin)
        .publish<engine::plugins::LocalNotifications>(std::make_shared<LinuxLocalNotifications>(
            data.filePath(QStringLiteral("scheduled_notifications.json"))));
    //  8 secure store
    LinuxSecureStorePlugin::Config secureConfig;
    secureConfig.fileFolder = secureFolder;
    registry.registrarForPlugin(kSecureStorePlugin)
        .publish<engine::plugins::SecureStorePlugin>(std::make_shared<LinuxSecureStorePlugin>(secureConfig));
    //  9 store purchases: no app store on Linux, so it is never available; the stand-in
    // store when the deployment settings (VELMOR_CONFIG) name its catalogue.
    std::shared_ptr<engine::plugins::StorePurchases> storePurchases =
        standins::StandinStorePurchases::fromSettings(qEnvironmentVariable("VELMOR_CONFIG"));
    if (!storePurchases)
        storePurchases = std::make_shared<LinuxStorePurchases>();
    registry.registrarForPlugin(kStorePurchasesPlugin).publish<engine::plugins::StorePurchases>(storePurchases);
    // 10 package information
    registry.registrarForPlugin(kPackageInfoPlugin)
        .publish<engine::plugins::PackageInfoProvider>(std::make_shared<BuildPackageInfo>());
    // 11 platform directories
    registry.registrarForPlugin(kDirectoriesPlugin).publish<engine::plugins::Directories>(directories);
    // 12 screen geometry
    registry.registrarForPlugin(kScreenGeometryPlugin)
        .publish<engine::plugins::ScreenGeometry>(std::make_shared<GuiScreenGeometry>());
    // 13 crash reports
    // 14 share sheet: the desktop has none, so the app's own share dialog
    registry.registrarForPlugin(kShareSheetPlugin)
        .publish<engine::plugins::ShareSheet>(std::make_shared<ShareDialogSheet>([directories] { return directories->downloads(); }));
    // 15 preference store
    registry.registrarForPlugin(kPreferencesPlugin)
        .publish<engine::plugins::PreferenceStore>(
            std::make_shared<FilePreferenceStore>(data.filePath(QStringLiteral("preferences.json"))));
    // 16 image cache, in the app's cache folder
    QString cacheFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cacheFolder.isEmpty())
        cacheFolder = data.filePath(QStringLiteral("cache"));
    registry.registrarForPlugin(kImageCachePlugin)
        .publish<engine::plugins::ImageCache>(
            std::make_shared<DiskImageCache>(QDir(cacheFolder).filePath(QStringLiteral("images"))));
    // 17 tray: over the session bus when a panel there watches for tray items, else QSystemTrayIcon
    registry.registrarForPlugin(kTrayPlugin).publish<engine::plugins::Tray>(std::make_shared<DesktopTray>());
    // 18 URL launcher
    registry.registrarForPlugin(kUrlLauncherPlugin)
        .publish<engine::plugins::UrlLauncher>(std::make_shared<UrlLauncherPlugin>());
    // 19 window manager; it also carries the clipboard, which belongs to the toolkit itself
    // and so has no place of its own in the order.
    auto& windowManager = registry.registrarForPlugin(kWindowManagerPlugin);
    windowManager.publish<engine::plugins::WindowManager>(std::make_shared<AppWindowManager>());
    windowManager.publish<engine::plugins::Clipboard>(std::make_shared<GuiClipboard>());
    // 20 web view, over Qt WebEngine's Quick view
    registry.registrarForPlugin(kWebViewPlugin)
        .publish<engine::plugins::WebViewProvider>(std::make_shared<QuickWebViewProvider>());
    return true;
}

} // namespace velmor::platform
