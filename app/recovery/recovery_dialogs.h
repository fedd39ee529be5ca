#pragma once
// The dialogs of the host re-check, the channel and source reset and the identity switch.
// Each is the shared message dialog; the option builders are separate so that what a
// dialog says can be checked without showing it.
#include "app/shell/router/navigator.h"
#include "app/shell/views/message_dialog.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace velmor::app {

// The toolkit names of the recovery dialogs' icons: the success mark and the update picture.
inline constexpr const char* kCheckCircleIcon = "check_circle";
inline constexpr const char* kUpdateIcon = "system_update_alt_rounded";

// The success or failure dialog of a re-check, by its key word ("host_get" or
// "brain_reset"): title `<word>_success_title` / `<word>_failed_title`, message
// `<word>_success_msg` / `<word>_failed_msg` (empty when missing).
[[nodiscard]] MessageDialogOptions recoveryResultOptions(const QString& keyWord, bool success);
QCoro::Task<void> showRecoveryResultDialog(NavigationContext context, QString keyWord, bool success);

// The host-check failure dialog: one line per error, no close button, the button labelled
// by the first of "retry_hosts_check" and "popup_dismiss" that has a text.
[[nodiscard]] MessageDialogOptions hostCheckFailureOptions(QStringList lines);
QCoro::Task<void> showHostCheckFailureDialog(NavigationContext context, QStringList lines);

// The question of the channel and source reset; its main button answers true.
[[nodiscard]] MessageDialogOptions channelResetQuestionOptions();

// The success dialog of the identity switch.
[[nodiscard]] MessageDialogOptions identitySwitchSuccessOptions();

} // namespace velmor::app
