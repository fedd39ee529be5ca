#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "platform/json_file.h"
#include "velmor/engine/plugins/secure_store.h"

#include <nlohmann/json.hpp>

namespace velmor::platform {

// The secure store on Linux. Values go to the desktop's Secret Service through qtkeychain
// when it is usable; otherwise to one JSON file per store (mode 0600, folder 0700) in the
// app's data folder. The Secret Service is usable when it answers in time, has a default
// collection and that collection is unlocked; the check asks it directly over D-Bus, so
// it never opens the desktop's create-keyring or unlock prompt. The choice is made once,
// on first use, within `probeTimeout`.
//
// When the Secret Service is not usable, or fails or does not answer an operation later,
// the file store serves the rest of the run (logged once) and the failed operation is done
// there, so no write is lost. An entry of the file store always wins over the Secret
// Service (a removal made on the file store is kept there as a removal mark, whatever the
// Secret Service said, and made on it in a later run that finds it working); a key the
// file store does not hold is looked up in the Secret Service as long as it answers.
class LinuxSecureStorePlugin final : public engine::plugins::SecureStorePlugin {
public:
    enum class Backend {
        Keychain,
        File,
    };

    using KeychainFactory = std::function<std::shared_ptr<engine::plugins::SecureStorage>(const QString& storeName)>;

    struct Config {
        // Folder of the file stores.
        QString fileFolder;
        // A forced back end skips the probe (tests, or a user who wants the files).
        std::optional<Backend> forced;
        // The longest wait for the Secret Service's answers to the probe, and to each
        // operation afterwards.
        std::chrono::milliseconds probeTimeout{2000};
        std::chrono::milliseconds operationTimeout{2000};
        // Name of the store used when options name none.
        QString defaultStoreName = QStringLiteral("velmor_default");
        // Makes the Secret Service store of a name; qtkeychain's when empty.
        KeychainFactory keychain;
    };

    explicit LinuxSecureStorePlugin(Config config);
    ~LinuxSecureStorePlugin() override;
    LinuxSecureStorePlugin(const LinuxSecureStorePlugin&) = delete;
    LinuxSecureStorePlugin& operator=(const LinuxSecureStorePlugin&) = delete;

    [[nodiscard]] std::shared_ptr<engine::plugins::SecureStorage>
    open(const engine::plugins::SecureStoreOptions& options) override;
    QCoro::Task<QString> backendName() override;

    // Decides the back end (once) and gives it; File once the run has fallen back.
    QCoro::Task<Backend> backend();

    [[nodiscard]] static QString nameOf(Backend backend);

private:
    class Decision;
    class RoutedStorage;

    Config m_config;
    std::shared_ptr<Decision> m_decision;
};

// What the Secret Service said to the probe.
enum class SecretServiceState {
    // Answers, has a default collection and it is unlocked.
    Usable,
    // Answers, but has no default collection: storing would ask the user to create one.
    NoDefaultCollection,
    // Answers, but the default collection is locked: using it would ask for the password.
    Locked,
    // Answered with an error.
    Refused,
    // No answer within the time-out.
    NoAnswer,
    // No session bus, or no Secret Service on it.
    Absent,
};

struct SecretServiceProbe {
    SecretServiceState state = SecretServiceState::Absent;
    QString detail;
};

// Asks the Secret Service on the session bus for its default collection and whether that
// is locked; never waits longer than `timeout` in all.
QCoro::Task<SecretServiceProbe> probeSecretService(std::chrono::milliseconds timeout);

// The file back end on its own: one JSON object of key to value text, replaced atomically
// on every change. Values are sealed under the store's own key, kept beside it ("<name>.key",
// 0600): a file copied to another profile reads nothing there. A value an older run left
// unsealed is read as it is and sealed in the file at the next use.
class FileSecureStorage final : public engine::plugins::SecureStorage {
public:
    FileSecureStorage(QString storeName, QString filePath);

    [[nodiscard]] QString storeName() const override { return m_storeName; }
    [[nodiscard]] const QString& filePath() const { return m_filePath; }
    [[nodiscard]] const QString& keyPath() const { return m_keyPath; }

    QCoro::Task<engine::plugins::SecureReadResult> read(QString key) override;
    QCoro::Task<engine::plugins::SecureStoreResult> write(QString key, QString value) override;
    QCoro::Task<engine::plugins::SecureStoreResult> remove(QString key) override;

    // An entry as the file holds it: a value, a removal mark, or nothing.
    struct Entry {
        enum class Kind { None, Value, Removed };
        Kind kind = Kind::None;
        QString value;
        engine::plugins::SecureStoreError error = engine::plugins::SecureStoreError::None;
        QString message;
    };
    [[nodiscard]] Entry entry(const QString& key);
    // Keeps a removal mark under the key, so that an older value elsewhere stays hidden.
    QCoro::Task<engine::plugins::SecureStoreResult> markRemoved(QString key);

private:
    engine::plugins::SecureStoreResult put(const QString& key, const nlohmann::ordered_json& value);
    // The file as it is kept, values sealed; an unsealed value is sealed first and the file
    // written back (when the key can be had; else it is left as it is).
    JsonFileRead readSealed();

    QString m_storeName;
    QString m_filePath;
    QString m_keyPath;
    // The file as last parsed: each value read reads the whole file, parsed once while it
    // stays the same.
    JsonParseCache m_parsed;
};

// The Secret Service back end: the store name is the qtkeychain service, the key its key.
class KeychainSecureStorage final : public engine::plugins::SecureStorage {
public:
    explicit KeychainSecureStorage(QString storeName, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

    [[nodiscard]] QString storeName() const override { return m_storeName; }

    QCoro::Task<engine::plugins::SecureReadResult> read(QString key) override;
    QCoro::Task<engine::plugins::SecureStoreResult> write(QString key, QString value) override;
    QCoro::Task<engine::plugins::SecureStoreResult> remove(QString key) override;

private:
    QString m_storeName;
    std::chrono::milliseconds m_timeout;
};

// The message of a Secret Service operation that got no answer in time.
inline constexpr const char* kKeychainNoAnswer = "the keychain did not answer";

// Keeps only [A-Za-z0-9._-] of a store name and never starts with "."; used for the file
// name of a store.
[[nodiscard]] QString safeStoreFileName(const QString& storeName);

} // namespace velmor::platform
