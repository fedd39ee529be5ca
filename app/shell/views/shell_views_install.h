#pragma once
// Puts the shared views in place for the whole app: navigation's dialogs become the real
// MessageDialog and ConfirmDialog, brand assets resolve by the current style's theme
// folder, and the app's fonts are loaded. The app calls it once at start, after the
// application object exists.
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/confirm_dialog.h"
#include "app/shell/views/message_dialog.h"

namespace velmor::app {

void installShellViews();

// The shared dialogs' options for navigation's dialog descriptions.
[[nodiscard]] MessageDialogOptions messageDialogOptionsFrom(const ShellMessageDialog& dialog);
[[nodiscard]] ConfirmDialogOptions confirmDialogOptionsFrom(const ShellConfirmDialog& dialog);

// Only the two dialog hooks of navigation (tests that keep the rest at its defaults).
void installSharedDialogHooks();

} // namespace velmor::app
