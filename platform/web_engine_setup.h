#pragma once
// Qt WebEngine shares its graphics context with Qt Quick, which has to be settled before
// the application object exists: the host calls this first thing in main. Nothing links
// the engine: it comes with its QML module when the web-view plugin makes the first view,
// so a start-up never loads it.
//
// Where the only OpenGL is a software rasteriser (no graphics device, or Mesa told to draw
// in software), Qt Quick draws with its own software renderer instead: it starts sooner and
// idles in less memory than a software GL driver with its shader compiler and a pipeline per
// material. There the context the engine shares is made only before the first web view
// (ensureWebEngineContext), so a start that shows no web page loads no OpenGL driver; a web
// view, once made, brings up that context, and with it the driver's memory. QSG_RHI_BACKEND set in the
// environment keeps the OpenGL path anywhere; QT_QUICK_BACKEND picks as Qt documents it.
#include <QSGRendererInterface>
#include <QString>

#include <functional>

namespace velmor::platform {

void prepareWebEngine();

// Before a web view is made: the OpenGL context Qt WebEngine shares with Qt Quick, made now
// where prepareWebEngine() left it to the first view (the software renderer). Does nothing
// before the application object exists or once the context is there.
void ensureWebEngineContext();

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
