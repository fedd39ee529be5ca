#pragma once
// Small jobs of the start-up on its way to the first screen: the notification-permission
// check, the removal of the legacy per-app-id file, the purge of stale pending purchase
// transactions and the clean-up of the preference store down to the kept keys. None of
// them fails or holds up the start-up.
#include "app/foundation/text/json.h"
#include "app/shell/router/navigator.h"

#include <QCoroTask>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmor::app {

class Preferences;
class SecureStore;

// The preference keys that survive the start-up clean-up.
inline constexpr std::array<const char*, 41> kKeptPreferenceKeys{
    "version",          "privacyPolicyAgreed",   "batteryOptimisationShown", "tours",
    "appLaunchTime",    "appInstallTime",        "nextConfig",               "storedNotifications",
    "foregroundLastRun", "backgroundLastRun",    "fcmLastRun",               "langCode",
    "countryCode",      "ip_meta_cache",         "globalMode",               "proxyPreferred",
    "dnsMode",          "guest",                 "isNewUser",                "userNeverPurchased",
    "showSitesOnConnect", "sitesStayOpen",       "host",                     "app",
    "homeNoticePopupCount", "planDiffPopupCount", "nodeDiffPopupCount",      "tunUnavailablePopupCount",
    "dnsModePopupCount", "routeModePopupCount",  "autoStartEnabled",         "lastInterstitialAdOpened",
    "bookmarks",        "splitModeFilter",       "splitRouteRules",          "resetChannel",
    "resetSource",      "readInAppMsgMetaByUid", "share_poster_msg",         "store_credit_poster_msg",
    "poster_sender_name"};

[[nodiscard]] bool isKeptPreferenceKey(const QString& key);

inline constexpr const char* kPendingTransactionsKey = "pendingTransactions";
inline constexpr std::chrono::hours kPendingTransactionLifetime{72};

// When the local-notification service is set up and answers that notifications are off,
// shows the permission dialog (while `context` is mounted) and waits for it.
QCoro::Task<void> checkNotificationPermission(NavigationContext context);

// Deletes the file when it exists; a permission error is tried again a second later, up to
// `retries` more times. Never fails.
QCoro::Task<void> deleteFileWithRetries(QString path, int retries = 5);
// The platform's documents folder; none without one.
[[nodiscard]] std::optional<QString> platformDocumentsFolder();
// "<appId>.json" in the support folder when it is known, else in the documents folder.
QCoro::Task<void> deleteLegacyAppIdFile(QString appId, std::optional<QString> supportFolder,
                                        std::function<std::optional<QString>()> documentsFolder);

// The transactions of `stored` that are dated and younger than 72 hours at `nowMs`.
[[nodiscard]] Json freshPendingTransactions(const Json& stored, qint64 nowMs);
// Writes back what is fresh, or deletes the key when nothing is. None: nothing stored.
QCoro::Task<void> purgePendingTransactions(std::optional<Json> stored, std::shared_ptr<SecureStore> store,
                                           qint64 nowMs);
// Reads the key and purges it; a failed read is ignored.
QCoro::Task<void> purgeStoredPendingTransactions(std::shared_ptr<SecureStore> store);

// Removes every preference outside the kept keys.
QCoro::Task<void> cleanUpPreferences(std::shared_ptr<Preferences> preferences);

// Always false on this platform.
QCoro::Task<bool> loadPlatformFlag();

} // namespace velmor::app
