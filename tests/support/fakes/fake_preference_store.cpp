/*
 * Keeps the preferences in an in-memory map that successful writes and removals change directly,
 * and that reload() replaces when a test has prepared other contents.
 */
#include "tests/support/fakes/fake_preference_store.h"

namespace velmor::app::fakes {

std::optional<FakePreferenceStore::Value> FakePreferenceStore::value(const QString& key) const
{
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

bool FakePreferenceStore::containsKey(const QString& key) const
{
    return m_values.count(key) != 0;
}

QStringList FakePreferenceStore::keys() const
{
    QStringList result;
    for (const auto& entry : m_values)
        result.push_back(entry.first);
    return result;
}

QCoro::Task<bool> FakePreferenceStore::setValue(QString key, Value value)
{
    // Counted before the failure check, so writes() includes refused calls.
    ++m_writes;
    if (m_failWrites)
        co_return false;
    m_values[key] = std::move(value);
    co_return true;
}

QCoro::Task<bool> FakePreferenceStore::remove(QString key)
{
    ++m_writes;
    if (m_failWrites)
        co_return false;
    // Removing an absent key also answers true.
    m_values.erase(key);
    co_return true;
}

QCoro::Task<bool> FakePreferenceStore::reload()
{
    ++m_reloads;
    // Copied, not moved: each later reload brings the same contents back and drops writes made
    // since.
    if (m_onDisk)
        m_values = *m_onDisk;
    co_return true;
}

} // namespace velmor::app::fakes
