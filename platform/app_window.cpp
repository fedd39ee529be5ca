#include "platform/app_window.h"

#include <QGuiApplication>
#include <QWindow>

namespace velmor::platform {

namespace {

bool isPlainWindow(const QWindow* window)
{
    return window->type() == Qt::Window && window->transientParent() == nullptr;
}

} // namespace

QWindow* findAppWindow()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    QWindow* firstQuick = nullptr;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!isPlainWindow(window))
            continue;
        if (window->objectName() == QLatin1String("mainWindow"))
            return window;
        if (!firstQuick && window->inherits("QQuickWindow"))
            firstQuick = window;
    }
    return firstQuick;
}

} // namespace velmor::platform
