#pragma once
// Qt WebEngine shares its graphics context with Qt Quick, which has to be settled before
// the application object exists: the host calls this first thing in main. Nothing links
// the engine: it comes with its QML module when the web-view plugin makes the first view,
// so a start-up never loads it.
//
// Where the only OpenGL is a software rasteriser (no graphics device, or Mesa told to draw
// in software), Qt Quick draws with its own software renderer instead: it starts sooner and
// idles in less memory than a software GL driver with its shader compiler and a pipeline per
// material. A web view, once made, still brings up an OpenGL context of its own, and with
// it the driver's memory. QSG_RHI_BACKEND set in the
// environment keeps the OpenGL path anywhere; QT_QUICK_BACKEND picks as Qt documents it.
#include <QSGRendererInterface>
#include <QString>

#include <functional>

namespace velmor::platform {

void prepareWebEngine();

// The environment variables and device files the choice reads, so a test can give its own.
struct GraphicsProbe {
    std::function<QString(const char*)> environment;
    // True when a file of that name exists under /dev (a name may end in "*": any file
    // starting so).
    std::function<bool(const QString&)> deviceExists;
};

// This machine: its environment and its /dev.
[[nodiscard]] GraphicsProbe thisMachine();

// The graphics API prepareWebEngine() gives Qt Quick on a machine `probe` describes:
// Software when the only OpenGL there draws in software, else OpenGLRhi.
[[nodiscard]] QSGRendererInterface::GraphicsApi chooseGraphicsApi(const GraphicsProbe& probe);

} // namespace velmor::platform
