/*
 * Copies a text and confirms it on screen, in that order, so the message appears only after a
 * successful copy; a failed one is logged and ends quietly.
 */
#include "app/shell/desktop/clipboard.h"

#include "app/foundation/async/async_error.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/shell/desktop/desktop_plugins.h"
#include "app/shell/desktop/desktop_seams.h"
#include "velmor/engine/plugins/clipboard.h"

namespace velmor::app {

QCoro::Task<void> copyToClipboard(NavigationContext context, QString text, QString displayText)
{
    try {
        co_await requireDesktopPlugin<engine::plugins::Clipboard>("clipboard")->setText(text);
    } catch (...) {
        logDebug(QStringLiteral("Clipboard error: ") + describeException(std::current_exception()));
        co_return;
    }
    // The view may have gone away while the copy was awaited, and the message needs a live
    // context.
    if (!context.mounted())
        co_return;
    const DesktopSeams& seams = desktopSeams();
    const QString message =
        seams.translate(QStringLiteral("clipboard_copied"), {{QStringLiteral("text"), displayText}}, std::nullopt);
    seams.showTransientMessage(context, message, kClipboardMessageDuration);
}

} // namespace velmor::app
