#pragma once
// The service's key-value configuration as the app sees it: one map of text values,
// fetched per language, kept as the last reply in the secure store under "serverConfig",
// applied to the process-wide settings derived from it, and reloaded by a 60-second timer
// once it is older than "config_update_interval" minutes.
//
// Everything is process-wide and lives on the UI thread.
#include "app/foundation/config/config_seams.h"
#include "app/foundation/text/json.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <optional>

namespace velmor::app {

class ApiClient;

// A failed load, handed back as a value.
struct ConfigLoadFailure {
    std::exception_ptr error;
    void rethrow() const { std::rethrow_exception(error); }
};

class RemoteConfig {
public:
    RemoteConfig() = delete;

    // Secure-store key of the last reply; preference key of the next background reload.
    static constexpr const char* kStoredReplyKey = "serverConfig";
    static constexpr const char* kNextReloadKey = "nextConfig";
    // Fetch marker of the configuration.
    static constexpr const char* kMarker = "config";
    static constexpr int kDefaultRefreshMinutes = 15;
    static constexpr qint64 kDefaultPopupDisplayLimit = 3;
    static constexpr std::chrono::seconds kRefreshTick{60};

    struct LoadOptions {
        // Reload only when the last fetch for the language is older than this.
        std::optional<std::chrono::milliseconds> maxAge;
        // Also stale when the service's update time of "config" is newer than the fetch.
        bool useServerTimes = false;
        // On a service error answer from the stored copy. None: only while no API host has
        // answered yet.
        std::optional<bool> cacheOnError;
        // When nothing is due, apply the language's reply held in memory again.
        bool reapplyCached = false;
        // Ask this host instead of the current one.
        std::optional<QString> host;
        // Sent to the service when not empty.
        QString state;
        // Wait until the configured local notifications are scheduled.
        bool awaitNotifications = false;
        // Request time-out, also handed to the loads the apply step starts.
        OptionalTimeout timeout;
    };

    // --- the values
    // Key to text, or null for a value the service sent as null; also holds "currentLang".
    // Empty until the first configuration is applied.
    [[nodiscard]] static const Json& values();
    // The value's text; none when absent or null.
    [[nodiscard]] static std::optional<QString> value(const QString& key);
    // The value's text decoded as JSON; none when absent, null or not JSON.
    [[nodiscard]] static std::optional<Json> jsonValue(const QString& key);

    // The last reply fetched per language.
    [[nodiscard]] static const std::map<QString, Json>& replies();
    [[nodiscard]] static std::optional<Json> reply(const QString& language);
    // Keeps a language's reply in memory, as a load does after a fetch.
    static void rememberReply(const QString& language, Json reply);

    // --- settings derived by apply()
    // The update block with the run-time flag "isUpdating" first.
    [[nodiscard]] static const Json& updateInfo();
    static void setUpdating(bool updating);
    [[nodiscard]] static bool reviewMode();
    // {"split_app": false, "split_domain": "fixed"} until the configuration gives one.
    [[nodiscard]] static const Json& routingModes();
    [[nodiscard]] static bool regionMasking();
    // "login" until the configuration gives one.
    [[nodiscard]] static const QString& anonymousStartPage();
    [[nodiscard]] static bool couponsEnabled();
    [[nodiscard]] static const QString& officialWebDomain();
    [[nodiscard]] static qint64 popupDisplayLimit();
    // Site objects {name, aliasURL, matchType[, logo]}; the built-in three until the
    // configuration gives a list.
    [[nodiscard]] static const Json& popularSites();
    // Keeps a fetched logo with the site at `index` (no such site: nothing happens).
    static void setPopularSiteLogo(std::size_t index, const QString& logo);
    [[nodiscard]] static Json builtInPopularSites();
    // Minutes between reloads; 0 until the first apply. The background task sets it too.
    [[nodiscard]] static int refreshMinutes();
    static void setRefreshMinutes(int minutes);

    // --- loading
    // Fetches (when due), stores, applies. Never fails: the failure comes back as the
    // result, none on success or when nothing was due.
    static QCoro::Task<std::optional<ConfigLoadFailure>> load(LoadOptions options);
    static QCoro::Task<std::optional<ConfigLoadFailure>> load() { return load(LoadOptions{}); }
    // load() with `maxAge` for a caller that goes on with the values it has, whatever the
    // outcome.
    static QCoro::Task<void> refresh(std::optional<std::chrono::milliseconds> maxAge = std::nullopt);

    // One request for the configuration: the reply's data when its "status" is "ok"; the
    // stored copy on a service error when `cacheOnError` (or, when none, while no host has
    // answered) allows it. Throws ApiException otherwise.
    static QCoro::Task<Json> fetch(std::shared_ptr<ApiClient> client, std::optional<QString> host,
                                   std::optional<bool> cacheOnError, QString requestState,
                                   OptionalTimeout timeout, QString token);

    // Installs the reply and derives every setting from it, without waiting for anything.
    // Gives the notification-scheduling task when `awaitNotifications`. Throws on a
    // malformed update block; what was installed before stays.
    static std::optional<QCoro::Task<void>> apply(const Json& reply, const QString& language,
                                                  bool awaitNotifications = false, OptionalTimeout timeout = {});

    // Installs the values of a reply: "config", else the "kv" of "const", else nothing.
    static void setConfigMap(const Json& reply, const std::optional<QString>& language = std::nullopt);

    // Reads "config_update_interval", restarts the timer when it changed, writes "nextConfig".
    static void scheduleRefresh();
    // (Re)starts the 60-second beat of the refresh; nothing in a background run. One
    // single-shot timer waits for the first tick of the beat at which the configuration
    // is due, so an idle client is not woken every minute.
    static void startConfigRefreshTimer();
    [[nodiscard]] static bool refreshTimerActive();

    // Back to a fresh process (values, replies, derived settings, timer), for tests.
    static void resetForTesting();
};

// The text form of a configuration value as readers see it: backslash-"n" becomes a line
// break and "&nbsp;" a blank.
[[nodiscard]] QString configValueText(const Json& value);

// Wires the request routine to the configuration: its reads of configuration values and
// the reload it starts when a reply announces a newer configuration.
void connectRemoteConfig(ApiClient& client);

} // namespace velmor::app
