#include "platform/web_engine_setup.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace velmor::platform {

void prepareWebEngine()
{
    // What Qt WebEngine asks of an application that loads it later, from its QML module:
    // contexts shared with Qt Quick, and Qt Quick on OpenGL. The engine itself is then
    // loaded only when a web view is first made, not with the host.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGLRhi);
}

} // namespace velmor::platform
