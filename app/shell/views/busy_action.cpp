/*
 * Lets a page run one action at a time and ties a progress display to it. The state sits behind a
 * shared pointer: begin() and end() work on it directly, while done callbacks hold it weakly. Both
 * ways of ending an action meet in finish().
 */
#include "app/shell/views/busy_action.h"

#include "app/foundation/async/spawn.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/views/progress_dialog.h"

namespace velmor::app {

std::optional<NavigationContext> rootContext()
{
    return rootNavigatorKey().currentContext();
}

ProgressHooks progressOn(ProgressPlace where)
{
    // Both hooks share this one slot, so dismiss reaches the dialog that show made last. It is
    // empty until the first show.
    auto progress = std::make_shared<std::optional<ProgressDialog>>();
    ProgressHooks hooks;
    hooks.show = [progress, where = std::move(where)] {
        progress->emplace();
        if (const std::optional<NavigationContext> at = where())
            spawn((*progress)->show(*at));
    };
    hooks.dismiss = [progress] {
        if (*progress)
            (*progress)->dismiss();
    };
    return hooks;
}

void fillProgressHooks(std::function<void()>& show, std::function<void()>& dismiss, ProgressPlace where)
{
    if (show && dismiss)
        return;
    ProgressHooks hooks = progressOn(std::move(where));
    show = std::move(hooks.show);
    dismiss = std::move(hooks.dismiss);
}

BusyAction::BusyAction(ProgressHooks progress, std::function<void()> changed)
{
    m_state->progress = std::move(progress);
    m_state->changed = std::move(changed);
}

bool BusyAction::begin()
{
    if (m_state->busy)
        return false;
    m_state->busy = true;
    if (m_state->changed)
        m_state->changed();
    if (m_state->progress.show)
        m_state->progress.show();
    return true;
}

void BusyAction::end()
{
    finish(*m_state);
}

void BusyAction::finish(State& state)
{
    // An end() after the done callback has already run stops here, so the page is not told twice.
    if (!state.busy)
        return;
    state.busy = false;
    if (state.changed)
        state.changed();
    if (state.progress.dismiss)
        state.progress.dismiss();
}

void BusyAction::dismissIfBusy()
{
    if (m_state->busy && m_state->progress.dismiss)
        m_state->progress.dismiss();
}

BusyAction::Done BusyAction::doneCallback() const
{
    // Held weakly, so a service that keeps the callback does not keep the state alive.
    return [weak = std::weak_ptr<State>(m_state)] {
        if (const std::shared_ptr<State> state = weak.lock())
            finish(*state);
    };
}

QCoro::Task<void> BusyAction::run(Call call, Failed onError)
{
    if (!begin())
        co_return;
    // The call stays in this coroutine's frame until the await ends, so a lambda's captures
    // outlive the task it made.
    auto running = call(std::move(onError), doneCallback());
    co_await std::move(running);
}

} // namespace velmor::app
