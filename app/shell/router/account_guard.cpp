/*
 * Shows the account-required dialog and acts on its answer. requireAccount waits for the dialog,
 * lets followAccountAnswer open a route for it, and otherwise may schedule a delayed pop of the
 * calling page. One flag shared by all callers keeps a second request from opening another dialog.
 */
#include "app/shell/router/account_guard.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/time/clock.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/shell_seams.h"

namespace velmor::app {

namespace {

bool g_dialogOpen = false;

// Clears the flag however the coroutine ends, also when an exception leaves it; a flag left set
// would block every later request.
struct ClearOnExit {
    ~ClearOnExit() { g_dialogOpen = false; }
};

ShellMessageDialog accountRequiredDialog()
{
    auto& seams = shellSeams();
    ShellMessageDialog dialog;
    dialog.title = seams.translate(QStringLiteral("account_required_title"), std::nullopt);
    dialog.message = seams.translate(QStringLiteral("account_required_msg"), std::nullopt);
    dialog.buttonLabel =
        seams.translateFirst({QStringLiteral("account_required_register"), QStringLiteral("no_account_signup_button")});
    dialog.fullWidthButton = true;
    dialog.showCloseButton = true;
    dialog.extraButton = ShellMessageDialog::ExtraButton{
        seams.translateFirst({QStringLiteral("account_required_login"), QStringLiteral("login_existing_account")}),
        RouteValue(QStringLiteral("login"))};
    return dialog;
}

QCoro::Task<void> leaveAfterDelay(NavigationContext context, std::chrono::milliseconds remaining)
{
    if (remaining.count() > 0) {
        auto waiting = delay(remaining);
        co_await std::move(waiting);
    }
    // The page may have gone during the delay, and then there is nothing to pop.
    if (!context.mounted())
        co_return;
    if (auto* navigator = context.navigator())
        navigator->pop();
}

} // namespace

bool accountRequiredDialogOpen()
{
    return g_dialogOpen;
}

void AccountRequest::operator()() const
{
    if (const std::optional<NavigationContext> at = where ? where() : std::nullopt)
        spawn(requireAccount(*at, replaceCurrent));
}

QCoro::Task<void> requireAccount(NavigationContext context, bool replaceCurrent)
{
    if (g_dialogOpen)
        co_return;
    g_dialogOpen = true;
    ClearOnExit clear;
    const Stopwatch sinceCall;

    auto shown = showMessageDialog(context, accountRequiredDialog(), true);
    const RouteValue answer = co_await std::move(shown);

    if (!context.mounted()) {
        // The calling page went while the dialog was up: nothing is left to replace.
        const auto root = rootNavigatorKey().currentContext();
        context = root ? *root : NavigationContext();
        // Without this a declined dialog would pop a page of the root navigator, which is not the
        // page that asked.
        replaceCurrent = false;
    }
    OpenRouteOptions options;
    options.replaceCurrent = replaceCurrent;
    // The delay counts from the call, not from the answer: a dialog closed after 200 ms leaves 150
    // ms to wait, and one open longer than 350 ms makes the rest negative, so the page is popped
    // without waiting.
    if (!followAccountAnswer(answer, context, std::move(options)) && replaceCurrent)
        spawn(leaveAfterDelay(context, kAccountGuardLeaveDelay - sinceCall.elapsed()));
}

bool followAccountAnswer(const RouteValue& answer, const NavigationContext& context, OpenRouteOptions options)
{
    if (answer == RouteValue(true)) {
        openRoute(QStringLiteral("code"), context, std::move(options));
        return true;
    }
    if (const auto* text = answer.text(); text && (*text == QLatin1String("login") || *text == QLatin1String("code"))) {
        openRoute(*text, context, std::move(options));
        return true;
    }
    return false;
}

} // namespace velmor::app
