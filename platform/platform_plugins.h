#pragma once
// Interfaces are header-only classes in `engine/include/velmor/engine/plugins/`, each with a
// `kInterfaceId`; `platform/platform_plugins.cpp` registers the Linux implementations in the
// runner's fixed order, each under its own name. Tests publish fakes from
// `tests/support/fakes/` straight into a registry. Linux has no hosted analytics service: the
// analytics plugin records events to `analytics.jsonl` in the data folder and sends nothing;
// the file is moved to `analytics.jsonl.1` before it passes 512 KiB, and the recorder holds
// only the lines it could not write yet. Nor has it an app store: the store-purchase plugin is
// never available, its product queries answer "store unavailable" and its purchases are refused
// with that error.
//
// The secure store asks the desktop's Secret Service over D-Bus, within 2 seconds, for an
// unlocked default keyring; only then does it store there (so it never opens a create-keyring
// or unlock prompt). Otherwise, and from the first operation the Secret Service fails or does
// not answer, the encrypted file store (mode 0600) serves the run, logged once. An entry of the
// files (a value, or a removal mark) wins over the Secret Service; a key the files lack is read
// from the Secret Service while it answers. A removal the Secret Service could not take
// (silent, locked, refusing) is kept as a mark, and a later run that finds it working makes the
// removal there and drops the mark.
//
// The web view (place 20, `QuickWebViewProvider`) is Qt WebEngine's Quick view, made through
// QML in the engine of the item that hosts it, so only the host (`platform_web_engine`, whose
// `prepareWebEngine()` runs before the application object) links the browser engine. Every
// navigation is put to the page's decision first, local content reaches neither files nor
// remote addresses, and a script in the view's own world stops links to "javascript:"
// addresses, which run inside the page without a navigation. The browser engine's sandbox does
// not run as root: `scripts/run` sets `QTWEBENGINE_DISABLE_SANDBOX=1` then, and the live view's
// tests pass "--no-sandbox".
//
// Local notifications (place 7) go to the session's notification server over D-Bus
// (`platform/desktop_notifications`, `LinuxLocalNotifications`): the service counts as set up,
// and as allowed, once a server answers GetServerInformation. Each schedule is an absolute
// instant on the clock service; schedules not yet shown are kept in
// `scheduled_notifications.json` (0600, replaced in one step) and armed again at the next
// set-up. A click is the notification's "default" action; only the id travels over the bus, the
// payload stays in the process. Push messages (place 6) have no host on Linux: the stand-in
// only keeps the background handler and runs it on what it is handed.

#include <QString>

namespace velmor::engine {
class PluginRegistry;
}

namespace velmor::platform {

// Registers the Linux implementations of the platform plugins, in their fixed order,
// each under its own name. Registers nothing and returns false when this user has no
// private, writable data folder; `problem` then says which folder and what to do.
[[nodiscard]] bool registerPlatformPlugins(engine::PluginRegistry& registry, QString* problem = nullptr);

// The names the plugins are registered under.
inline constexpr const char* kAppLinksPlugin = "app_links";
inline constexpr const char* kConnectivityPlugin = "connectivity";
inline constexpr const char* kDeviceInfoPlugin = "device_info";
inline constexpr const char* kAnalyticsPlugin = "analytics";
inline constexpr const char* kHostedServiceCorePlugin = "hosted_service_core";
inline constexpr const char* kPushMessagingPlugin = "push_messaging";
inline constexpr const char* kLocalNotificationsPlugin = "local_notifications";
inline constexpr const char* kSecureStorePlugin = "secure_store";
inline constexpr const char* kStorePurchasesPlugin = "store_purchases";
inline constexpr const char* kPackageInfoPlugin = "package_info";
inline constexpr const char* kDirectoriesPlugin = "directories";
inline constexpr const char* kScreenGeometryPlugin = "screen_geometry";
inline constexpr const char* kShareSheetPlugin = "share_sheet";
inline constexpr const char* kPreferencesPlugin = "preferences";
inline constexpr const char* kImageCachePlugin = "image_cache";
inline constexpr const char* kTrayPlugin = "tray";
inline constexpr const char* kUrlLauncherPlugin = "url_launcher";
inline constexpr const char* kWindowManagerPlugin = "window_manager";

} // namespace velmor::platform
