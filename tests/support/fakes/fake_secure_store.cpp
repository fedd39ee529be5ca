/*
 * A storage object holds just a name and a reference to its plugin, which owns the texts, failure
 * scripts, call counts and delay. Storages opened under one name therefore share their texts, and
 * the plugin must outlive them. Each operation waits if a delay is set, asks take() for its
 * outcome, and touches the texts if that is None.
 */
#include "tests/support/fakes/fake_secure_store.h"

#include "app/foundation/time/clock.h"

namespace velmor::app::fakes {

using engine::plugins::SecureReadResult;
using engine::plugins::SecureStoreError;
using engine::plugins::SecureStoreResult;

FakeSecureStorage::FakeSecureStorage(FakeSecureStorePlugin& owner, QString storeName)
    : m_owner(owner), m_storeName(std::move(storeName))
{
}

QCoro::Task<SecureReadResult> FakeSecureStorage::read(QString key)
{
    // The initial delay of -1 ms skips the wait; a delay of 0 still goes through clock().delay().
    if (m_owner.m_delay.count() >= 0)
        co_await clock().delay(m_owner.m_delay);
    SecureReadResult result;
    // Taken after the wait, so a failure scripted meanwhile still hits this call, and calls()
    // counts it once the delay is over.
    result.error = m_owner.take(Operation::Read);
    if (result.error != SecureStoreError::None) {
        result.message = QStringLiteral("scripted read failure");
        co_return result;
    }
    auto& values = m_owner.values(m_storeName);
    const auto it = values.find(key);
    // An absent key is no error: result.value just keeps its default.
    if (it != values.end())
        result.value = it->second;
    co_return result;
}

QCoro::Task<SecureStoreResult> FakeSecureStorage::write(QString key, QString value)
{
    if (m_owner.m_delay.count() >= 0)
        co_await clock().delay(m_owner.m_delay);
    SecureStoreResult result;
    result.error = m_owner.take(Operation::Write);
    if (result.error != SecureStoreError::None) {
        result.message = QStringLiteral("scripted write failure");
        co_return result;
    }
    m_owner.values(m_storeName)[key] = value;
    co_return result;
}

QCoro::Task<SecureStoreResult> FakeSecureStorage::remove(QString key)
{
    if (m_owner.m_delay.count() >= 0)
        co_await clock().delay(m_owner.m_delay);
    SecureStoreResult result;
    result.error = m_owner.take(Operation::Remove);
    if (result.error != SecureStoreError::None) {
        result.message = QStringLiteral("scripted remove failure");
        co_return result;
    }
    m_owner.values(m_storeName).erase(key);
    co_return result;
}

std::shared_ptr<engine::plugins::SecureStorage>
FakeSecureStorePlugin::open(const engine::plugins::SecureStoreOptions& options)
{
    m_opened.push_back(options.storeName);
    return std::make_shared<FakeSecureStorage>(*this, options.storeName);
}

QCoro::Task<QString> FakeSecureStorePlugin::backendName()
{
    co_return QStringLiteral("memory");
}

void FakeSecureStorePlugin::failNext(Operation operation, SecureStoreError error, int count)
{
    // Adds to failures already queued; a count of 0 or less adds nothing.
    for (int i = 0; i < count; ++i)
        m_scripts[operation].next.push_back(error);
}

void FakeSecureStorePlugin::failAlways(Operation operation, SecureStoreError error)
{
    m_scripts[operation].always = error;
}

int FakeSecureStorePlugin::calls(Operation operation) const
{
    // Uses find() because operator[] would insert an entry and cannot be used in a const method.
    const auto it = m_scripts.find(operation);
    return it == m_scripts.end() ? 0 : it->second.calls;
}

// Queued errors are used up before the standing one applies. After failNext(Read, e, 2) with no
// standing error, two reads fail with e and the third succeeds.
SecureStoreError FakeSecureStorePlugin::take(Operation operation)
{
    Script& script = m_scripts[operation];
    ++script.calls;
    if (!script.next.empty()) {
        const SecureStoreError error = script.next.front();
        script.next.pop_front();
        return error;
    }
    return script.always;
}

} // namespace velmor::app::fakes
