#pragma once
// The plan-expired dialog of the home screen and of its remaining-time card: the notice
// icon, the yellow accent, the plan texts (the guest texts first for a user who is not
// signed in), a full-width main button and the share-and-earn button. Its answer leads to
// the store (main button) or the share page ("share").
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_value.h"
#include "app/shell/views/message_dialog.h"

#include <QCoroTask>

namespace velmor::app {

// The dialog's options for a user who is signed in or not.
[[nodiscard]] MessageDialogOptions planExpiredDialogOptions(bool loggedIn);
// Shows it over `context`; completes with its answer.
QCoro::Task<RouteValue> planExpiredDialog(NavigationContext context, bool loggedIn);
// The answer's follow-up: true opens "store", "share" opens "share", anything else nothing.
void followPlanExpiredAnswer(const RouteValue& answer, const NavigationContext& context);

} // namespace velmor::app
