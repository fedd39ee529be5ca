#pragma once

#include "velmor/engine/plugins/window_manager.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWindow>

#include <functional>
#include <optional>

namespace velmor::platform {

// The window manager on the app's top-level window (findAppWindow). The view tree makes
// that window after the start-up has sized it, and a failed start-up replaces it with the
// crash view's; so the requested size, limits and title are kept and applied to every
// window that becomes the app's window, as soon as its native surface is made.
class AppWindowManager final : public QObject, public engine::plugins::WindowManager {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppWindowManager)

public:
    struct Config {
        // Ends the application; empty quits the event loop with code 0.
        std::function<void()> quit;
    };

    AppWindowManager();
    explicit AppWindowManager(Config config);
    ~AppWindowManager() override;

    QCoro::Task<void> ensureInitialized() override;
    QCoro::Task<void> setSize(QSize size, bool animate = false) override;
    QCoro::Task<void> setMinimumSize(QSize size) override;
    QCoro::Task<void> setMaximumSize(QSize size) override;
    QCoro::Task<void> show() override;
    QCoro::Task<void> hide() override;
    [[nodiscard]] QCoro::Task<bool> isVisible() override;
    QCoro::Task<void> setTitle(QString title) override;
    QCoro::Task<void> destroy() override;

    // The window the requests go to now; null while there is none.
    [[nodiscard]] QWindow* window();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The app's window, adopting a new one (and applying the kept requests) when it changed.
    QWindow* currentWindow();
    void apply(QWindow& window) const;
    // The size inside the kept limits.
    [[nodiscard]] QSize bounded(QSize size) const;
    [[nodiscard]] QWindow& requireWindow();

    Config m_config;
    bool m_initialized = false;
    QPointer<QWindow> m_window;
    // Where the window stood when hide() took it away: show() puts it back there, so that a
    // window manager does not place it anew.
    std::optional<QPoint> m_hiddenAt;
    std::optional<QSize> m_size;
    std::optional<QSize> m_minimumSize;
    std::optional<QSize> m_maximumSize;
    std::optional<QString> m_title;
};

} // namespace velmor::platform
