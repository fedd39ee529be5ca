/*
 * Encrypts texts on the way into a platform store and decrypts them on the way out. The public
 * calls hand copies of the storage and the key to static coroutines, which do the work without
 * touching the object again. Writes and reads share one retry rule: a path-access failure is tried
 * again while attempts remain, and other errors end the call at once. The JSON read is built on
 * the text read, so it inherits that rule.
 */
#include "app/foundation/storage/secure_store.h"

#include "app/foundation/storage/storage_failures.h"

#include "app/foundation/text/bounded_json.h"

#include <algorithm>

namespace velmor::app {

using engine::plugins::SecureStoreError;

QString safeStoreAppId(const QString& appId)
{
    QString safe;
    safe.reserve(appId.size());
    for (const QChar c : appId) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.' ||
            u == u'_' || u == u'-')
            safe.append(c);
    }
    // Dots are stripped after the filter, since dropping a character can bring a dot to the front:
    // "/.x" becomes ".x" and then "x".
    while (safe.startsWith(QLatin1Char('.')))
        safe.remove(0, 1);
    return safe.isEmpty() ? QStringLiteral("brello") : safe;
}

engine::plugins::SecureStoreOptions secureStoreOptions(const QString& appId)
{
    engine::plugins::SecureStoreOptions options;
    options.storeName = safeStoreAppId(appId) + QStringLiteral("_app_config_service");
    options.thisDeviceOnly = true;
    return options;
}

SecureStore::SecureStore(std::shared_ptr<engine::plugins::SecureStorage> storage, AppCipher cipher)
    : m_storage(std::move(storage)), m_cipher(std::move(cipher))
{
}

std::shared_ptr<SecureStore> SecureStore::open(engine::plugins::SecureStorePlugin* plugin,
                                               const engine::plugins::SecureStoreOptions& options, AppCipher cipher)
{
    // The object is made even without a plugin, so callers get a store that fails its calls rather
    // than a null pointer.
    return std::make_shared<SecureStore>(plugin ? plugin->open(options) : nullptr, std::move(cipher));
}

QString SecureStore::storeName() const
{
    return m_storage ? m_storage->storeName() : QString();
}

// The coroutines hold their own copies of the storage and the key, so a store that is
// replaced (a new app identity) while a write is under way does not pull it from under it.
QCoro::Task<bool> SecureStore::write(QString key, std::optional<QString> value, int attempts)
{
    return writeWith(m_storage, m_cipher, std::move(key), std::move(value), attempts);
}

QCoro::Task<std::optional<QString>> SecureStore::read(QString key, int attempts)
{
    return readWith(m_storage, m_cipher, std::move(key), attempts);
}

QCoro::Task<std::optional<Json>> SecureStore::readJson(QString key)
{
    return readJsonWith(m_storage, m_cipher, std::move(key));
}

QCoro::Task<bool> SecureStore::writeWith(std::shared_ptr<engine::plugins::SecureStorage> storage, AppCipher cipher,
                                         QString key, std::optional<QString> value, int attempts)
{
    if (!storage)
        co_return false;
    QString stored;
    if (value) {
        // Encrypted once, before the loop, so retries send the same text. An empty result counts
        // as a failed encryption and ends the write before the platform store is touched.
        stored = cipher.encryptText(*value);
        if (stored.isEmpty())
            co_return false;
    }
    // `attempts` counts retries, not calls: 2 allows three calls, with `left` at 2, 1 and 0. A
    // negative count is raised to 0, so the first call is still made.
    for (int left = std::max(attempts, 0);; --left) {
        engine::plugins::SecureStoreResult result;
        if (value)
            result = co_await storage->write(key, stored);
        else
            result = co_await storage->remove(key);
        if (result.ok())
            co_return true;
        // The failure is noted only when the write gives up, so a retry that succeeds leaves no
        // trace of the earlier errors.
        if (result.error != SecureStoreError::PathAccess || left <= 0) {
            noteStorageWriteFailed();
            co_return false;
        }
    }
}

QCoro::Task<std::optional<QString>> SecureStore::readWith(std::shared_ptr<engine::plugins::SecureStorage> storage,
                                                          AppCipher cipher, QString key, int attempts)
{
    if (!storage)
        co_return std::nullopt;
    for (int left = std::max(attempts, 0);; --left) {
        const engine::plugins::SecureReadResult result = co_await storage->read(key);
        if (result.ok()) {
            // A successful read without a value means the key is absent, so there is nothing to
            // decrypt.
            if (!result.value)
                co_return std::nullopt;
            co_return cipher.decryptText(*result.value);
        }
        if (result.error != SecureStoreError::PathAccess || left <= 0)
            co_return std::nullopt;
    }
}

QCoro::Task<std::optional<Json>> SecureStore::readJsonWith(std::shared_ptr<engine::plugins::SecureStorage> storage,
                                                           AppCipher cipher, QString key)
{
    const std::optional<QString> text = co_await readWith(std::move(storage), std::move(cipher), std::move(key),
                                                          kDefaultAttempts);
    if (!text || text->isEmpty())
        co_return std::nullopt;
    // Kept in a named variable because the view given to the parser points into these bytes.
    const QByteArray bytes = text->toUtf8();
    std::optional<Json> value =
        parseJsonOrNone(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!value || value->is_null())
        co_return std::nullopt;
    co_return std::move(*value);
}

} // namespace velmor::app
