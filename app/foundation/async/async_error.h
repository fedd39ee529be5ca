// The app-wide error guard for detached coroutines: every exception that escapes a spawned
// task ends up in one handler, which the app sets once at start-up.
#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace velmor::app {

using AsyncErrorHandler = std::function<void(std::exception_ptr)>;

// Replaces the handler; an empty function restores the default, which logs with qCritical.
void setAsyncErrorHandler(AsyncErrorHandler handler);

// Hands `error` to the handler. A handler that throws is logged, never propagated.
void reportAsyncError(std::exception_ptr error);

// A short text for logs: what() of a std::exception, or a note that the type is unknown.
[[nodiscard]] QString describeException(const std::exception_ptr& error);

namespace detail {
// Logs the failure of a task that already lost a time-out race: expected, but not silent.
void logLateFailure(const std::exception_ptr& error);
} // namespace detail

} // namespace velmor::app
