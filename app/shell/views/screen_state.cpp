/*
 * Holds the resources of one screen and lets go of them in a fixed order when the screen is left.
 * The add and subscribe methods only collect; dispose() does the releasing, from an explicit call
 * or from the destructor. The shared alive flag links the two halves: deferred callbacks test it
 * before they run, so they do nothing once the state is disposed.
 */
#include "app/shell/views/screen_state.h"

#include "app/foundation/async/spawn.h"
#include "app/shell/router/account_guard.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/texts_notifier.h"

#include <QPointer>

namespace velmor::app {

ScreenState::ScreenState(QObject* parent)
    : QObject(parent)
{
    addListener(followTexts(this));
}

ScreenState::~ScreenState()
{
    dispose();
}

void ScreenState::dispose()
{
    // The flag falls before onDispose() runs, so a nested dispose() returns here and the hook
    // already sees mounted() as false.
    if (!*m_alive)
        return;
    *m_alive = false;
    onDispose();
    for (auto& connection : m_listeners)
        QObject::disconnect(connection);
    m_listeners.clear();
    for (const auto& subscription : m_routeSubscriptions) {
        // The observer is held weakly; if it has gone before the state, there is nothing left to
        // unsubscribe from.
        if (const auto observer = subscription.observer.lock())
            observer->unsubscribe(subscription.aware);
    }
    m_routeSubscriptions.clear();
    for (auto& timer : m_timers)
        timer.cancel();
    m_timers.clear();
    // The latest made first: later objects may refer to earlier ones.
    while (!m_owned.empty())
        m_owned.pop_back();
    emit mountedChanged();
}

void ScreenState::addPostFrameCallback(std::function<void()> callback)
{
    // The current frame's work is what the event loop is doing now; the callback follows it.
    QMetaObject::invokeMethod(
        this,
        [alive = aliveFlag(), callback = std::move(callback)] {
            // A queued call can still arrive between dispose() and the object's destruction; the
            // flag is therefore read when it runs, not when it is queued.
            if (alive && callback)
                callback();
        },
        Qt::QueuedConnection);
}

void ScreenState::addListener(QMetaObject::Connection connection)
{
    m_listeners.push_back(std::move(connection));
}

// The returned reference holds only until the next addTimer() or dispose(), since the vector may
// move its elements.
TimerHandle& ScreenState::addTimer(TimerHandle timer)
{
    m_timers.push_back(std::move(timer));
    return m_timers.back();
}

void ScreenState::subscribeRoute(const std::shared_ptr<RouteObserver>& observer, RouteAware* aware,
                                 const NavigationContext& context)
{
    if (!observer || !aware)
        return;
    observer->subscribe(aware, context);
    // The aware pointer is kept raw, so its object must live until dispose() has unsubscribed it.
    m_routeSubscriptions.push_back({observer, aware});
}

void ScreenState::requireAccountAfterFirstFrame(NavigationContext context, bool replaceCurrent)
{
    // Decided when the page is set up: a signed-in user sees nothing.
    if (shellSeams().isLoggedIn())
        return;
    addPostFrameCallback([context = std::move(context), replaceCurrent] {
        // The page may have been left between queueing and running.
        if (!context.mounted())
            return;
        spawn(requireAccount(context, replaceCurrent));
    });
}

std::size_t ScreenState::heldResources() const
{
    return m_listeners.size() + m_routeSubscriptions.size() + m_timers.size() + m_owned.size();
}

} // namespace velmor::app
