/*
 * Reads and writes the desktop clipboard as plain text. Both coroutines finish without suspending
 * and share one check that a GUI application and a clipboard exist, which throws otherwise.
 */
#include "platform/gui_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <stdexcept>

namespace velmor::platform {

namespace {

QClipboard& clipboard()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw std::runtime_error("the clipboard needs a GUI application");
    QClipboard* board = QGuiApplication::clipboard();
    if (!board)
        throw std::runtime_error("the desktop has no clipboard");
    return *board;
}

} // namespace

QCoro::Task<std::optional<QString>> GuiClipboard::text()
{
    QClipboard& board = clipboard();
    const QMimeData* data = board.mimeData(QClipboard::Clipboard);
    // Content without a text form, such as an image alone, gives none rather than an empty string.
    if (!data || !data->hasText())
        co_return std::nullopt;
    co_return board.text(QClipboard::Clipboard);
}

QCoro::Task<void> GuiClipboard::setText(QString text)
{
    clipboard().setText(text, QClipboard::Clipboard);
    co_return;
}

} // namespace velmor::platform
