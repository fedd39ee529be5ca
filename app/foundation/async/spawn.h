// Fire-and-forget under the app's error guard.
//
//     spawn(refreshCatalog());
//
// The task runs on detached; an exception that escapes it goes to reportAsyncError()
// instead of vanishing with the dropped Task.
//
// A detached coroutine that belongs to a QObject must not touch the object after a
// co_await unless it is still alive. Inside the coroutine:
//
//     QCoro::Task<void> HomeState::refresh()
//     {
//         QPointer<HomeState> self(this);
//         auto nodes = co_await m_api.fetchNodes();
//         if (!self)
//             co_return;            // the page went away while we waited
//         setNodes(std::move(nodes));
//     }
//
// When only the finishing step touches the object, the context overload does the check:
//
//     spawn(m_api.fetchNodes(), this, [this](Nodes nodes) { setNodes(std::move(nodes)); });
//
// `onDone` runs only if `context` is still alive when the task finishes; the task's own
// failures (and any from `onDone`) go to the error guard either way.
#pragma once

#include "app/foundation/async/async_error.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace velmor::app {

namespace detail {

template<typename T>
QCoro::Task<void> runGuarded(QCoro::Task<T> task)
{
    try {
        co_await task;
    } catch (...) {
        reportAsyncError(std::current_exception());
    }
}

template<typename T, typename Fn>
QCoro::Task<void> runGuardedThen(QCoro::Task<T> task, QPointer<const QObject> context, Fn onDone)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            if (context)
                std::invoke(onDone);
        } else {
            auto value = co_await task;
            if (context)
                std::invoke(onDone, std::move(value));
        }
    } catch (...) {
        reportAsyncError(std::current_exception());
    }
}

} // namespace detail

template<typename T>
void spawn(QCoro::Task<T> task)
{
    // The returned Task is dropped on purpose: a dropped QCoro Task runs to its end.
    detail::runGuarded(std::move(task));
}

// `onDone(value)` (or `onDone()` for a void task) runs when the task finishes, if `context`
// (which must not be null) still exists.
template<typename T, typename Fn>
void spawn(QCoro::Task<T> task, const QObject* context, Fn onDone)
{
    Q_ASSERT(context);
    detail::runGuardedThen(std::move(task), QPointer<const QObject>(context), std::move(onDone));
}

} // namespace velmor::app
