/*
 * Measures the app's window in device pixels and describes the primary screen in Qt's
 * device-independent units, each with its pixel ratio. Either gives none when there is nothing to
 * measure.
 */
#include "platform/gui_screen_geometry.h"

#include "platform/app_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace velmor::platform {

std::optional<engine::plugins::ViewGeometry> GuiScreenGeometry::firstView() const
{
    const QWindow* window = findAppWindow();
    if (!window)
        return std::nullopt;
    const double ratio = window->devicePixelRatio();
    engine::plugins::ViewGeometry view;
    view.devicePixelRatio = ratio;
    // Qt sizes are logical: a window 801 wide at ratio 1.25 is 1001.25 device pixels, rounded to
    // 1001.
    view.physicalSize = QSize(static_cast<int>(std::lround(window->width() * ratio)),
                              static_cast<int>(std::lround(window->height() * ratio)));
    return view;
}

std::optional<engine::plugins::DisplayGeometry> GuiScreenGeometry::primaryDisplay() const
{
    // QGuiApplication's screens need a GUI instance, so a console run gets none.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    engine::plugins::DisplayGeometry display;
    display.frame = screen->geometry();
    display.visibleFrame = screen->availableGeometry();
    display.devicePixelRatio = screen->devicePixelRatio();
    return display;
}

} // namespace velmor::platform
