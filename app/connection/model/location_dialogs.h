// The dialogs that refuse a node type the user's plan does not include and offer the
// store or the share programme instead; the plan-expired dialogs take the same shape.
#pragma once

#include "app/shell/router/navigator.h"
#include "app/shell/router/route_value.h"
#include "app/shell/views/dialog_view.h"
#include "app/shell/views/message_dialog.h"

#include <QColor>
#include <QCoroTask>
#include <QString>

namespace velmor::app {

// The yellow accent of the refusal dialogs.
inline constexpr QRgb kLocationRefusalAccent = 0xFFFBC02Du;

// A message dialog with `image` on top, the title in `accentColour`, the message, a full-width main button labelled by `buttonKey` (answers true) and a bold
// "share_and_earn" button in the brand's button style that answers "share".
[[nodiscard]] MessageDialogOptions shareAndEarnDialog(const NavigationContext& context, DialogView image,
                                                      QColor accentColour, QString title, QString message,
                                                      const QString& buttonKey);

// The refusal of the "regular" type (and of any paid type without a session), and of the
// "vip" type; each completes with the dialog's answer.
QCoro::Task<RouteValue> vipLocationNotAllowedDialog(NavigationContext context);
QCoro::Task<RouteValue> svipLocationNotAllowedDialog(NavigationContext context);

// true: the store, pushed over the current page with `extra`; "share": the share page;
// anything else: nothing.
void showLocationUpgradeResult(const NavigationContext& context, const RouteValue& result, RouteValue extra = {});

} // namespace velmor::app
