#pragma once

#include <QCoroTask>
#include <QSize>
#include <QString>

namespace velmor::engine::plugins {

// The app's one top-level window. Requests made before the window exists are kept and
// applied when it appears, so the start-up may size and title it before the view tree is
// built. Sizes are logical pixels.
class WindowManager {
public:
    static constexpr const char* kInterfaceId = "velmor.plugins.WindowManager";

    virtual ~WindowManager() = default;

    // Starts following the app's window; further calls do nothing.
    virtual QCoro::Task<void> ensureInitialized() = 0;

    // The position stays where it is.
    virtual QCoro::Task<void> setSize(QSize size, bool animate = false) = 0;
    virtual QCoro::Task<void> setMinimumSize(QSize size) = 0;
    virtual QCoro::Task<void> setMaximumSize(QSize size) = 0;
    // Restores a minimised window, then raises and activates it.
    virtual QCoro::Task<void> show() = 0;
    virtual QCoro::Task<void> hide() = 0;
    [[nodiscard]] virtual QCoro::Task<bool> isVisible() = 0;
    virtual QCoro::Task<void> setTitle(QString title) = 0;
    // Closes the window and ends the application.
    virtual QCoro::Task<void> destroy() = 0;
};

} // namespace velmor::engine::plugins
