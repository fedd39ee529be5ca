/*
 * Registers services by type, runs their factories once their dependencies are ready, and lets
 * callers wait for readiness. Each registration is an entry whose completer ends in success or in
 * an error. makeEntry() records it, drive() waits for the dependencies and runs the factory, and
 * markCreated() or signalReady() completes it, whichever comes last.
 */
#include "app/foundation/services/service_locator.h"

#include "app/foundation/async/with_timeout.h"

#include <algorithm>

namespace velmor::app {

namespace {

// Waits in registration order, so the first failure in that order is the one rethrown. The vector
// is taken by value so that the coroutine owns it while suspended.
QCoro::Task<void> awaitAll(std::vector<Completer<void>> completers)
{
    for (const auto& completer : completers)
        co_await completer;
}

QCoro::Task<void> awaitOne(Completer<void> completer)
{
    co_await completer;
}

} // namespace

std::shared_ptr<ServiceLocator::Entry> ServiceLocator::makeEntry(TypeKey key, std::vector<TypeKey> dependsOn,
                                                                 bool signalsReady)
{
    if (m_entries.count(key) != 0 && !m_allowReassignment)
        throw std::logic_error(std::string("service registered twice: ") + key.name());
    auto entry = std::make_shared<Entry>(key);
    entry->signalsReady = signalsReady;
    // Dependencies are held as entries, not keys, so replacing a registration later does not
    // change what this one waits for.
    for (TypeKey dependency : dependsOn) {
        const auto it = m_entries.find(dependency);
        if (it == m_entries.end())
            throw std::logic_error(std::string("service depends on one not registered: ") + dependency.name());
        entry->dependencies.push_back(it->second);
    }
    m_entries[key] = entry;
    // A replaced type moves to the end, leaving one place per type for allReady().
    m_order.erase(std::remove_if(m_order.begin(), m_order.end(), [key](const auto& e) { return e->key == key; }),
                  m_order.end());
    m_order.push_back(entry);
    return entry;
}

void ServiceLocator::start(const std::shared_ptr<Entry>& entry, ErasedFactory factory)
{
    // Detached: it holds the entry, which outlives a replacement of the registration.
    drive(entry, std::move(factory));
}

QCoro::Task<void> ServiceLocator::drive(std::shared_ptr<Entry> entry, ErasedFactory factory)
{
    try {
        for (const auto& dependency : entry->dependencies)
            co_await dependency->ready;
        entry->object = co_await factory();
        markCreated(*entry);
    } catch (...) {
        // A dependency's failure lands here as well, so it passes on to dependents.
        entry->ready.fail(std::current_exception());
    }
}

void ServiceLocator::markCreated(Entry& entry)
{
    entry.created = true;
    // An object that signals for itself stays unready until signalReady() is called.
    if (!entry.signalsReady || entry.signalled)
        entry.ready.complete();
}

const ServiceLocator::Entry* ServiceLocator::find(TypeKey key) const
{
    const auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : it->second.get();
}

bool ServiceLocator::isReadySync(TypeKey key) const
{
    const Entry* entry = find(key);
    // The last test keeps a created service whose wait was ended by failReady(), before it
    // signalled, from counting as ready.
    return entry && entry->created && entry->ready.isCompleted() && (!entry->signalsReady || entry->signalled);
}

bool ServiceLocator::signalReady(TypeKey key)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return false;
    Entry& entry = *it->second;
    if (entry.ready.isCompleted() || entry.signalled)
        return false;
    // Recorded even before the object exists; markCreated() then completes the entry.
    entry.signalled = true;
    if (entry.created)
        entry.ready.complete();
    return true;
}

QCoro::Task<bool> ServiceLocator::isReady(TypeKey key, std::chrono::milliseconds timeout)
{
    const auto it = m_entries.find(key);
    // Not a coroutine, so this throws at the call itself, not at the co_await.
    if (it == m_entries.end())
        throw std::logic_error(std::string("service not registered: ") + key.name());
    return withTimeout(awaitOne(it->second->ready), timeout);
}

QCoro::Task<bool> ServiceLocator::allReady(std::chrono::milliseconds timeout)
{
    std::vector<Completer<void>> completers;
    completers.reserve(m_order.size());
    for (const auto& entry : m_order)
        completers.push_back(entry->ready);
    return withTimeout(awaitAll(std::move(completers)), timeout);
}

bool ServiceLocator::failReady(TypeKey key, std::exception_ptr error)
{
    const auto it = m_entries.find(key);
    return it != m_entries.end() && it->second->ready.fail(std::move(error));
}

void ServiceLocator::resetForTesting()
{
    m_entries.clear();
    m_order.clear();
    m_allowReassignment = false;
}

ServiceLocator& serviceLocator()
{
    static ServiceLocator instance;
    return instance;
}

} // namespace velmor::app
