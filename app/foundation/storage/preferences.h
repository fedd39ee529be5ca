#pragma once
// The app's plain key-value store for local choices and small bookkeeping values.
//
// Normally a thin typed layer over the platform's preference store. Without one, the
// values live in memory and are saved as one JSON object in the secure store under
// "SharedPreferences" after every change, and read back at start.
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/text/json.h"
#include "velmor/engine/plugins/preference_store.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmor::app {

// Whether the privacy policy was accepted: written by the consent at start-up, read by
// every room that may start only after it.
inline constexpr const char* kPrivacyPolicyAgreedKey = "privacyPolicyAgreed";
// When this launch started (the start-up writes it; the notifications count from it).
inline constexpr const char* kAppLaunchTimeKey = "appLaunchTime";

class Preferences {
public:
    // The secure-store entry that holds the in-memory map.
    static constexpr const char* kSavedMapKey = "SharedPreferences";

    struct Hooks {
        // The secure store registered for the process, when it is registered and ready.
        std::function<std::shared_ptr<SecureStore>()> registeredSecureStore;
        // A secure store with the platform's default options, for a reload made before the
        // registered one exists.
        std::function<std::shared_ptr<SecureStore>()> defaultSecureStore;
        // Called at the end of every reload (the first one makes the object ready).
        std::function<void()> reloaded;
    };

    // Starts a reload without the platform store's re-read, without waiting for it.
    Preferences(std::shared_ptr<engine::plugins::PreferenceStore> platformStore, Hooks hooks);
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    [[nodiscard]] bool hasPlatformStore() const { return m_platform != nullptr; }

    // Each key is written and read with one type; a read with another type gives none.
    [[nodiscard]] std::optional<QString> getString(const QString& key) const;
    [[nodiscard]] std::optional<bool> getBool(const QString& key) const;
    [[nodiscard]] std::optional<qint64> getInt(const QString& key) const;
    [[nodiscard]] std::optional<double> getDouble(const QString& key) const;
    // A fresh copy: changing it changes nothing stored.
    [[nodiscard]] std::optional<QStringList> getStringList(const QString& key);
    [[nodiscard]] bool containsKey(const QString& key) const;
    [[nodiscard]] QSet<QString> getKeys() const;

    // Each completes when the value is stored: true on success.
    QCoro::Task<bool> setString(QString key, QString value);
    QCoro::Task<bool> setBool(QString key, bool value);
    QCoro::Task<bool> setInt(QString key, qint64 value);
    QCoro::Task<bool> setDouble(QString key, double value);
    QCoro::Task<bool> setStringList(QString key, QStringList value);
    // Removing an absent key completes normally.
    QCoro::Task<bool> remove(QString key);

    // Reads the saved map again (without a platform store), then, unless skipped, has the
    // platform store re-read its file. Failures are ignored; the hook runs at the end.
    QCoro::Task<void> reload(bool skipPlatformReload = false);
    // Ends every reload still waiting for the secure store: it returns at once, leaves the
    // values as they are and signals nothing. The read it started finishes on its own and
    // changes nothing. For a start-up that gave up waiting for the saved values.
    void abandonPendingReloads();

    // Saves the in-memory map to the registered secure store; false before one exists.
    QCoro::Task<bool> save();
    // Puts a value into the in-memory map, then saves.
    QCoro::Task<bool> putLocal(QString key, Json value);

    // The in-memory map (empty with a platform store).
    [[nodiscard]] const Json& localValues() const { return m_local; }

private:
    QCoro::Task<bool> setPlatform(QString key, engine::plugins::PreferenceStore::Value value);
    [[nodiscard]] std::optional<engine::plugins::PreferenceStore::Value> platformValue(const QString& key) const;
    [[nodiscard]] const Json* localValue(const QString& key) const;

    struct PendingRead;
    static QCoro::Task<void> readSavedMap(std::shared_ptr<SecureStore> store, std::shared_ptr<PendingRead> read);

    std::shared_ptr<engine::plugins::PreferenceStore> m_platform;
    Hooks m_hooks;
    std::vector<std::shared_ptr<PendingRead>> m_pendingReads;
    Json m_local = Json::object();
};

} // namespace velmor::app
