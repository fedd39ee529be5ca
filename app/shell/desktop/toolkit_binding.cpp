/*
 * Keeps the process-wide interface settings in one lazily built state object and ends the process
 * through the Qt event loop. The setters just replace stored values. The ender lives in the same
 * state, so a test can catch the exit code, and a reset drops it along with the settings.
 */
#include "app/shell/desktop/toolkit_binding.h"

#include <QGuiApplication>
#include <QMetaObject>

#include <cstdlib>
#include <stdexcept>

namespace velmor::app {

namespace {

struct BindingState {
    std::vector<Orientation> orientations;
    std::optional<SystemOverlayStyle> overlayStyle;
    std::function<void(int)> ender;
};

BindingState& bindingState()
{
    static BindingState instance;
    return instance;
}

} // namespace

void ensureUiBindingInitialized()
{
    // The cast gives null both for no application at all and for a QCoreApplication without GUI
    // support, so one test covers both.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw std::runtime_error("no GUI application to show the interface in");
}

void setPreferredOrientations(std::vector<Orientation> orientations)
{
    bindingState().orientations = std::move(orientations);
}

const std::vector<Orientation>& preferredOrientations()
{
    return bindingState().orientations;
}

void setSystemOverlayStyle(SystemOverlayStyle style)
{
    bindingState().overlayStyle = style;
}

std::optional<SystemOverlayStyle> systemOverlayStyle()
{
    return bindingState().overlayStyle;
}

void endProcess(int code)
{
    if (bindingState().ender) {
        bindingState().ender(code);
        return;
    }
    // Without an application there is no event loop to carry the code out.
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        std::exit(code);
    // Queued: a loop that is not running yet would forget an exit() made now.
    QMetaObject::invokeMethod(application, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

void setProcessEnder(std::function<void(int)> ender)
{
    bindingState().ender = std::move(ender);
}

void resetUiBindingForTesting()
{
    bindingState() = BindingState{};
}

} // namespace velmor::app
