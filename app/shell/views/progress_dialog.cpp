/*
 * Shows a modal spinner dialog that its owner can ask to close from outside. ProgressDialog is a
 * handle for one showing: show() puts up the route, and dismiss() sets a value on a
 * ProgressCloseRequest shared with the dialog's view state. That state pops its route only while
 * it is on top of the navigator; if another dialog covers it, the check runs again once that one
 * has gone. Disposing the state releases the request, after which dismissing has no effect.
 */
#include "app/shell/views/progress_dialog.h"

#include "app/shell/router/app_routes.h"
#include "app/shell/router/router.h"
#include "app/shell/router/shell_seams.h"

#include <QMetaObject>

namespace velmor::app {

namespace {

// Lets show(), which is not a coroutine itself, return a task on its early exits.
QCoro::Task<RouteValue> completeWithNothing()
{
    co_return RouteValue();
}

} // namespace

// False means the request has been released and the value was not taken. Setting the value it
// already has counts as success but emits nothing.
bool ProgressCloseRequest::set(bool value)
{
    if (m_released)
        return false;
    if (m_value == value)
        return true;
    m_value = value;
    emit changed();
    return true;
}

// Final: nothing clears m_released, so each later set() returns false. The call with null
// arguments cuts every connection made to this object's signals.
void ProgressCloseRequest::release()
{
    m_released = true;
    disconnect(this, nullptr, nullptr, nullptr);
}

ProgressDialog::ProgressDialog()
    : m_state(std::make_shared<State>())
{
}

QCoro::Task<RouteValue> ProgressDialog::show(NavigationContext context, std::optional<QString> message,
                                             std::optional<QString> buttonLabel)
{
    if (!m_state->notShownYet)
        return completeWithNothing();
    // Cleared before the router is looked up, so a call that finds none uses up the handle as
    // well.
    m_state->notShownYet = false;
    Router* router = dialogRouterFor(context);
    if (!router)
        return completeWithNothing();
    Router::DialogOptions options;
    options.barrierDismissible = false;
    // The builder shares ownership of the close request, so the view can still read it after the
    // handle has gone.
    Router::DialogBuilder builder = [request = m_state->closeRequest, message = std::move(message),
                                     buttonLabel = std::move(buttonLabel)](const NavigationContext& dialog) {
        RoutePage page;
        page.view = shellViewUrl(QStringLiteral("ProgressDialogView.qml"));
        page.state = std::make_unique<ProgressDialogViewState>(dialog, request, message, buttonLabel);
        return page;
    };
    return router->showDialog(std::move(builder), options);
}

// After show(), set(true) signals the view and retire() does nothing. Before show(), the value has
// no listener yet, and retire() then uses up the handle, so a later show() completes at once with
// nothing. Exceptions stop here because the function is noexcept, where an escaping one would end
// the program.
void ProgressDialog::dismiss() noexcept
{
    try {
        if (!m_state->closeRequest->set(true))
            return;
    } catch (...) {
        return;
    }
    retire();
}

void ProgressDialog::retire() noexcept
{
    try {
        // Only a handle that was never shown is released; a shown dialog still needs its request
        // to hear dismiss().
        if (m_state->notShownYet) {
            m_state->notShownYet = false;
            m_state->closeRequest->release();
        }
    } catch (...) {
        // Retiring is best effort: the handle is done either way.
    }
}

MessageDialogOptions progressDialogOptions(std::optional<QString> message, std::optional<QString> buttonLabel)
{
    MessageDialogOptions options;
    options.topImage = DialogView::spinner(4.0);
    options.message = std::move(message);
    if (buttonLabel)
        options.buttonLabel = std::move(buttonLabel);
    else
        options.noButton = true;
    return options;
}

ProgressDialogViewState::ProgressDialogViewState(NavigationContext dialog,
                                                 std::shared_ptr<ProgressCloseRequest> closeRequest,
                                                 std::optional<QString> message, std::optional<QString> buttonLabel)
    : MessageDialogState(std::move(dialog), progressDialogOptions(std::move(message), std::move(buttonLabel)))
    , m_closeRequest(std::move(closeRequest))
{
    // The state is made before its route is on the navigator; it attaches on the next turn.
    QMetaObject::invokeMethod(
        this,
        [this, alive = aliveFlag()] {
            if (alive)
                dependenciesChanged();
        },
        Qt::QueuedConnection);
}

ProgressDialogViewState::~ProgressDialogViewState()
{
    // Called from this destructor because, once it has finished, a virtual call no longer reaches
    // this class's onDispose.
    dispose();
}

// May run more than once, so the old subscription and connection are dropped before new ones are
// made; otherwise one change would trigger several checks. The check at the end catches a request
// set before the listener was connected.
void ProgressDialogViewState::dependenciesChanged()
{
    const auto& observer = modalRouteObserver();
    if (m_subscribed)
        observer->unsubscribe(this);
    observer->subscribe(this, dialogContext());
    m_subscribed = true;
    QObject::disconnect(m_closeListener);
    if (m_closeRequest)
        m_closeListener = connect(m_closeRequest.get(), &ProgressCloseRequest::changed, this,
                                  &ProgressDialogViewState::closeCheck);
    scheduleCloseCheck();
}

void ProgressDialogViewState::didPopNext()
{
    scheduleCloseCheck();
}

void ProgressDialogViewState::scheduleCloseCheck()
{
    addPostFrameCallback([this] { closeCheck(); });
}

// Reached from the change signal and from post-frame callbacks, so it tests every condition again
// on each call. Returning early loses nothing, as the request keeps its value for the next check.
void ProgressDialogViewState::closeCheck()
{
    if (!mounted() || m_popped || !m_closeRequest || !m_closeRequest->value())
        return;
    auto* navigator = dialogContext().navigator();
    const auto own = dialogContext().entry();
    // Under another dialog: wait until that one has gone (didPopNext).
    if (!navigator || !own || navigator->top() != own)
        return;
    // If the navigator cannot pop, m_popped stays false and a later check may try again.
    if (navigator->canPop()) {
        m_popped = true;
        close(RouteValue());
    }
}

void ProgressDialogViewState::onDispose()
{
    QObject::disconnect(m_closeListener);
    if (m_subscribed) {
        modalRouteObserver()->unsubscribe(this);
        m_subscribed = false;
    }
    // Released before the pointer is dropped, because the handle may still share the request; its
    // next dismiss() then gets false from set().
    if (m_closeRequest) {
        m_closeRequest->release();
        m_closeRequest.reset();
    }
}

} // namespace velmor::app
