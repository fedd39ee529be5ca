/*
 * Start-up chores that run as coroutines, each working on what it is handed or on the environment
 * it looks up. The entry points catch their own exceptions and write them to the debug log, so a
 * caller can await them in sequence without one failure stopping the next. The transaction purge
 * is layered: one step reads the store, the next decides whether to write or delete, and a pure
 * filter picks the entries to keep.
 */
#include "app/startup/housekeeping.h"

#include "app/foundation/async/async_error.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/services/service_environment.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/foundation/time/clock.h"
#include "app/startup/startup_seams.h"

#include "velmor/engine/plugin_registry.h"
#include "velmor/engine/plugins/directories.h"

#include <QDir>

#include <filesystem>
#include <system_error>

namespace velmor::app {

bool isKeptPreferenceKey(const QString& key)
{
    for (const char* kept : kKeptPreferenceKeys) {
        if (key == QLatin1String(kept))
            return true;
    }
    return false;
}

QCoro::Task<void> checkNotificationPermission(NavigationContext context)
{
    try {
        auto asking = startupSeams().notificationsEnabled();
        const std::optional<bool> enabled = co_await std::move(asking);
        // No answer is treated like "enabled": no dialog. The context is checked after the wait
        // because its screen may have gone in the meantime.
        if (!enabled || *enabled || !context.mounted())
            co_return;
        auto showing = startupSeams().showNotificationPermissionDialog(context);
        co_await std::move(showing);
    } catch (...) {
        logDebug(QStringLiteral("Notification permission check failed: ") + describeException(std::current_exception()));
    }
}

QCoro::Task<void> deleteFileWithRetries(QString path, int retries)
{
    namespace fs = std::filesystem;
    const fs::path file(path.toStdString());
    std::error_code error;
    // The error-code overloads report failures without throwing. A missing file ends the job, but
    // a failed existence check goes on to the permission test below.
    if (!fs::exists(file, error) && !error)
        co_return;
    if (!error && fs::remove(file, error))
        co_return;
    // Only permission errors are worth another try; other errors end the job quietly. With 5
    // retries there are at most six attempts and five one-second waits.
    const bool accessDenied =
        error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
    if (!accessDenied || retries <= 0)
        co_return;
    co_await delay(std::chrono::seconds(1));
    co_await deleteFileWithRetries(std::move(path), retries - 1);
}

// Each link in the chain may be absent: no plugin registry, no directories plugin, or no folder
// from it all give none.
std::optional<QString> platformDocumentsFolder()
{
    auto* plugins = serviceEnvironment().plugins;
    auto* directories = plugins ? plugins->plugin<engine::plugins::Directories>() : nullptr;
    return directories ? directories->documents() : std::nullopt;
}

QCoro::Task<void> deleteLegacyAppIdFile(QString appId, std::optional<QString> supportFolder,
                                        std::function<std::optional<QString>()> documentsFolder)
{
    try {
        std::optional<QString> folder = std::move(supportFolder);
        // The documents folder is looked up only when the support folder is unknown.
        if (!folder && documentsFolder)
            folder = documentsFolder();
        // An empty app id would make the file name just ".json", so nothing is deleted then.
        if (!folder || appId.isEmpty())
            co_return;
        co_await deleteFileWithRetries(QDir(*folder).filePath(appId + QStringLiteral(".json")));
    } catch (...) {
        logDebug(QStringLiteral("Legacy app file removal failed: ") + describeException(std::current_exception()));
    }
}

// Builds a new object and leaves `stored` unchanged. Anything that is not an object gives an empty
// result, and entries that are not objects or lack an integer "transactionDate" are dropped, since
// their age cannot be told.
Json freshPendingTransactions(const Json& stored, qint64 nowMs)
{
    Json fresh = Json::object();
    if (!stored.is_object())
        return fresh;
    const qint64 lifetimeMs = std::chrono::duration_cast<std::chrono::milliseconds>(kPendingTransactionLifetime).count();
    for (const auto& [id, transaction] : stored.items()) {
        if (!transaction.is_object())
            continue;
        const auto date = transaction.find("transactionDate");
        if (date == transaction.end() || !date->is_number_integer())
            continue;
        // The lifetime is 259,200,000 ms. An entry exactly that old is still kept; one millisecond
        // more drops it. A date in the future is kept as well.
        if (date->get<qint64>() + lifetimeMs < nowMs)
            continue;
        fresh[id] = transaction;
    }
    return fresh;
}

QCoro::Task<void> purgePendingTransactions(std::optional<Json> stored, std::shared_ptr<SecureStore> store, qint64 nowMs)
{
    try {
        // None leaves the store alone, unlike a stored value with nothing fresh in it, which goes
        // on to the write below with no value and so deletes the key.
        if (!stored || !store)
            co_return;
        const Json fresh = freshPendingTransactions(*stored, nowMs);
        std::optional<QString> value;
        if (!fresh.empty())
            value = QString::fromStdString(fresh.dump());
        co_await store->write(QString::fromLatin1(kPendingTransactionsKey), value);
    } catch (...) {
        logDebug(QStringLiteral("Pending transaction purge failed: ") + describeException(std::current_exception()));
    }
}

QCoro::Task<void> purgeStoredPendingTransactions(std::shared_ptr<SecureStore> store)
{
    try {
        if (!store)
            co_return;
        // The read has its own handler here; if it throws, the purge is never reached and the
        // stored value stays as it is.
        auto reading = store->readJson(QString::fromLatin1(kPendingTransactionsKey));
        std::optional<Json> stored = co_await std::move(reading);
        co_await purgePendingTransactions(std::move(stored), store, clock().nowMs());
    } catch (...) {
        logDebug(QStringLiteral("Pending transactions unreadable: ") + describeException(std::current_exception()));
    }
}

QCoro::Task<void> cleanUpPreferences(std::shared_ptr<Preferences> preferences)
{
    try {
        if (!preferences)
            co_return;
        // The loop walks a local set of the keys, so removing preferences does not disturb the
        // iteration. An exception ends the loop, and keys not yet reached stay until another run.
        const QSet<QString> keys = preferences->getKeys();
        for (const QString& key : keys) {
            if (!isKeptPreferenceKey(key))
                co_await preferences->remove(key);
        }
    } catch (...) {
        logDebug(QStringLiteral("Preference clean-up failed: ") + describeException(std::current_exception()));
    }
}

QCoro::Task<bool> loadPlatformFlag()
{
    co_return false;
}

} // namespace velmor::app
