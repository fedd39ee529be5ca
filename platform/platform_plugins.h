#pragma once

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
