#pragma once
// BusyAction: the one action a page runs at a time behind the modal progress dialog (a
// redeem, a save, a plan switch). begin() raises the busy flag, tells the page and shows the
// progress; end() lowers the flag, tells the page and takes the progress away; run() does
// both around a service call that reports its failure and its end through callbacks:
//
//     m_action = BusyAction({m_deps.showProgress, m_deps.dismissProgress}, [this] { emit changed(); });
//     ...
//     co_await m_action.run(
//         [&](BusyAction::Failed onError, BusyAction::Done onDone) {
//             return m_deps.redeem(*user, pid, std::move(onError), std::move(onDone), onSuccess);
//         },
//         [self](std::exception_ptr error) { if (self) self->onRedeemFailed(error); });
//
// The done callback outlives neither the action nor the page that owns it. The progress of a
// page's dependencies defaults to progressOn(): a fresh dialog each time it shows, on the
// context given at that moment, and the last one shown is the one dismissed.
#include "app/shell/router/navigator.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velmor::app {

struct ProgressHooks {
    std::function<void()> show;
    std::function<void()> dismiss;
};

// Where a progress dialog shows: asked each time it is shown; none shows nothing.
using ProgressPlace = std::function<std::optional<NavigationContext>()>;

// The root navigator's current context.
[[nodiscard]] std::optional<NavigationContext> rootContext();

[[nodiscard]] ProgressHooks progressOn(ProgressPlace where = rootContext);

// A page's progress dependencies: both kept when both are given (a test's fakes come in
// pairs), otherwise both are progressOn(where).
void fillProgressHooks(std::function<void()>& show, std::function<void()>& dismiss, ProgressPlace where = rootContext);

class BusyAction {
public:
    using Failed = std::function<void(std::exception_ptr error)>;
    using Done = std::function<void()>;
    // A call that reports its failure through onError and its end, failed or not, through onDone.
    using Call = std::function<QCoro::Task<void>(Failed onError, Done onDone)>;

    // A flag alone: no progress, nobody told.
    BusyAction() = default;
    BusyAction(ProgressHooks progress, std::function<void()> changed);

    [[nodiscard]] bool busy() const { return m_state->busy; }
    // False, and nothing happens, while an action runs.
    bool begin();
    // Nothing when no action runs.
    void end();
    // The progress taken away without telling the page (for its destructor).
    void dismissIfBusy();
    // end() while this action lives.
    [[nodiscard]] Done doneCallback() const;
    // begin(), then `call` with `onError` and doneCallback(); nothing while an action runs.
    QCoro::Task<void> run(Call call, Failed onError);

private:
    struct State {
        bool busy = false;
        ProgressHooks progress;
        std::function<void()> changed;
    };
    static void finish(State& state);

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace velmor::app
