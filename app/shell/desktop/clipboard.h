#pragma once
// The clipboard copy with its short confirmation at the bottom of the screen.
#include "app/shell/router/navigator.h"

#include <QCoroTask>
#include <QString>

#include <chrono>

namespace velmor::app {

// Puts the text on the clipboard, then, while `context` is still mounted, shows the
// "clipboard_copied" message with `displayText` for 4 seconds.
QCoro::Task<void> copyToClipboard(NavigationContext context, QString text, QString displayText = {});
inline constexpr std::chrono::seconds kClipboardMessageDuration{4};

} // namespace velmor::app
