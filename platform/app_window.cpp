/*
 * Finds the app's main window among Qt's top-level windows and brings hidden windows back. Both
 * functions read the live window list at each call and keep no state of their own.
 */
#include "platform/app_window.h"

#include <QGuiApplication>
#include <QWindow>

namespace velmor::platform {

namespace {

bool isPlainWindow(const QWindow* window)
{
    return window->type() == Qt::Window && window->transientParent() == nullptr;
}

// The windows a restore brings back: the application's own, not its menus, pop-ups or tool tips.
bool isRestorable(const QWindow* window)
{
    const Qt::WindowType type = window->type();
    return type == Qt::Window || type == Qt::Dialog;
}

} // namespace

QWindow* findAppWindow()
{
    // The cast fails for a missing application and for a plain QCoreApplication, so the window
    // list is read only when there is a GUI.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    QWindow* firstQuick = nullptr;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!isPlainWindow(window))
            continue;
        if (window->objectName() == QLatin1String("mainWindow"))
            return window;
        // Tested by class name, which needs no Qt Quick header. The loop goes on, because a later
        // window may still be the named one.
        if (!firstQuick && window->inherits("QQuickWindow"))
            firstQuick = window;
    }
    return firstQuick;
}

void restoreWindows()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    // A full pass of its own: a visible window at the end of the list must stop the restore before
    // any hidden one is shown.
    for (const QWindow* window : windows) {
        if (isRestorable(window) && window->isVisible())
            return;
    }
    for (QWindow* window : windows) {
        if (!isRestorable(window))
            continue;
        if (!window->isVisible())
            window->show();
        window->raise();
        window->requestActivate();
    }
}

} // namespace velmor::platform
