#pragma once
// The app-wide service locator: one object per service type, reachable from everywhere.
//
// Three kinds of registration: an instance (exists and is ready at once); an asynchronous
// singleton (its factory runs at registration once the listed dependencies are ready; it is
// ready when the factory completes, or, when it signals readiness itself, when it does so);
// and a singleton with dependencies (its factory runs once the dependencies are ready and
// it is ready when the factory returns). Registering a type again replaces the earlier
// registration when re-registration is allowed.
#include "app/foundation/async/completer.h"

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <vector>

namespace velmor::app {

class ServiceLocator {
public:
    using TypeKey = std::type_index;

    template <class T>
    [[nodiscard]] static TypeKey keyOf()
    {
        return TypeKey(typeid(T));
    }

    ServiceLocator() = default;
    ServiceLocator(const ServiceLocator&) = delete;
    ServiceLocator& operator=(const ServiceLocator&) = delete;

    void setAllowReassignment(bool allow) { m_allowReassignment = allow; }
    [[nodiscard]] bool allowsReassignment() const { return m_allowReassignment; }

    template <class T>
    void registerInstance(std::shared_ptr<T> instance)
    {
        auto entry = makeEntry(keyOf<T>(), {}, false);
        entry->object = std::move(instance);
        markCreated(*entry);
    }

    // `factory` yields the object; `dependsOn` are types registered before this one.
    template <class T>
    void registerSingletonAsync(std::function<QCoro::Task<std::shared_ptr<T>>()> factory,
                                std::vector<TypeKey> dependsOn = {}, bool signalsReady = false)
    {
        auto entry = makeEntry(keyOf<T>(), std::move(dependsOn), signalsReady);
        start(entry, eraseAsync<T>(std::move(factory)));
    }

    template <class T>
    void registerSingletonWithDependencies(std::function<std::shared_ptr<T>()> factory,
                                           std::vector<TypeKey> dependsOn)
    {
        auto entry = makeEntry(keyOf<T>(), std::move(dependsOn), false);
        start(entry, eraseSync<T>(std::move(factory)));
    }

    template <class T>
    [[nodiscard]] bool isRegistered() const
    {
        return find(keyOf<T>()) != nullptr;
    }
    [[nodiscard]] bool isRegistered(TypeKey key) const { return find(key) != nullptr; }

    template <class T>
    [[nodiscard]] bool isReadySync() const
    {
        return isReadySync(keyOf<T>());
    }
    [[nodiscard]] bool isReadySync(TypeKey key) const;

    // The object once it exists (it may not be ready yet), else null.
    template <class T>
    [[nodiscard]] std::shared_ptr<T> get() const
    {
        const auto* entry = find(keyOf<T>());
        return entry ? std::static_pointer_cast<T>(entry->object) : nullptr;
    }
    // The object only when it is ready, else null.
    template <class T>
    [[nodiscard]] std::shared_ptr<T> getIfReady() const
    {
        return isReadySync<T>() ? get<T>() : nullptr;
    }

    // Waits until the type is ready: true, or false when `timeout` passed first. Throws
    // std::logic_error for a type that is not registered, and rethrows a factory's failure.
    template <class T>
    QCoro::Task<bool> isReady(std::chrono::milliseconds timeout)
    {
        return isReady(keyOf<T>(), timeout);
    }
    QCoro::Task<bool> isReady(TypeKey key, std::chrono::milliseconds timeout);

    // Waits until every registration made so far is ready (false on time-out).
    QCoro::Task<bool> allReady(std::chrono::milliseconds timeout);

    // Gives up on a registration that is not ready: every wait for it, and every
    // registration that depends on it, ends with `error` instead of waiting on. False when
    // the type is not registered or already ready.
    bool failReady(TypeKey key, std::exception_ptr error);

    // Readiness signalled by an object registered with signalsReady. A signal that comes
    // while the factory is still running takes effect when it completes. False when the type
    // is not registered or already ready.
    template <class T>
    bool signalReady()
    {
        return signalReady(keyOf<T>());
    }
    bool signalReady(TypeKey key);

    // Forgets every registration, for tests.
    void resetForTesting();

private:
    struct Entry {
        TypeKey key;
        std::vector<std::shared_ptr<Entry>> dependencies;
        bool signalsReady = false;
        bool created = false;
        bool signalled = false;
        std::shared_ptr<void> object;
        Completer<void> ready;
        explicit Entry(TypeKey k) : key(k) {}
    };
    using ErasedFactory = std::function<QCoro::Task<std::shared_ptr<void>>()>;

    template <class T>
    static ErasedFactory eraseAsync(std::function<QCoro::Task<std::shared_ptr<T>>()> factory)
    {
        return [factory = std::move(factory)]() { return runAsyncFactory<T>(factory); };
    }
    template <class T>
    static ErasedFactory eraseSync(std::function<std::shared_ptr<T>()> factory)
    {
        return [factory = std::move(factory)]() { return runSyncFactory<T>(factory); };
    }
    template <class T>
    static QCoro::Task<std::shared_ptr<void>> runAsyncFactory(std::function<QCoro::Task<std::shared_ptr<T>>()> factory)
    {
        std::shared_ptr<T> object = co_await factory();
        co_return std::static_pointer_cast<void>(std::move(object));
    }
    template <class T>
    static QCoro::Task<std::shared_ptr<void>> runSyncFactory(std::function<std::shared_ptr<T>()> factory)
    {
        co_return std::static_pointer_cast<void>(factory());
    }

    std::shared_ptr<Entry> makeEntry(TypeKey key, std::vector<TypeKey> dependsOn, bool signalsReady);
    void start(const std::shared_ptr<Entry>& entry, ErasedFactory factory);
    static QCoro::Task<void> drive(std::shared_ptr<Entry> entry, ErasedFactory factory);
    static void markCreated(Entry& entry);
    [[nodiscard]] const Entry* find(TypeKey key) const;

    bool m_allowReassignment = false;
    std::map<TypeKey, std::shared_ptr<Entry>> m_entries;
    std::vector<std::shared_ptr<Entry>> m_order;
};

// The one instance, created at its first use.
[[nodiscard]] ServiceLocator& serviceLocator();

} // namespace velmor::app
