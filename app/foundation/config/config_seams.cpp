/*
 * Keeps one process-wide table of hooks, filled with defaults on first use, that other code reads
 * and overwrites through configSeams(). appIdentity() and appLanguage() go through the table and
 * fall back to built-in values when a hook is empty.
 */
#include "app/foundation/config/config_seams.h"

#include <QGuiApplication>

namespace velmor::app {
namespace {

// Lives outside the table because the default language hooks and the fallback in appLanguage()
// share it.
QString& keptLanguage()
{
    static QString language = QStringLiteral("en");
    return language;
}

QCoro::Task<bool> noAdsLoaded(OptionalTimeout, QString)
{
    co_return false;
}

QCoro::Task<void> nothingToSchedule()
{
    co_return;
}

ConfigSeams defaultSeams()
{
    ConfigSeams seams;
    seams.identity = [] { return AppIdentityView{}; };
    seams.language = [] { return keptLanguage(); };
    seams.setLanguage = [](const QString& code) { keptLanguage() = code; };
    seams.startLanguageOverride = []() -> std::optional<QString> { return std::nullopt; };
    seams.runningHeadless = [] { return false; };
    // The cast is null with no application or a plain QCoreApplication, so both count as not in
    // front.
    seams.appInForeground = [] {
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
            && QGuiApplication::applicationState() == Qt::ApplicationActive;
    };
    seams.signedInUser = []() -> std::optional<SignedInUserView> { return std::nullopt; };
    seams.hasViewContext = [] { return false; };
    seams.loadSplitCapabilities = [] {};
    seams.loadInternetTestConfig = [] {};
    seams.loadNodeRegions = [](const QString&, OptionalTimeout) {};
    seams.loadRemoteMenus = [] {};
    seams.fetchInAppMessages = [](const QString&, OptionalTimeout) {};
    seams.loadAds = noAdsLoaded;
    seams.loadTours = [](OptionalTimeout, const QString&) {};
    seams.scheduleConfiguredNotifications = nothingToSchedule;
    seams.clearFailedAdUnits = [] {};
    seams.mergeHostLists = [](const std::optional<QString>&, const std::optional<QString>&) {};
    seams.loadRemoteTranslations = [](const QString&, OptionalTimeout) {};
    seams.notifyLocaleListeners = [] {};
    return seams;
}

} // namespace

ConfigSeams& configSeams()
{
    static ConfigSeams seams = defaultSeams();
    return seams;
}

void resetConfigSeams()
{
    // The default hooks read this text, so resetting the hooks alone would leave the old language
    // in place.
    keptLanguage() = QStringLiteral("en");
    configSeams() = defaultSeams();
}

AppIdentityView appIdentity()
{
    // Calling an empty std::function throws, hence the check.
    const auto& hook = configSeams().identity;
    return hook ? hook() : AppIdentityView{};
}

QString appLanguage()
{
    const auto& hook = configSeams().language;
    return hook ? hook() : keptLanguage();
}

} // namespace velmor::app
