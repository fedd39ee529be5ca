/*
 * Keeps the requested size, limits and title and puts them on whichever window findAppWindow()
 * gives. The requests go through currentWindow(), which notices a changed window, remembers it and
 * applies the kept values to it. Setters store their value first, so a call made before there is a
 * window takes effect later. ensureInitialized() installs the application event filter that runs
 * the same check when a window gets its surface or is shown.
 */
#include "platform/app_window_manager.h"

#include "platform/app_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPlatformSurfaceEvent>

#include <stdexcept>

namespace velmor::platform {

AppWindowManager::AppWindowManager() : AppWindowManager(Config{}) {}

AppWindowManager::AppWindowManager(Config config) : m_config(std::move(config)) {}

AppWindowManager::~AppWindowManager()
{
    // The application may be gone before this object, and the filter exists only after
    // ensureInitialized().
    if (m_initialized && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

QCoro::Task<void> AppWindowManager::ensureInitialized()
{
    // Repeated calls install the filter once, but the lookup below runs each time and picks up a
    // window made before the filter.
    if (!m_initialized) {
        if (!QCoreApplication::instance())
            throw std::runtime_error("the window manager needs an application");
        QCoreApplication::instance()->installEventFilter(this);
        m_initialized = true;
    }
    (void)currentWindow();
    co_return;
}

bool AppWindowManager::eventFilter(QObject* watched, QEvent* event)
{
    // A window that is about to appear: its surface is made just before it is mapped, so
    // the kept size is in place when the desktop first shows it.
    if (event->type() == QEvent::PlatformSurface && watched->isWindowType()) {
        // The same event type also announces that a surface is about to be destroyed, which is no
        // reason to look for a window.
        const auto* surface = static_cast<QPlatformSurfaceEvent*>(event);
        if (surface->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated)
            (void)currentWindow();
    } else if (event->type() == QEvent::Show && watched->isWindowType()) {
        (void)currentWindow();
    }
    // The base class returns false, so the event still reaches its window.
    return QObject::eventFilter(watched, event);
}

QWindow* AppWindowManager::currentWindow()
{
    QWindow* found = findAppWindow();
    if (found && found != m_window) {
        // Stored before apply(), so events raised by the changes there find the window already
        // adopted and do not apply everything again.
        m_window = found;
        apply(*found);
    }
    // With nothing found, the last adopted window is still returned while it lives; the QPointer
    // turns null once it is destroyed.
    return m_window.data();
}

QWindow* AppWindowManager::window()
{
    return currentWindow();
}

void AppWindowManager::apply(QWindow& window) const
{
    // Limits first, so the size is not clamped by the limits the window had before.
    if (m_minimumSize)
        window.setMinimumSize(*m_minimumSize);
    if (m_maximumSize)
        window.setMaximumSize(*m_maximumSize);
    if (m_size)
        window.resize(bounded(*m_size));
    if (m_title)
        window.setTitle(*m_title);
}

// The maximum comes last and wins a conflict: with minimum 800x600 and maximum 640x480, 700x500
// first grows to 800x600, then ends as 640x480.
QSize AppWindowManager::bounded(QSize size) const
{
    // Not every desktop holds a window to its limits; the window stays inside them anyway.
    if (m_minimumSize)
        size = size.expandedTo(*m_minimumSize);
    if (m_maximumSize)
        size = size.boundedTo(*m_maximumSize);
    return size;
}

QWindow& AppWindowManager::requireWindow()
{
    QWindow* window = currentWindow();
    if (!window)
        throw std::runtime_error("the app has no window yet");
    return *window;
}

QCoro::Task<void> AppWindowManager::setSize(QSize size, bool animate)
{
    // Resizing is immediate; there is nothing to animate on this desktop.
    (void)animate;
    // Kept as asked, not bounded, so a later window gets it fitted to the limits that hold then.
    m_size = size;
    if (QWindow* window = currentWindow())
        window->resize(bounded(size));
    co_return;
}

QCoro::Task<void> AppWindowManager::setMinimumSize(QSize size)
{
    m_minimumSize = size;
    if (QWindow* window = currentWindow()) {
        window->setMinimumSize(size);
        // Moves a size that breaks the new limit: with minimum 400x300 and no maximum, 320x500
        // becomes 400x500.
        window->resize(bounded(window->size()));
    }
    co_return;
}

QCoro::Task<void> AppWindowManager::setMaximumSize(QSize size)
{
    m_maximumSize = size;
    if (QWindow* window = currentWindow()) {
        window->setMaximumSize(size);
        window->resize(bounded(window->size()));
    }
    co_return;
}

QCoro::Task<void> AppWindowManager::show()
{
    // Without a window this throws inside the coroutine, so the caller sees the exception when it
    // awaits the task.
    QWindow& window = requireWindow();
    // Clears only the minimized bit; a maximized or full-screen state stays.
    if (window.windowStates() & Qt::WindowMinimized)
        window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
    // A window that is already visible is not moved, and the kept position is dropped either way.
    if (m_hiddenAt && !window.isVisible())
        window.setFramePosition(*m_hiddenAt);
    m_hiddenAt.reset();
    window.show();
    window.raise();
    window.requestActivate();
    co_return;
}

QCoro::Task<void> AppWindowManager::hide()
{
    QWindow& window = requireWindow();
    // A second hide() in a row keeps the position recorded by the first.
    if (window.isVisible())
        m_hiddenAt = window.framePosition();
    window.hide();
    co_return;
}

QCoro::Task<bool> AppWindowManager::isVisible()
{
    QWindow* window = currentWindow();
    co_return window && window->isVisible();
}

QCoro::Task<void> AppWindowManager::setTitle(QString title)
{
    m_title = title;
    if (QWindow* window = currentWindow())
        window->setTitle(title);
    co_return;
}

QCoro::Task<void> AppWindowManager::destroy()
{
    if (QWindow* window = currentWindow())
        window->close();
    if (m_config.quit) {
        m_config.quit();
        co_return;
    }
    // Queued, so it also ends a loop that has not started yet.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    co_return;
}

} // namespace velmor::platform
