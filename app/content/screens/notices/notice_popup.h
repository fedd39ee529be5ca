#pragma once
// What the home and the shop popups share: a configured text shown in the message dialog,
// whose link counts only when the desktop can open it. With such a link the main button
// says "popup_redirect" and the corner has a close mark; without one the button says
// "popup_dismiss" and there is no close mark.
#include "app/shell/views/message_dialog.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace velmor::app {

// The configuration's text for the key; empty when absent.
[[nodiscard]] QString configuredText(const QString& key);

// The context a popup's dialog opens from: the host's, else the root navigator's.
[[nodiscard]] NavigationContext noticeDialogContext(const std::function<NavigationContext()>& hostContext);

// Whether a popup's link can be opened; false for an empty link.
QCoro::Task<bool> noticeLinkOpens(QString link);

// The dialog of a popup: the translated title, the text as the message (drawn as HTML when
// it holds HTML), and the button and close mark by `linkOpens`.
[[nodiscard]] MessageDialogOptions noticeDialogOptions(const QString& titleKey, const QString& text, bool linkOpens);

// Opens the link after the dialog answered: only when the link can be opened and the main
// button was pressed, reported under `eventName`.
QCoro::Task<void> openNoticeLink(QString link, bool linkOpens, RouteValue answer, QString eventName);

} // namespace velmor::app
