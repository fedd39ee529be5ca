#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "velmor/engine/plugins/secure_store.h"

namespace velmor::platform {

// The secure store on Linux. Values go to the desktop's Secret Service through qtkeychain
// when one answers; otherwise to one JSON file per store (mode 0600, folder 0700) in the
// app's data folder. The choice is made once, on first use, by a probe read, and kept for
// the process.
class LinuxSecureStorePlugin final : public engine::plugins::SecureStorePlugin {
public:
    enum class Backend {
        Keychain,
        File,
    };

    struct Config {
        // Folder of the file stores.
        QString fileFolder;
        // A forced back end skips the probe (tests, or a user who wants the files).
        std::optional<Backend> forced;
        std::chrono::milliseconds probeTimeout{10000};
        // Name of the store used when options name none.
        QString defaultStoreName = QStringLiteral("velmor_default");
    };

    explicit LinuxSecureStorePlugin(Config config);
    ~LinuxSecureStorePlugin() override;
    LinuxSecureStorePlugin(const LinuxSecureStorePlugin&) = delete;
    LinuxSecureStorePlugin& operator=(const LinuxSecureStorePlugin&) = delete;

    [[nodiscard]] std::shared_ptr<engine::plugins::SecureStorage>
    open(const engine::plugins::SecureStoreOptions& options) override;
    QCoro::Task<QString> backendName() override;

    // Decides the back end (once) and gives it.
    QCoro::Task<Backend> backend();

    [[nodiscard]] static QString nameOf(Backend backend);

private:
    class Decision;
    class RoutedStorage;

    Config m_config;
    std::shared_ptr<Decision> m_decision;
};

// The file back end on its own: one JSON object of key to value text, replaced atomically
// on every change.
class FileSecureStorage final : public engine::plugins::SecureStorage {
public:
    FileSecureStorage(QString storeName, QString filePath);

    [[nodiscard]] QString storeName() const override { return m_storeName; }
    [[nodiscard]] const QString& filePath() const { return m_filePath; }

    QCoro::Task<engine::plugins::SecureReadResult> read(QString key) override;
    QCoro::Task<engine::plugins::SecureStoreResult> write(QString key, QString value) override;
    QCoro::Task<engine::plugins::SecureStoreResult> remove(QString key) override;

private:
    QString m_storeName;
    QString m_filePath;
};

// The Secret Service back end: the store name is the qtkeychain service, the key its key.
class KeychainSecureStorage final : public engine::plugins::SecureStorage {
public:
    explicit KeychainSecureStorage(QString storeName);

    [[nodiscard]] QString storeName() const override { return m_storeName; }

    QCoro::Task<engine::plugins::SecureReadResult> read(QString key) override;
    QCoro::Task<engine::plugins::SecureStoreResult> write(QString key, QString value) override;
    QCoro::Task<engine::plugins::SecureStoreResult> remove(QString key) override;

private:
    QString m_storeName;
};

// Keeps only [A-Za-z0-9._-] of a store name and never starts with "."; used for the file
// name of a store.
[[nodiscard]] QString safeStoreFileName(const QString& storeName);

} // namespace velmor::platform
