#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QString>

namespace velmor::engine::plugins {

// How an operation of the secure store ended. Only a path-access failure (permission
// denied on the store's files) is worth retrying; anything else, a locked or missing
// keychain included, is final.
enum class SecureStoreError {
    None,
    PathAccess,
    Platform,
};

struct SecureStoreResult {
    SecureStoreError error = SecureStoreError::None;
    QString message;

    [[nodiscard]] bool ok() const { return error == SecureStoreError::None; }
};

struct SecureReadResult {
    SecureStoreError error = SecureStoreError::None;
    QString message;
    // Nothing stored under the key when empty (and no error).
    std::optional<QString> value;

    [[nodiscard]] bool ok() const { return error == SecureStoreError::None; }
};

// Options a store is opened with. An empty name opens the platform's default store.
struct SecureStoreOptions {
    QString storeName;
    // Kept on this machine only, never synchronised elsewhere.
    bool thisDeviceOnly = true;
};

// One named set of secret values.
class SecureStorage {
public:
    virtual ~SecureStorage() = default;

    [[nodiscard]] virtual QString storeName() const = 0;
    virtual QCoro::Task<SecureReadResult> read(QString key) = 0;
    // Replaces the value under the key in one step: either the new value is stored, or the
    // old one is still there.
    virtual QCoro::Task<SecureStoreResult> write(QString key, QString value) = 0;
    // Deleting an absent key succeeds.
    virtual QCoro::Task<SecureStoreResult> remove(QString key) = 0;
};

class SecureStorePlugin {
public:
    static constexpr const char* kInterfaceId = "velmor.plugins.SecureStorePlugin";

    virtual ~SecureStorePlugin() = default;

    [[nodiscard]] virtual std::shared_ptr<SecureStorage> open(const SecureStoreOptions& options) = 0;
    // Which back end holds the values ("keychain", "file"); decided once per process, on the
    // first call of this or of any store operation.
    virtual QCoro::Task<QString> backendName() = 0;
};

} // namespace velmor::engine::plugins
