#pragma once
// The one place that tells a guest or signed-out user that an account is needed, and
// offers sign-up and sign-in. One such dialog at a time.
#include "app/shell/router/navigator.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/route_value.h"

#include <QCoroTask>

#include <chrono>

namespace velmor::app {

// How long a declining user stays on a page that asked with `replaceCurrent`.
inline constexpr std::chrono::milliseconds kAccountGuardLeaveDelay{350};

// Completes once the dialog has closed and its follow-up was started; a pop of the calling
// page after the delay may still be pending. The caller has decided that an account is
// needed. With `replaceCurrent`, sign-up or sign-in replaces the calling page, and
// declining leaves it.
QCoro::Task<void> requireAccount(NavigationContext context, bool replaceCurrent = false);

// The default of a page's hook that asks for an account: requireAccount at `where` (in place
// of the page when `replaceCurrent`), started and not awaited; nothing when `where` names no
// place.
struct AccountRequest {
    PagePlace where;
    bool replaceCurrent = false;
    void operator()() const;
};

// The follow-up of an account-required answer: true opens route "code", "login" or "code"
// opens that route. False (and nothing opened) for any other answer.
bool followAccountAnswer(const RouteValue& answer, const NavigationContext& context, OpenRouteOptions options = {});

// True from the moment a guard dialog is requested until its follow-up was carried out.
[[nodiscard]] bool accountRequiredDialogOpen();

} // namespace velmor::app
