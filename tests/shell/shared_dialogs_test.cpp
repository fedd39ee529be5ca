// The shared dialogs on the app's router: their answers, the root-stack pop, the progress
// dialog's handle, a page's busy action behind it, the hooks navigation shows its dialogs through, and the screen-state base.
#include "app/shell/desktop/app_context.h"
#include "app/shell/router/account_guard.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/views/busy_action.h"
#include "app/shell/views/confirm_dialog.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/progress_dialog.h"
#include "app/shell/views/screen_state.h"
#include "app/shell/views/shell_views_install.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<QString>;

// Puts the app's router on the store page above home, so each test opens its dialogs from a real
// page. The tests compare the page names with home and store afterwards, because a dialog closes
// by popping the root stack and one pop too many would take a page with it.
class SharedDialogs : public AppRouterTest {
protected:
    SharedDialogs()
    {
        openGate();
        router().go(QStringLiteral("/store"));
        // Taken after the navigation so that it belongs to the store page. A test that leaves this
        // page has to fetch a new context before it shows anything else.
        m_page = pageContext();
    }

    // Looks up the state of the topmost dialog at the moment of the call. The pointer should not
    // be kept past the dialog's closing, and tests check it for null before they rely on it.
    template<class State = MessageDialogState>
    [[nodiscard]] State* dialog() const
    {
        return topDialogState<State>();
    }

    // A task's answer once it is complete, without moving time.
    static RouteValue answerOf(QCoro::Task<RouteValue>& task)
    {
        EXPECT_TRUE(task.isReady());
        // An unfinished task gives a marker value that matches no expected answer, so the test
        // fails at the comparison instead of waiting for a dialog that nobody closes.
        return task.isReady() ? runTask(std::move(task), 100ms) : RouteValue(QStringLiteral("not ready"));
    }

    NavigationContext m_page;
};

TEST_F(SharedDialogs, MessageDialogAnswersTrueOnlyForItsMainButton)
{
    // The close button and the extra action are both switched on, so one set of options serves
    // every way of closing in the table.
    MessageDialogOptions withExtra;
    withExtra.showCloseButton = true;
    withExtra.extraAction = MessageDialogOptions::ExtraAction{QStringLiteral("Log in"), RouteValue(QStringLiteral("login"))};
    // The lambdas fetch the dialog when they run, not when the table is built, because each pass
    // shows a new one. An empty RouteValue stands for closing without a choice.
    const struct {
        const char* how;
        std::function<void()> close;
        RouteValue answer;
    } cases[] = {
        {"main button", [this] { dialog()->pressMain(); }, RouteValue(true)},
        {"close button", [this] { dialog()->pressClose(); }, RouteValue()},
        {"barrier", [this] { root().dismissDialog(topDialog()->id()); }, RouteValue()},
        {"back action", [this] { dialog()->pressBack(); }, RouteValue()},
        {"code", [this] { root().pop(); }, RouteValue()},
        {"extra action", [this] { dialog()->pressExtra(); }, RouteValue(QStringLiteral("login"))},
        {"view inside", [this] { dialog()->closeWith(QStringLiteral("picked")); },
         RouteValue(QStringLiteral("picked"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        auto shown = showMessageDialog(m_page, withExtra);
        settle();
        ASSERT_NE(dialog(), nullptr);
        EXPECT_TRUE(topDialog()->barrierDismissible());
        c.close();
        // The router finishes the removal here. The answer and the dialog count are checked after
        // it.
        settle();
        EXPECT_EQ(answerOf(shown), c.answer);
        EXPECT_EQ(dialogCount(), 0);
        EXPECT_EQ(pageNames(shell()), (Names{"home", "store"})) << "only the dialog went";
    }
}

TEST_F(SharedDialogs, ADialogClosesByPoppingTheRootNavigatorsTopRouteOnce)
{
    auto shown = showMessageDialog(m_page, MessageDialogOptions{});
    settle();
    auto* state = dialog();
    ASSERT_NE(state, nullptr);
    // A double press before the route is gone must not pop the page below as well.
    state->pressMain();
    state->pressMain();
    // The close button would answer nothing. The expected answer is still true, so the first press
    // decides and later ones are ignored.
    state->pressClose();
    settle();
    EXPECT_EQ(answerOf(shown), RouteValue(true));
    EXPECT_EQ(pageNames(shell()), (Names{"home", "store"}));

    // No navigator at all: nothing is shown and the answer is nothing.
    rootNavigatorKey().detach(rootNavigatorKey().currentState());
    // The root key has just lost its navigator and the context is empty too, so there is no place
    // left to show the dialog on. The task must still complete, or a caller awaiting it would
    // hang.
    auto detached = showMessageDialog(NavigationContext(), MessageDialogOptions{});
    settle();
    EXPECT_EQ(answerOf(detached), RouteValue());
}

TEST_F(SharedDialogs, MessageDialogDerivesItsPartsFromTheOptions)
{
    {
        // Default options describe a usable dialog: no title, no text, one centred main button and
        // no width set.
        auto shown = showMessageDialog(m_page, MessageDialogOptions{});
        settle();
        auto* d = dialog();
        ASSERT_NE(d, nullptr);
        EXPECT_FALSE(d->hasTitle());
        EXPECT_TRUE(d->messageLines().isEmpty());
        EXPECT_TRUE(d->showButton());
        EXPECT_EQ(d->buttonLabel(), QStringLiteral("popup_dismiss")) << "the key until translations exist";
        EXPECT_FALSE(d->showCloseButton());
        EXPECT_FALSE(d->spinnerMode());
        EXPECT_FALSE(d->showNotShowAgain());
        EXPECT_EQ(d->textAlign(), static_cast<int>(Qt::AlignHCenter));
        EXPECT_EQ(d->maxWidth(), -1.0);
        EXPECT_EQ(d->titleColor().rgba(), currentBrandStyle().accentColor().rgba());
        d->pressMain();
        settle();
        EXPECT_EQ(answerOf(shown), RouteValue(true));
    }

    // An empty or absent message adds no line, while the further lines are taken as they come,
    // empty ones included. For example an empty message with "text" and an empty string gives
    // exactly those two lines.
    const struct {
        std::optional<QString> message;
        QStringList moreLines;
        QStringList lines;
    } lineCases[] = {
        {QString(), {}, {}},
        {QString(), {QStringLiteral("text"), QString()}, {QStringLiteral("text"), QString()}},
        {QStringLiteral("first"), {QStringLiteral("second")}, {QStringLiteral("first"), QStringLiteral("second")}},
        {std::nullopt, {QString()}, {QString()}},
    };
    for (const auto& c : lineCases) {
        MessageDialogOptions options;
        options.title = QString();
        options.message = c.message;
        options.moreLines = c.moreLines;
        // The state is built directly, with no dialog shown, as what it derives depends on the
        // options.
        MessageDialogState state(m_page, options);
        EXPECT_EQ(state.messageLines(), c.lines);
        EXPECT_FALSE(state.hasTitle());
    }

    // Whether a line is HTML is decided line by line, so a plain line next to a marked-up one
    // stays plain.
    MessageDialogOptions html;
    html.message = QStringLiteral("<b>bold</b>");
    html.moreLines = {QStringLiteral("plain")};
    html.textAlign.reset();
    MessageDialogState htmlState(m_page, html);
    const QVariantList lines = htmlState.lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].toMap().value(QStringLiteral("html")).toBool());
    EXPECT_FALSE(lines[1].toMap().value(QStringLiteral("html")).toBool());
    EXPECT_EQ(htmlState.textAlign(), 0) << "the natural start";

    MessageDialogOptions spinner;
    // Spinner mode follows from which top image was chosen. Another image, such as the error one,
    // does not switch it on.
    spinner.topImage = DialogView::spinner();
    EXPECT_TRUE(MessageDialogState(m_page, spinner).spinnerMode());
    spinner.topImage = DialogView::errorImage();
    EXPECT_FALSE(MessageDialogState(m_page, spinner).spinnerMode());

    // The hook is asked when a state works out its width, so changing it between two states
    // changes the answer from 400 to -1.
    sharedViewSeams().isTablet = [] { return true; };
    EXPECT_EQ(MessageDialogState(m_page, MessageDialogOptions{}).maxWidth(), 400.0);
    sharedViewSeams().isTablet = [] { return false; };
    EXPECT_EQ(MessageDialogState(m_page, MessageDialogOptions{}).maxWidth(), -1.0);
    // The seams are shared beyond this test, so the hook is removed again to let the default
    // answer apply.
    sharedViewSeams().isTablet = nullptr;
}

// Without a hook of its own (the gallery's), the dialog reads the wide-screen answer the
// account pages read: AppContext's, so one window never mixes the two layouts.
TEST_F(SharedDialogs, TheMessageDialogTakesTheWideScreenAnswerOfTheAppContext)
{
    sharedViewSeams().isTablet = nullptr;
    for (const bool wide : {true, false}) {
        AppContext::setTabletForTesting(wide);
        EXPECT_EQ(AppContext::isTablet(), wide);
        EXPECT_EQ(MessageDialogState(m_page, MessageDialogOptions{}).maxWidth(), wide ? 400.0 : -1.0) << wide;
    }
    // The forced answer is static and would otherwise carry over into later tests.
    AppContext::resetForTesting();
}

TEST_F(SharedDialogs, TheNotShowAgainRowNeedsAllThreeOptionsAndReportsEveryChange)
{
    std::vector<bool> told;
    MessageDialogOptions options;
    // The row starts ticked. The toggle, the set to true and the second toggle then report false,
    // true and false in that order.
    options.notShowAgainValue = true;
    options.notShowAgainLabel = QStringLiteral("Don't show again");
    options.onNotShowAgainChanged = [&told](bool value) { told.push_back(value); };

    MessageDialogState state(m_page, options);
    EXPECT_TRUE(state.showNotShowAgain());
    EXPECT_TRUE(state.notShowAgain());
    state.toggleNotShowAgain();
    state.setNotShowAgain(true);
    state.toggleNotShowAgain();
    EXPECT_EQ(told, (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(state.notShowAgain());

    // Each pass takes away one of the three options from a fresh copy. With any one missing the
    // row is hidden, and toggling it reports nothing.
    for (int missing = 0; missing < 3; ++missing) {
        SCOPED_TRACE(missing);
        MessageDialogOptions partial = options;
        if (missing == 0)
            partial.notShowAgainValue.reset();
        else if (missing == 1)
            partial.notShowAgainLabel.reset();
        else
            partial.onNotShowAgainChanged = {};
        // Clears the reports of the earlier steps, so the emptiness check below speaks for this
        // pass alone.
        told.clear();
        MessageDialogState without(m_page, partial);
        EXPECT_FALSE(without.showNotShowAgain());
        without.toggleNotShowAgain();
        EXPECT_TRUE(told.empty());
    }
}

TEST_F(SharedDialogs, ConfirmAnswersTrueOnceTheGuardAgreesAndCancelAnswersNothing)
{
    int asked = 0;
    ConfirmDialogOptions options;
    options.title = QStringLiteral("Delete account");
    // Counts its calls and agrees from the fourth on. The first three presses must leave the
    // dialog open, and the final count of four shows that one press asks the guard once.
    options.confirmGuard = [&asked] { return ++asked >= 4; };
    auto shown = showConfirmDialog(m_page, options);
    settle();
    auto* d = dialog<ConfirmDialogState>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->confirmLabel(), QStringLiteral("confirm"));
    EXPECT_EQ(d->cancelLabel(), QStringLiteral("cancel"));
    EXPECT_EQ(d->confirmColor().rgba(), currentBrandStyle().accentColor().rgba());
    for (int press = 1; press <= 3; ++press) {
        d->pressConfirm();
        settle();
        EXPECT_EQ(dialogCount(), 1) << "press " << press;
        EXPECT_FALSE(shown.isReady());
    }
    d->pressConfirm();
    settle();
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(answerOf(shown), RouteValue(true));

    // Cancel, the barrier and the back action answer nothing, never false.
    for (int way = 0; way < 3; ++way) {
        // The three ways are cancel, the barrier and the back action, each tried on a dialog of
        // its own.
        SCOPED_TRACE(way);
        auto again = showConfirmDialog(m_page, ConfirmDialogOptions{});
        settle();
        ASSERT_NE(dialog<ConfirmDialogState>(), nullptr);
        if (way == 0)
            dialog<ConfirmDialogState>()->pressCancel();
        else if (way == 1)
            root().dismissDialog(topDialog()->id());
        else
            dialog<ConfirmDialogState>()->pressBack();
        settle();
        const RouteValue answer = answerOf(again);
        // A caller has to treat a null answer as a refusal. isConfirmed does that, so code using
        // it needs no null check of its own.
        EXPECT_TRUE(answer.isNull());
        EXPECT_FALSE(isConfirmed(answer));
    }

    // A guard that fails keeps the dialog open.
    ConfirmDialogOptions failing;
    // The return type is written out because a lambda that just throws would be deduced as
    // returning void, which a guard returning bool cannot hold.
    failing.confirmGuard = []() -> bool { throw std::runtime_error("guard failed"); };
    auto guarded = showConfirmDialog(m_page, failing);
    settle();
    dialog<ConfirmDialogState>()->pressConfirm();
    settle();
    EXPECT_EQ(dialogCount(), 1);
    // After the failed guard the dialog still works, so the user can leave it by cancelling.
    dialog<ConfirmDialogState>()->pressCancel();
    settle();
    EXPECT_TRUE(answerOf(guarded).isNull());
}

class ProgressDialogs : public SharedDialogs {};

TEST_F(ProgressDialogs, ShowsOncePerHandleAndClosesItselfAfterDismiss)
{
    ProgressDialog progress;
    // The dialog is there as soon as show returns, before any settling. The task it returns stays
    // open until the dialog closes.
    auto shown = progress.show(m_page, QStringLiteral("Loading"));
    EXPECT_FALSE(progress.notShownYet());
    // A handle is good for one show. This second call completes with nothing and leaves the first
    // dialog's message as it was.
    auto second = progress.show(m_page, QStringLiteral("Again"));
    EXPECT_TRUE(second.isReady()) << "a used handle answers at once";
    EXPECT_TRUE(answerOf(second).isNull());
    EXPECT_EQ(dialogCount(), 1);

    auto* view = dialog<ProgressDialogViewState>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->spinnerMode());
    EXPECT_FALSE(view->showButton());
    EXPECT_EQ(view->messageLines(), QStringList{QStringLiteral("Loading")});
    EXPECT_FALSE(topDialog()->barrierDismissible());
    // Tries both ways a user could close an ordinary dialog. A progress dialog has to stay,
    // because the operation behind it is still running.
    root().dismissDialog(topDialog()->id());
    view->pressBack();
    settle();
    EXPECT_EQ(dialogCount(), 1) << "neither the barrier nor the back action closes it";

    // Dismissed before its first frame: it closes itself once the frame has passed.
    progress.dismiss();
    // A repeated dismiss must be harmless, and the page names below show that it did not pop a
    // page.
    progress.dismiss();
    settle();
    EXPECT_EQ(dialogCount(), 0);
    EXPECT_TRUE(answerOf(shown).isNull());
    EXPECT_EQ(pageNames(shell()), (Names{"home", "store"}));
    EXPECT_TRUE(progress.closeRequest()->released()) << "the view released the request when it went";
}

TEST_F(ProgressDialogs, ADismissBeforeTheFirstFrameIsHonouredAfterIt)
{
    ProgressDialog progress;
    auto shown = progress.show(m_page);
    // Asked to close before its first frame has passed, the dialog stays on the stack until then.
    // The request is remembered, not lost.
    progress.dismiss();
    EXPECT_EQ(dialogCount(), 1) << "drawn for one frame";
    settle();
    EXPECT_EQ(dialogCount(), 0);
    EXPECT_TRUE(answerOf(shown).isNull());
}

TEST_F(ProgressDialogs, WaitsForADialogShownAboveItAndNeverClosesThatOne)
{
    ProgressDialog progress;
    auto shown = progress.show(m_page, QStringLiteral("Checking"));
    settle();
    // Puts a second dialog on top, so closing by popping the topmost route would now hit the wrong
    // one.
    auto message = showMessageDialog(m_page, MessageDialogOptions{});
    settle();
    ASSERT_EQ(dialogCount(), 2);

    // The request is noted but not carried out while the message dialog covers the progress
    // dialog.
    progress.dismiss();
    settle();
    EXPECT_EQ(dialogCount(), 2);
    EXPECT_FALSE(message.isReady()) << "the message dialog above is left alone";
    EXPECT_FALSE(shown.isReady());

    dialog()->pressMain();
    // One settle is enough for both: the message dialog goes, the progress dialog finds itself on
    // top and then closes as asked before.
    settle();
    EXPECT_EQ(answerOf(message), RouteValue(true));
    EXPECT_EQ(dialogCount(), 0) << "the progress dialog went as soon as it was on top";
    EXPECT_TRUE(answerOf(shown).isNull());
    EXPECT_EQ(pageNames(shell()), (Names{"home", "store"}));
    // The progress dialog had to watch the routes to learn when it was uncovered. No subscription
    // may stay behind once it is gone.
    EXPECT_EQ(modalRouteObserver()->subscriptionCount(), 0u);
}

TEST_F(ProgressDialogs, ARetiredHandleShowsNothingAndItsButtonAnswersTrue)
{
    ProgressDialog never;
    // Dismissing a handle that was never shown uses it up. This covers an operation that ends
    // before its progress dialog appears, where a late show would leave a dialog nobody closes.
    never.dismiss();
    EXPECT_FALSE(never.notShownYet());
    EXPECT_TRUE(never.closeRequest()->released());
    auto nothing = never.show(m_page, QStringLiteral("Late"));
    EXPECT_TRUE(nothing.isReady());
    EXPECT_TRUE(answerOf(nothing).isNull());
    EXPECT_EQ(dialogCount(), 0);
    never.dismiss();

    ProgressDialog stoppable;
    // The third argument gives the dialog a button, which the plain progress dialog above lacks.
    auto shown = stoppable.show(m_page, QStringLiteral("Testing nodes"), QStringLiteral("Stop"));
    settle();
    auto* view = dialog<ProgressDialogViewState>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->showButton());
    EXPECT_EQ(view->buttonLabel(), QStringLiteral("Stop"));
    view->pressMain();
    settle();
    EXPECT_EQ(answerOf(shown), RouteValue(true));
    // The user's button closed the dialog, so no close was ever requested through the handle.
    EXPECT_FALSE(stoppable.closeRequest()->value());
    // The operation may still dismiss: nothing else is popped.
    stoppable.dismiss();
    settle();
    EXPECT_EQ(pageNames(shell()), (Names{"home", "store"}));
}

class BusyActions : public SharedDialogs {
protected:
    // Builds the show and dismiss hooks for the store page. The place is passed as a function
    // returning an optional, so a page that is gone can answer with no place at all.
    ProgressHooks onPage()
    {
        return progressOn([this] { return std::optional<NavigationContext>(m_page); });
    }

    // Counts how often the action reports a change of its busy state.
    int m_told = 0;
};

TEST_F(BusyActions, OneActionAtATimeEachUnderAProgressDialogOfItsOwn)
{
    BusyAction action(onPage(), [this] { ++m_told; });
    ASSERT_TRUE(action.begin());
    EXPECT_TRUE(action.busy());
    // The refused start reports nothing, which is why the count below is still one.
    EXPECT_FALSE(action.begin()) << "refused while the first runs";
    settle();
    EXPECT_EQ(dialogCount(), 1);
    EXPECT_EQ(m_told, 1);

    action.end();
    // The second end finds nothing running. The count therefore reaches two, one for the start and
    // one for the end.
    action.end();
    settle();
    EXPECT_FALSE(action.busy());
    EXPECT_EQ(dialogCount(), 0);
    EXPECT_EQ(m_told, 2) << "an end with nothing running tells nobody";

    // A used dialog shows nothing again: the next action gets a fresh one.
    ASSERT_TRUE(action.begin());
    settle();
    EXPECT_EQ(dialogCount(), 1);
    // Removes the dialog but not the busy flag, so a new action stays refused until end is called.
    // The count stands at three: start, end and the second start.
    action.dismissIfBusy();
    settle();
    EXPECT_EQ(dialogCount(), 0);
    EXPECT_TRUE(action.busy()) << "taking the progress away leaves the flag to the action's end";
    EXPECT_EQ(m_told, 3);
}

TEST_F(BusyActions, RunHandsTheCallItsFailureAndAnEndThatDiesWithTheAction)
{
    // Held by pointer so that the test can destroy the action while its call is still open.
    auto action = std::make_unique<BusyAction>(onPage(), [this] { ++m_told; });
    int calls = 0;
    QStringList failures;
    BusyAction::Failed failedWith;
    BusyAction::Done doneWith;
    // Keeps both callbacks and returns at once, like a call whose result arrives later. The action
    // must stay busy until the kept end is called, not merely until this coroutine is done.
    const BusyAction::Call call = [&](BusyAction::Failed onError, BusyAction::Done onDone) -> QCoro::Task<void> {
        ++calls;
        failedWith = std::move(onError);
        doneWith = std::move(onDone);
        co_return;
    };
    const BusyAction::Failed failed = [&](std::exception_ptr error) {
        // An exception_ptr cannot be read directly, so it is thrown again and caught to get at its
        // text.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            failures << QString::fromUtf8(e.what());
        }
    };

    // Run returns while the action is still going, because the call has not used its end callback.
    // The second run is turned away without making the call.
    runTask(action->run(call, failed));
    runTask(action->run(call, failed));
    EXPECT_EQ(calls, 1) << "the second run found the first still going";
    ASSERT_TRUE(failedWith && doneWith);
    failedWith(std::make_exception_ptr(std::runtime_error("refused")));
    EXPECT_EQ(failures, QStringList{QStringLiteral("refused")});
    EXPECT_TRUE(action->busy()) << "a failure is not the end";
    doneWith();
    settle();
    EXPECT_FALSE(action->busy());
    EXPECT_EQ(dialogCount(), 0);

    // The third run replaces the kept callbacks, so the end used below belongs to this run and not
    // to the finished one.
    runTask(action->run(call, failed));
    EXPECT_EQ(calls, 2);
    settle();
    EXPECT_EQ(dialogCount(), 1);
    const int told = m_told;
    action.reset();
    // Calls the end after the action has been destroyed. It must notice this and do nothing, since
    // what it would change no longer exists.
    doneWith();
    EXPECT_EQ(m_told, told) << "the end of a call outliving its page tells nobody";
    settle();
    EXPECT_EQ(dialogCount(), 1) << "nor closes anything";
}

TEST_F(BusyActions, TheProgressDefaultsFillOnlyAHalfGivenPair)
{
    QStringList seen;
    std::function<void()> show = [&] { seen << QStringLiteral("show"); };
    std::function<void()> dismiss = [&] { seen << QStringLiteral("dismiss"); };
    // Both hooks are set, so they stay as they are and no place is needed.
    fillProgressHooks(show, dismiss);
    show();
    dismiss();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("show"), QStringLiteral("dismiss")})) << "a given pair is kept";

    // One hook without its partner could open something that nothing closes. The whole pair is
    // therefore replaced, the given half included.
    std::function<void()> alone = [&] { seen << QStringLiteral("alone"); };
    std::function<void()> none;
    bool asked = false;
    fillProgressHooks(alone, none, [&]() -> std::optional<NavigationContext> {
        asked = true;
        return m_page;
    });
    ASSERT_TRUE(none);
    alone();
    settle();
    EXPECT_TRUE(asked) << "the half pair gave way to the default on the place given";
    EXPECT_EQ(dialogCount(), 1);
    none();
    settle();
    EXPECT_EQ(dialogCount(), 0);
    // The list has not grown since the first part, so the replaced hook never ran.
    EXPECT_EQ(seen.size(), 2);

    // With no place to show on, both hooks do nothing and do not fail.
    const ProgressHooks nowhere = progressOn([] { return std::optional<NavigationContext>(); });
    nowhere.show();
    nowhere.dismiss();
    settle();
    EXPECT_EQ(dialogCount(), 0);
}

TEST_F(SharedDialogs, NavigationsDialogsBecomeTheSharedOnes)
{
    // From here on the descriptions used by navigation are shown as the shared dialogs, so their
    // states can be inspected with the same helper as before.
    installSharedDialogHooks();
    ShellMessageDialog described;
    described.title = QStringLiteral("Notice");
    described.message = QStringLiteral("Hello");
    described.centreText = false;
    described.showCloseButton = true;
    described.extraButton = ShellMessageDialog::ExtraButton{QStringLiteral("Log in"), RouteValue(QStringLiteral("login"))};
    // The type of the description selects this overload. It carries simpler fields, which the
    // checks below compare with the shared dialog's own.
    auto shown = showMessageDialog(m_page, described);
    settle();
    auto* d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->title(), QStringLiteral("Notice"));
    // Turning centring off gives 0, the same value as options without an alignment.
    EXPECT_EQ(d->textAlign(), 0);
    EXPECT_TRUE(d->showCloseButton());
    EXPECT_EQ(d->extraActionLabel(), QStringLiteral("Log in"));
    d->pressExtra();
    settle();
    EXPECT_EQ(answerOf(shown), RouteValue(QStringLiteral("login")));

    ShellConfirmDialog confirm;
    confirm.title = QStringLiteral("Reset tours");
    confirm.content = QStringLiteral("All tours show again.");
    auto asked = showConfirmDialog(m_page, confirm);
    settle();
    auto* c = dialog<ConfirmDialogState>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->confirmLabel(), QStringLiteral("confirm")) << "an empty label takes the default";
    // The single content text arrives as a list with one entry, the form the shared dialog keeps
    // its content in.
    EXPECT_EQ(c->content().size(), 1);
    c->pressCancel();
    settle();
    EXPECT_TRUE(answerOf(asked).isNull());

    // The account guard's second action opens sign-in through the shared dialog.
    auto guard = requireAccount(m_page);
    settle();
    ASSERT_NE(dialog(), nullptr);
    // The extra action is the guard's sign-in choice. The guard is still waiting for this answer
    // and goes on once it has it.
    dialog()->pressExtra();
    // Runs the guard to its end on the test's clock before the pages are compared, as it is the
    // guard that opens the login page.
    runTask(m_clock, std::move(guard));
    settle();
    EXPECT_EQ(pageNames(shell()), (Names{"home", "store", "login"}));
}

// Counts its living instances through a counter owned by the test, which must outlive it. Copies
// are ruled out, as a copy would upset the count.
class Resource : public QObject {
public:
    explicit Resource(int* alive)
        : m_alive(alive)
    {
        ++*m_alive;
    }
    ~Resource() override { --*m_alive; }
    Q_DISABLE_COPY_MOVE(Resource)

private:
    int* m_alive;
};

// Counts the calls of the dispose hook, so the test can tell that disposing twice runs it once.
class CountingState : public ScreenState {
public:
    int disposed = 0;

protected:
    void onDispose() override { ++disposed; }
};

TEST_F(SharedDialogs, AScreenStateReleasesWhatItHoldsOnDispose)
{
    int alive = 0;
    int fired = 0;
    int heard = 0;
    QObject source;
    auto state = std::make_unique<CountingState>();
    // A copy of the flag that stays readable after the state is gone, so late callbacks can ask
    // whether it still lives.
    const AliveFlag flag = state->aliveFlag();
    // What every state holds of its own (its texts' listener) comes before these.
    const std::size_t ownHeld = state->heldResources();
    state->own(std::make_unique<Resource>(&alive));
    state->own(std::make_unique<Resource>(&alive));
    state->addTimer(clock().repeating(100ms, [&fired] { ++fired; }));
    state->addListener(QObject::connect(&source, &QObject::objectNameChanged, [&heard] { ++heard; }));
    struct Aware : RouteAware {} aware;
    // The fifth and last thing the state holds, after two resources, a timer and a listener. That
    // gives the five added to ownHeld further down.
    state->subscribeRoute(pageRouteObserver(), &aware, m_page);
    const std::size_t subscriptions = pageRouteObserver()->subscriptionCount();

    int early = 0;
    state->addPostFrameCallback([&early] { ++early; });
    EXPECT_EQ(early, 0) << "not within the current frame";
    settle();
    EXPECT_EQ(early, 1);

    // Two ticks of the 100 ms timer fit into 250 ms, and the third would come at 300.
    m_clock.advance(250ms);
    source.setObjectName(QStringLiteral("a"));
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(alive, 2);
    EXPECT_TRUE(flag);
    EXPECT_EQ(state->heldResources(), ownHeld + 5u);

    int late = 0;
    // Queued before the disposal but due after the next frame, so it is still pending when the
    // state goes.
    state->addPostFrameCallback([&late] { ++late; });
    state->dispose();
    // Disposal must be repeatable, as an owner may dispose a state that has already been disposed.
    state->dispose();
    EXPECT_EQ(state->disposed, 1);
    EXPECT_FALSE(flag);
    EXPECT_FALSE(state->mounted());
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(state->heldResources(), 0u);
    EXPECT_EQ(pageRouteObserver()->subscriptionCount(), subscriptions - 1);
    // Time enough for five more ticks, so an uncancelled timer would show in the count.
    m_clock.advance(500ms);
    // The name has to differ from the last one, because Qt sends objectNameChanged only on a real
    // change. Otherwise the silence would prove nothing.
    source.setObjectName(QStringLiteral("b"));
    settle();
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(late, 0) << "a callback after the frame does not run for a disposed state";

    state.reset();
    EXPECT_FALSE(flag) << "the flag outlives the state";
}

TEST_F(SharedDialogs, AccountOnlyPagesAskAfterTheirFirstFrame)
{
    for (const bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn);
        shellSeams().isLoggedIn = [signedIn] { return signedIn; };
        ScreenState state;
        // Only schedules the question. It is asked once the first frame has passed, and a
        // signed-in user is not asked.
        state.requireAccountAfterFirstFrame(m_page);
        EXPECT_EQ(dialogCount(), 0) << "not before the first frame";
        settle();
        EXPECT_EQ(dialogCount(), signedIn ? 0 : 1);
        if (!signedIn) {
            // Declines by way of the barrier. The guard then leaves the store page, which needs an
            // account, and home remains.
            root().dismissDialog(topDialog()->id());
            m_clock.advance(400ms);
            settle();
            EXPECT_EQ(pageNames(shell()), (Names{"home"})) << "declining leaves the page";
            router().go(QStringLiteral("/store"));
            // The old context belonged to the page that was just left, so the next pass needs that
            // of the new store page.
            m_page = pageContext();
        }
    }

    // A state disposed before its first frame asks nothing.
    shellSeams().isLoggedIn = [] { return false; };
    auto gone = std::make_unique<ScreenState>();
    gone->requireAccountAfterFirstFrame(m_page);
    // Destroys the state without calling dispose first. Destruction alone must be enough to drop
    // the pending question.
    gone.reset();
    settle();
    EXPECT_EQ(dialogCount(), 0);
}

} // namespace
} // namespace velmor::app::testing
