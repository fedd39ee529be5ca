#pragma once
// The home screen's dialogs as options of the shared message dialog, for the page and for
// the gallery.
#include "app/shell/views/message_dialog.h"

#include <QString>

#include <optional>

namespace velmor::app {

// `code` none shows "N/A".
[[nodiscard]] MessageDialogOptions connectionFailedDialogOptions(const std::optional<QString>& code);
// The split rules (`bytes` as the tunnel would carry them) are past what it takes (`limit`).
[[nodiscard]] MessageDialogOptions rulesTooLargeDialogOptions(qint64 bytes, qint64 limit);
[[nodiscard]] MessageDialogOptions noNodeDialogOptions();
[[nodiscard]] MessageDialogOptions accessErrorDialogOptions(const QString& code);
[[nodiscard]] MessageDialogOptions guestStatusDialogOptions();
[[nodiscard]] MessageDialogOptions guestTrialDialogOptions();
[[nodiscard]] MessageDialogOptions guestModeOffDialogOptions();
[[nodiscard]] MessageDialogOptions guestModeFailedDialogOptions(const QString& message);
[[nodiscard]] MessageDialogOptions guestModeSuccessDialogOptions();

} // namespace velmor::app
