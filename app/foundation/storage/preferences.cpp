/*
 * Keeps typed key-value preferences in one of two places, chosen at construction. With a platform
 * store, reads and writes go straight to it. Without one, values live in the JSON object m_local,
 * reads are answered from memory, and a change is made there first and then saved by writing the
 * whole map as one text to the registered secure store. Reloading replaces that map from the
 * store; a waiting reload can be abandoned, which leaves the values in memory untouched.
 */
#include "app/foundation/storage/preferences.h"

#include "app/foundation/storage/storage_failures.h"

#include "app/foundation/async/completer.h"
#include "app/foundation/text/text_form.h"

#include <cmath>
#include <exception>

namespace velmor::app {

using Value = engine::plugins::PreferenceStore::Value;

namespace {

// The held type must match exactly, with no conversion: a stored qint64 asked for as double gives
// none, just like a missing key.
template <class T>
std::optional<T> valueAs(const std::optional<Value>& value)
{
    if (!value)
        return std::nullopt;
    if (const T* typed = std::get_if<T>(&*value))
        return *typed;
    return std::nullopt;
}

Json stringListJson(const QStringList& list)
{
    Json array = Json::array();
    for (const QString& item : list)
        array.push_back(toUtf8String(item));
    return array;
}

// Lets a setter that is not itself a coroutine return a result that is already known.
QCoro::Task<bool> completed(bool result)
{
    co_return result;
}

} // namespace

// One read of the saved map: settled when the read ends or the reload that waits for it is
// abandoned, whichever comes first.
struct Preferences::PendingRead {
    Completer<void> settled;
    std::optional<Json> value;
    bool abandoned = false;
};

// Touches only its two parameters, both held by value, so store and read state stay alive however
// long the store takes, even after the reload has gone.
QCoro::Task<void> Preferences::readSavedMap(std::shared_ptr<SecureStore> store, std::shared_ptr<PendingRead> read)
{
    try {
        auto reading = store->readJson(QString::fromLatin1(kSavedMapKey));
        std::optional<Json> value = co_await std::move(reading);
        // A value that arrives after abandonment is dropped.
        if (!read->abandoned)
            read->value = std::move(value);
    } catch (const std::exception&) {
        // A store that cannot be read leaves the values as they were.
    }
    // Also runs after a failed read, or the waiting reload would never go on. After an abandonment
    // it is the second complete() on the same Completer.
    read->settled.complete();
}

void Preferences::abandonPendingReloads()
{
    // The list is taken out first, because completing a read may resume its reload, which erases
    // from m_pendingReads; the loop then runs over a list nobody else changes.
    std::vector<std::shared_ptr<PendingRead>> pending = std::move(m_pendingReads);
    m_pendingReads.clear();
    for (const auto& read : pending) {
        // Set before complete(), so that a reload resumed by it already sees the flag and leaves
        // m_local alone.
        read->abandoned = true;
        read->settled.complete();
    }
}

// QCoro tasks start at once, so reload runs inside the constructor up to its first wait. With a
// platform store there is nothing to wait for, and the reloaded hook is called before the
// constructor returns.
Preferences::Preferences(std::shared_ptr<engine::plugins::PreferenceStore> platformStore, Hooks hooks)
    : m_platform(std::move(platformStore)), m_hooks(std::move(hooks))
{
    // The object is built once per process and lives to its end, so the detached reload
    // may use it.
    reload(/*skipPlatformReload=*/true);
}

Preferences::~Preferences() = default;

std::optional<Value> Preferences::platformValue(const QString& key) const
{
    return m_platform->value(key);
}

// The pointer leads into m_local and is good only until the map next changes. A key saved with
// JSON null is still found: containsKey says true while the typed getters give none.
const Json* Preferences::localValue(const QString& key) const
{
    const auto it = m_local.find(toUtf8String(key));
    return it == m_local.end() ? nullptr : &*it;
}

std::optional<QString> Preferences::getString(const QString& key) const
{
    if (m_platform)
        return valueAs<QString>(platformValue(key));
    const Json* value = localValue(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return toQString(value->get_ref<const std::string&>());
}

std::optional<bool> Preferences::getBool(const QString& key) const
{
    if (m_platform)
        return valueAs<bool>(platformValue(key));
    const Json* value = localValue(key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<qint64> Preferences::getInt(const QString& key) const
{
    if (m_platform)
        return valueAs<qint64>(platformValue(key));
    const Json* value = localValue(key);
    // Numbers keep their JSON kind: 3.0 is a float and gives none here, as 3 does in getDouble.
    if (!value || !value->is_number_integer())
        return std::nullopt;
    // The JSON type holds large positive integers as unsigned; 9223372036854775808, one above
    // INT64_MAX, would turn negative in the cast, so it gives none.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    return static_cast<qint64>(value->get<std::int64_t>());
}

std::optional<double> Preferences::getDouble(const QString& key) const
{
    if (m_platform)
        return valueAs<double>(platformValue(key));
    const Json* value = localValue(key);
    if (!value || !value->is_number_float())
        return std::nullopt;
    return value->get<double>();
}

std::optional<QStringList> Preferences::getStringList(const QString& key)
{
    if (m_platform)
        return valueAs<QStringList>(platformValue(key));
    const auto it = m_local.find(toUtf8String(key));
    if (it == m_local.end() || !it->is_array())
        return std::nullopt;
    // A list read back from the saved JSON may hold other values; it becomes a list of
    // texts here, in memory only, until the next write saves it.
    bool allTexts = true;
    for (const Json& item : *it)
        allTexts = allTexts && item.is_string();
    if (!allTexts) {
        Json texts = Json::array();
        // Built in a separate array because the loop still reads the old one. Once it is put in
        // place, every item is a string, which get_ref below requires.
        for (const Json& item : *it)
            texts.push_back(toUtf8String(textForm(item)));
        *it = std::move(texts);
    }
    QStringList list;
    for (const Json& item : *it)
        list.push_back(toQString(item.get_ref<const std::string&>()));
    return list;
}

bool Preferences::containsKey(const QString& key) const
{
    if (m_platform)
        return m_platform->containsKey(key);
    return localValue(key) != nullptr;
}

QSet<QString> Preferences::getKeys() const
{
    QSet<QString> keys;
    if (m_platform) {
        for (const QString& key : m_platform->keys())
            keys.insert(key);
        return keys;
    }
    for (const auto& [key, value] : m_local.items())
        keys.insert(toQString(key));
    return keys;
}

// A thrown error and a false result are treated alike: the failure is noted and the caller gets
// false.
QCoro::Task<bool> Preferences::setPlatform(QString key, Value value)
{
    bool stored = false;
    try {
        stored = co_await m_platform->setValue(std::move(key), std::move(value));
    } catch (const std::exception&) {
        stored = false;
    }
    if (!stored)
        noteStorageWriteFailed();
    co_return stored;
}

// Like the other setters, it hands key and value on by value, so they live in the started task and
// the caller's own may go away.
QCoro::Task<bool> Preferences::setString(QString key, QString value)
{
    if (m_platform)
        return setPlatform(std::move(key), Value(std::move(value)));
    return putLocal(std::move(key), Json(toUtf8String(value)));
}

QCoro::Task<bool> Preferences::setBool(QString key, bool value)
{
    if (m_platform)
        return setPlatform(std::move(key), Value(value));
    return putLocal(std::move(key), Json(value));
}

QCoro::Task<bool> Preferences::setInt(QString key, qint64 value)
{
    if (m_platform)
        return setPlatform(std::move(key), Value(value));
    return putLocal(std::move(key), Json(static_cast<std::int64_t>(value)));
}

QCoro::Task<bool> Preferences::setDouble(QString key, double value)
{
    if (m_platform)
        return setPlatform(std::move(key), Value(value));
    if (!std::isfinite(value)) {
        // JSON has no form for it; the saved map would come back with something else.
        return completed(false);
    }
    return putLocal(std::move(key), Json(value));
}

QCoro::Task<bool> Preferences::setStringList(QString key, QStringList value)
{
    if (m_platform)
        return setPlatform(std::move(key), Value(std::move(value)));
    return putLocal(std::move(key), stringListJson(value));
}

QCoro::Task<bool> Preferences::remove(QString key)
{
    if (m_platform) {
        bool removed = false;
        try {
            removed = co_await m_platform->remove(std::move(key));
        } catch (const std::exception&) {
            removed = false;
        }
        if (!removed)
            noteStorageWriteFailed();
        co_return removed;
    }
    // The key leaves memory before the save, so it stays gone for this run even if the save
    // returns false.
    m_local.erase(toUtf8String(key));
    co_return co_await save();
}

// The new value can be read before the save ends, and a failed save does not take it back.
QCoro::Task<bool> Preferences::putLocal(QString key, Json value)
{
    m_local[toUtf8String(key)] = std::move(value);
    co_return co_await save();
}

// False when no secure store is registered. The default store that reload falls back on is not
// used for writing.
QCoro::Task<bool> Preferences::save()
{
    std::shared_ptr<SecureStore> store = m_hooks.registeredSecureStore ? m_hooks.registeredSecureStore() : nullptr;
    if (!store)
        co_return false;
    std::string text;
    try {
        // The text is made before the wait, so changes made meanwhile are not part of this write
        // but of their own. dump throws on a string that is not valid UTF-8.
        text = m_local.dump();
    } catch (const Json::exception&) {
        co_return false;
    }
    co_return co_await store->write(QString::fromLatin1(kSavedMapKey), toQString(text));
}

QCoro::Task<void> Preferences::reload(bool skipPlatformReload)
{
    try {
        if (!m_platform) {
            std::shared_ptr<SecureStore> store =
                m_hooks.registeredSecureStore ? m_hooks.registeredSecureStore() : nullptr;
            if (!store && m_hooks.defaultSecureStore)
                store = m_hooks.defaultSecureStore();
            if (store) {
                auto read = std::make_shared<PendingRead>();
                // Listed before the read starts, so that abandonPendingReloads can reach it during
                // the whole wait.
                m_pendingReads.push_back(read);
                // Runs on its own, so an abandoned reload need not wait for it.
                readSavedMap(store, read);
                Completer<void> settled = read->settled;
                co_await settled;
                std::erase(m_pendingReads, read);
                // Returns from the whole reload, so an abandoned one does not call the reloaded
                // hook either; a read that merely failed still does.
                if (read->abandoned)
                    co_return;
                // Only an object may replace the map, since the other methods look values up by
                // key. It is a replacement, not a merge: keys missing from the saved map vanish
                // from memory.
                if (read->value && read->value->is_object())
                    m_local = std::move(*read->value);
            }
        } else if (!skipPlatformReload) {
            (void)co_await m_platform->reload();
        }
    } catch (const std::exception&) {
        // A store that cannot be read leaves the values as they were; callers' defaults apply.
    }
    // Caught separately, so an error in the hook does not reach whoever awaits the reload.
    try {
        if (m_hooks.reloaded)
            m_hooks.reloaded();
    } catch (const std::exception&) {
    }
}

} // namespace velmor::app
