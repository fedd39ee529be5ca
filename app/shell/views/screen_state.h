#pragma once
// The base of every screen state: the C++ object a view binds to, made when the view
// enters the view tree and disposed when it leaves.
//
// A state creates its controllers and timers when it is made and hands them to the base,
// which releases them on dispose in the reverse order: first the state's own onDispose(),
// then the listeners it added, its route subscriptions, its timers and last the objects it
// owns. Work that may finish after the screen is gone tests the alive flag first:
//
//     QCoro::Task<void> StorePageState::reload(AliveFlag alive, StorePageState* self)
//     {
//         auto plans = fetchPlans();
//         auto loaded = co_await std::move(plans);
//         if (!alive)
//             co_return;          // the page was left while we waited
//         self->setPlans(std::move(loaded));
//     }
//
// A derived state that releases things of its own in onDispose() calls dispose() from its
// destructor (the base's destructor can no longer reach the derived part).
#include "app/foundation/time/clock.h"
#include "app/shell/router/navigator.h"

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace velmor::app {

// Whether a screen state is still mounted; outlives the state, so it can be tested after
// any await.
class AliveFlag {
public:
    AliveFlag() = default;
    explicit AliveFlag(std::shared_ptr<const bool> flag)
        : m_flag(std::move(flag))
    {
    }
    [[nodiscard]] bool alive() const { return m_flag && *m_flag; }
    explicit operator bool() const { return alive(); }

private:
    std::shared_ptr<const bool> m_flag;
};

class ScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool mounted READ mounted NOTIFY mountedChanged)

public:
    explicit ScreenState(QObject* parent = nullptr);
    ~ScreenState() override;
    Q_DISABLE_COPY_MOVE(ScreenState)

    [[nodiscard]] bool mounted() const { return *m_alive; }
    [[nodiscard]] AliveFlag aliveFlag() const { return AliveFlag(m_alive); }

    // Releases everything the state holds; afterwards the state is never used again.
    // Safe to call more than once; the destructor calls it.
    Q_INVOKABLE void dispose();

    // Runs `callback` after the current frame, when the state is still mounted then.
    void addPostFrameCallback(std::function<void()> callback);

    // Resources released on dispose.
    void addListener(QMetaObject::Connection connection);
    TimerHandle& addTimer(TimerHandle timer);
    void subscribeRoute(const std::shared_ptr<RouteObserver>& observer, RouteAware* aware,
                        const NavigationContext& context);
    template<class T>
    T* own(std::unique_ptr<T> object)
    {
        T* raw = object.get();
        m_owned.push_back(std::unique_ptr<QObject>(std::move(object)));
        return raw;
    }

    // The hook of account-only pages: when nobody is signed in now, asks after the first frame
    // for an account (the account-required dialog), replacing the page on sign-up or
    // sign-in when `replaceCurrent`.
    void requireAccountAfterFirstFrame(NavigationContext context, bool replaceCurrent = true);

    // How many resources are held now, for tests.
    [[nodiscard]] std::size_t heldResources() const;

signals:
    void mountedChanged();

protected:
    // The derived state releases what it created itself; runs first on dispose.
    virtual void onDispose() {}

private:
    struct RouteSubscription {
        std::weak_ptr<RouteObserver> observer;
        RouteAware* aware;
    };

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::vector<QMetaObject::Connection> m_listeners;
    std::vector<RouteSubscription> m_routeSubscriptions;
    std::vector<TimerHandle> m_timers;
    std::vector<std::unique_ptr<QObject>> m_owned;
};

} // namespace velmor::app
