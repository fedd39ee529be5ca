#pragma once
// What the desktop integration and the app context read from, or start in, rooms that are
// built on their own: the language model, the node catalogue, the brand assets, the view
// tree, the connection's country codes, the host registry, the start-up housekeeping and
// the local notifications. Each hook is named after the operation it stands for and is set
// by its owner when that starts. Until then each default behaves as the app does without
// that room: nothing is translated beyond the shell's own defaults, no region is chosen,
// no host is known, nothing is scheduled, and no result is made up that a caller would act
// on.
#include "app/foundation/text/placeholders.h"
#include "app/shell/router/navigator.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace velmor::app {

struct DesktopSeams {
    // --- the view tree
    // rootNavigatorKey has a current context. By default: the app's root navigator does.
    std::function<bool()> hasViewContext;
    // A transient message at the bottom of the current screen of `context`, shown for
    // `duration`, without controls: the shell's snack bar, which the app root sets. By
    // default none is shown.
    std::function<void(const NavigationContext& context, const QString& text, std::chrono::milliseconds duration)>
        showTransientMessage;

    // --- the language model of the view context
    // LocaleModel.translate with placeholders; by default the shell's translation hook.
    std::function<QString(const QString& key, const PlaceholderValues& args, const std::optional<QString>& defaultText)>
        translate;
    // LocaleModel.translateFirst: the first key that has a translation, with placeholders.
    std::function<QString(const QStringList& keys, const PlaceholderValues& args)> translateFirst;
    // LocaleModel.appName; by default the package's application name.
    std::function<QString()> appName;

    // --- the node catalogue
    // The region of the current selection; none when there is none (the default).
    std::function<std::optional<QString>()> selectedRegion;
    // The region's display name: translateFirst over the region and its lower-cased part
    // before the first "_", in the catalogue's region-name table, then the app's own
    // translations, then the region itself (the default).
    std::function<QString(const QString& region)> regionName;

    // --- brand assets
    // appIconAssetPath; by default the shell's hook.
    std::function<QCoro::Task<QString>(QString pattern)> appIconAssetPath;

    // --- the connection's country codes
    // The detected and the effective (hand-picked or followed) country, set by the
    // connection room's installPublicIpHooks; by default both are derived from the
    // preference "countryCode" (the manual code, "_", then "auto" or the detected code).
    std::function<QString()> currentCountryCode;
    std::function<QString()> manualCountryCode;

    // --- the host registry
    // Whether the host is one of the built-in or saved hosts; false by default (no list).
    std::function<bool(const QString& host)> isKnownHost;

    // --- start-up housekeeping
    // loadPlatformFlag: always false on this platform.
    std::function<QCoro::Task<bool>()> loadPlatformFlag;

    // --- the tray
    // updateTrayIcon and updateTrayMenu of the tray listener, set when the tray is set up;
    // until then they complete at once (no tray to update).
    std::function<QCoro::Task<void>()> updateTrayIcon;
    std::function<QCoro::Task<void>()> updateTrayMenu;

    // --- local notifications
    // initLocalNotifications; completes at once by default (nothing scheduled).
    std::function<QCoro::Task<void>()> initLocalNotifications;
    // handleNotificationLaunch: handles a notification that launched the app like a tap;
    // completes at once by default (no notification launched it).
    std::function<QCoro::Task<void>()> handleNotificationLaunch;
};

// The process-wide hooks.
[[nodiscard]] DesktopSeams& desktopSeams();
// Puts every hook back to its default, for tests.
void resetDesktopSeams();

// The current and the manual country code of a "countryCode" preference text.
[[nodiscard]] QString currentCountryCodeOf(const QString& countryCode);
[[nodiscard]] QString manualCountryCodeOf(const QString& countryCode);

} // namespace velmor::app
