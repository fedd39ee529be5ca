/*
 * Supplies default hooks, so that callers can use a hook before its owner has set it. The
 * translation and icon defaults look up shellSeams() at each call and therefore follow later
 * changes there; the country defaults read the stored preference anew each time. Owners overwrite
 * members of the one static object, and resetDesktopSeams assigns a fresh set to that same object.
 */
#include "app/shell/desktop/desktop_seams.h"

#include "app/foundation/async/no_work.h"
#include "app/foundation/services/package_information.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/shell_seams.h"

namespace velmor::app {

namespace {

QCoro::Task<QString> shellAppIconAssetPath(QString pattern)
{
    co_return co_await shellSeams().appIconAssetPath(std::move(pattern));
}

QCoro::Task<bool> platformFlagIsFalse()
{
    co_return false;
}

// Empty while Preferences is not ready as well as when nothing is stored; both country codes then
// come out empty.
QString storedCountryCode()
{
    const auto preferences = serviceLocator().getIfReady<Preferences>();
    if (!preferences)
        return {};
    return preferences->getString(QStringLiteral("countryCode")).value_or(QString());
}

DesktopSeams defaultSeams()
{
    DesktopSeams seams;
    seams.hasViewContext = [] {
        const auto context = rootNavigatorKey().currentContext();
        return context && context->mounted();
    };
    seams.showTransientMessage = [](const NavigationContext&, const QString&, std::chrono::milliseconds) {};
    seams.translate = [](const QString& key, const PlaceholderValues& args, const std::optional<QString>& defaultText) {
        // Translates first and fills the placeholders afterwards, so the shell's translation hook
        // sees only the key and the default text.
        const ShellSeams& shell = shellSeams();
        return shell.fillPlaceholders(shell.translate(key, defaultText), args);
    };
    seams.translateFirst = [](const QStringList& keys, const PlaceholderValues& args) {
        const ShellSeams& shell = shellSeams();
        return shell.fillPlaceholders(shell.translateFirst(keys), args);
    };
    seams.appName = [] {
        const auto information = serviceLocator().getIfReady<PackageInformation>();
        return information && !information->appName.isEmpty() ? information->appName : QStringLiteral("VelmorVPN");
    };
    seams.selectedRegion = [] { return std::optional<QString>(); };
    seams.regionName = [](const QString& region) { return region; };
    seams.appIconAssetPath = shellAppIconAssetPath;
    seams.currentCountryCode = [] { return currentCountryCodeOf(storedCountryCode()); };
    seams.manualCountryCode = [] { return manualCountryCodeOf(storedCountryCode()); };
    seams.isKnownHost = [](const QString&) { return false; };
    seams.loadPlatformFlag = platformFlagIsFalse;
    seams.updateTrayIcon = noWork;
    seams.updateTrayMenu = noWork;
    seams.initLocalNotifications = noWork;
    seams.handleNotificationLaunch = noWork;
    return seams;
}

} // namespace

DesktopSeams& desktopSeams()
{
    static DesktopSeams seams = defaultSeams();
    return seams;
}

void resetDesktopSeams()
{
    desktopSeams() = defaultSeams();
}

// Splitting gives at least one part even for an empty text, so first() has an element to return.
QString manualCountryCodeOf(const QString& countryCode)
{
    return countryCode.split(QLatin1Char('_')).first();
}

// "us_auto" gives "us", since "auto" follows the manual part; "us_de" gives "de". A text without
// "_" gives an empty code, and parts after the second are ignored.
QString currentCountryCodeOf(const QString& countryCode)
{
    const QStringList parts = countryCode.split(QLatin1Char('_'));
    if (parts.size() < 2)
        return {};
    return parts[1] == QLatin1String("auto") ? parts[0] : parts[1];
}

} // namespace velmor::app
