#pragma once
// Values encrypted by the app, then kept in the platform's secure store. Every value is a
// text; JSON where the caller says so.
#include "app/foundation/storage/app_encryption.h"
#include "app/foundation/text/json.h"
#include "velmor/engine/plugins/secure_store.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace velmor::app {

// The id's form as a file or store name: only [A-Za-z0-9._-] is kept and leading dots are
// dropped, so no app id can name a path; an id with nothing left gives the default "brello".
[[nodiscard]] QString safeStoreAppId(const QString& appId);

// The options a platform store is opened with: the store name is the app id's safe form
// followed by "_app_config_service", kept on this device only.
[[nodiscard]] engine::plugins::SecureStoreOptions secureStoreOptions(const QString& appId);

class SecureStore {
public:
    // Path-access failures are tried again this many more times.
    static constexpr int kDefaultAttempts = 5;

    // A store without platform storage fails every write and reads nothing.
    SecureStore(std::shared_ptr<engine::plugins::SecureStorage> storage, AppCipher cipher);

    // Opens the platform store with `options` over the plugin (none: no storage).
    [[nodiscard]] static std::shared_ptr<SecureStore> open(engine::plugins::SecureStorePlugin* plugin,
                                                           const engine::plugins::SecureStoreOptions& options,
                                                           AppCipher cipher);

    [[nodiscard]] QString storeName() const;
    [[nodiscard]] const std::shared_ptr<engine::plugins::SecureStorage>& storage() const { return m_storage; }

    // True once the value (none: the key's removal) is stored. The new value replaces the
    // old one in one step, so a failed write leaves the old value in place; a value that
    // cannot be encrypted fails the write and changes nothing.
    QCoro::Task<bool> write(QString key, std::optional<QString> value, int attempts = kDefaultAttempts);
    // The decrypted value; none when nothing is stored or the store failed; the empty text
    // when the stored text does not decrypt.
    QCoro::Task<std::optional<QString>> read(QString key, int attempts = kDefaultAttempts);
    // The stored text decoded as JSON; none on any failure (including a text that did not
    // decrypt or is no JSON, and JSON null).
    QCoro::Task<std::optional<Json>> readJson(QString key);

private:
    static QCoro::Task<bool> writeWith(std::shared_ptr<engine::plugins::SecureStorage> storage, AppCipher cipher,
                                       QString key, std::optional<QString> value, int attempts);
    static QCoro::Task<std::optional<QString>> readWith(std::shared_ptr<engine::plugins::SecureStorage> storage,
                                                        AppCipher cipher, QString key, int attempts);
    static QCoro::Task<std::optional<Json>> readJsonWith(std::shared_ptr<engine::plugins::SecureStorage> storage,
                                                         AppCipher cipher, QString key);

    std::shared_ptr<engine::plugins::SecureStorage> m_storage;
    AppCipher m_cipher;
};

} // namespace velmor::app
