/*
 * Brings errors that no caller awaits to one replaceable handler. The handler sits in a
 * function-local static that starts out as the logging default, so a report works before any
 * set-up and during static initialisation. reportAsyncError() calls it and catches whatever it
 * throws.
 */
#include "app/foundation/async/async_error.h"

#include <QDebug>

#include <utility>

namespace velmor::app {

namespace {

void logAsyncError(std::exception_ptr error)
{
    qCritical().noquote() << "Unhandled error in a detached task:" << describeException(error);
}

AsyncErrorHandler& handlerSlot()
{
    static AsyncErrorHandler handler = logAsyncError;
    return handler;
}

} // namespace

void setAsyncErrorHandler(AsyncErrorHandler handler)
{
    handlerSlot() = handler ? std::move(handler) : AsyncErrorHandler(logAsyncError);
}

void reportAsyncError(std::exception_ptr error)
{
    if (!error)
        return;
    // A copy: the handler may replace itself while it runs.
    const AsyncErrorHandler handler = handlerSlot();
    try {
        handler(std::move(error));
    } catch (...) {
        qCritical().noquote() << "The async error handler failed:"
                              << describeException(std::current_exception());
    }
}

QString describeException(const std::exception_ptr& error)
{
    // Rethrowing a null pointer is undefined behaviour, so this test has to come first.
    if (!error)
        return QStringLiteral("no error");
    try {
        // An exception_ptr gives no direct access to its object; throwing it again lets the catch
        // clauses sort it by type.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an exception of unknown type");
    }
}

namespace detail {

void logLateFailure(const std::exception_ptr& error)
{
    qInfo().noquote() << "A task failed after its time-out:" << describeException(error);
}

} // namespace detail

} // namespace velmor::app
