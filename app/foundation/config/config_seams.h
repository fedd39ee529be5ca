#pragma once
// What the remote configuration, the translations and the brand assets read from, or start
// in, rooms that are built on their own: the app context (identity and language), the
// account, the view tree, the connection controller, the menus, the content loaders and the
// host lists. Each hook is named after the operation it stands for and is set by its owner
// when that starts. Until then each default behaves as the app does without that room:
// nothing is loaded or scheduled, nobody is signed in, there is no view, and no result is
// made up that a caller would act on.
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace velmor::app {

// The app's identity as the app context holds it.
struct AppIdentityView {
    QString appId = QStringLiteral("brello");
    // May list several sources separated by "|".
    QString source = QStringLiteral("velmor");
    QString channel = QStringLiteral("seo");
    QString bundleId;
    QString version;
    QString build;
    QString deviceId;
    QString osVersion;
};

// The signed-in user as placeholders and the configuration request read it.
struct SignedInUserView {
    QString token;
    QString name;
    QString uid;
};

using OptionalTimeout = std::optional<std::chrono::milliseconds>;

struct ConfigSeams {
    // --- the app context
    // The identity fields; the app context's own defaults until it is set up.
    std::function<AppIdentityView()> identity;
    // The app context's current language code. By default the value kept here: "en" at
    // start, then whatever the language model sets.
    std::function<QString()> language;
    std::function<void(const QString& code)> setLanguage;
    // The "--lang=" start language; none by default.
    std::function<std::optional<QString>()> startLanguageOverride;
    // A background run without a window; false by default.
    std::function<bool()> runningHeadless;
    // The app is in front (its life-cycle state is resumed). By default: the application
    // is the active one.
    std::function<bool()> appInForeground;

    // --- the account
    // None while nobody is signed in (the default).
    std::function<std::optional<SignedInUserView>()> signedInUser;

    // --- the view tree
    // The root navigator has a current (mounted) context; false without a view tree.
    std::function<bool()> hasViewContext;

    // --- the connection controller
    // ConnectionController.loadSplitCapabilities from RemoteConfig::routingModes().
    std::function<void()> loadSplitCapabilities;
    // ConnectionController.loadInternetTestConfig from "internet_test_status".
    std::function<void()> loadInternetTestConfig;
    // NodeCatalog.loadRegions for the language; not awaited by its callers.
    std::function<void(const QString& language, OptionalTimeout timeout)> loadNodeRegions;

    // --- menus and content
    // loadRemoteMenus: starts the six menu loaders from the current values.
    std::function<void()> loadRemoteMenus;
    // UserModel.fetchInAppMessages for the signed-in user.
    std::function<void(const QString& language, OptionalTimeout timeout)> fetchInAppMessages;
    // loadAds: true when the ads changed. False by default (nothing loaded, nothing changed).
    std::function<QCoro::Task<bool>(OptionalTimeout timeout, QString language)> loadAds;
    // loadTours; not awaited.
    std::function<void(OptionalTimeout timeout, const QString& language)> loadTours;
    // scheduleConfiguredNotifications; completes at once by default.
    std::function<QCoro::Task<void>()> scheduleConfiguredNotifications;
    // Clears the record of ad units that failed to load.
    std::function<void()> clearFailedAdUnits;

    // --- API hosts
    // Merges the configured "hub_domains" and "hub_needles" texts (none when absent) into
    // the saved host and page lists.
    std::function<void(const std::optional<QString>& hubDomains, const std::optional<QString>& hubNeedles)>
        mergeHostLists;

    // --- translations (installed by the language model while it exists)
    std::function<void(const QString& language, OptionalTimeout timeout)> loadRemoteTranslations;
    std::function<void()> notifyLocaleListeners;
};

// The process-wide hooks.
[[nodiscard]] ConfigSeams& configSeams();
// Puts every hook back to its default (and the kept language back to "en"), for tests.
void resetConfigSeams();

// Shorthands for the reads every room of this folder makes.
[[nodiscard]] AppIdentityView appIdentity();
[[nodiscard]] QString appLanguage();

} // namespace velmor::app
