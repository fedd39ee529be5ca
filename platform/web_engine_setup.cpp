#include "platform/web_engine_setup.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSurfaceFormat>

QT_BEGIN_NAMESPACE
// Qt's own setter of the context every other one shares with (QtGui exports it; the engine's
// own start-up calls it the same way when the application has none).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace velmor::platform {

namespace {

bool hasDeviceFile(const QString& name)
{
    const QString folder = QStringLiteral("/dev/") + name.section(QLatin1Char('/'), 0, -2);
    const QString file = name.section(QLatin1Char('/'), -1);
    if (!file.endsWith(QLatin1Char('*')))
        return QFileInfo::exists(folder + QLatin1Char('/') + file);
    return !QDir(folder).entryList({file}, QDir::System | QDir::Files | QDir::Hidden).isEmpty();
}

} // namespace

GraphicsProbe thisMachine()
{
    return {[](const char* name) { return qEnvironmentVariable(name); }, hasDeviceFile};
}

QSGRendererInterface::GraphicsApi chooseGraphicsApi(const GraphicsProbe& probe)
{
    if (!probe.environment("QSG_RHI_BACKEND").isEmpty())
        return QSGRendererInterface::OpenGLRhi;
    const QString forced = probe.environment("LIBGL_ALWAYS_SOFTWARE");
    if (!forced.isEmpty() && forced != QLatin1String("0") && forced.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0)
        return QSGRendererInterface::Software;
    const QString gallium = probe.environment("GALLIUM_DRIVER");
    if (gallium == QLatin1String("llvmpipe") || gallium == QLatin1String("softpipe") || gallium == QLatin1String("swr"))
        return QSGRendererInterface::Software;
    // A GPU shows as a render node or card of the kernel's display drivers, or as the
    // device of a driver of its own maker's.
    for (const char* device : {"dri/renderD*", "dri/card*", "nvidia0"}) {
        if (probe.deviceExists(QString::fromLatin1(device)))
            return QSGRendererInterface::OpenGLRhi;
    }
    return QSGRendererInterface::Software;
}

void prepareWebEngine()
{
    // What Qt WebEngine asks of an application that loads it later, from its QML module:
    // Qt Quick on OpenGL with contexts shared, or on the software renderer where OpenGL
    // would only draw in software. The engine itself is then loaded only when a web view is
    // first made, not with the host. On the software renderer nothing draws with OpenGL
    // before that view, so the shared context the application object would make at once
    // (and with it the driver, its shader compiler and their memory) waits for it too:
    // ensureWebEngineContext().
    const QSGRendererInterface::GraphicsApi api = chooseGraphicsApi(thisMachine());
    if (api != QSGRendererInterface::Software)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(api);
}

void ensureWebEngineContext()
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (QOpenGLContext::globalShareContext() || !application)
        return;
    // Made as the application object makes it under Qt::AA_ShareOpenGLContexts, and kept to
    // the end of the process as that one is. A context that cannot be created (no OpenGL on
    // an offscreen platform) is handed over all the same, as the application object does:
    // the engine then draws without one.
    auto* context = new QOpenGLContext(application);
    context->setFormat(QSurfaceFormat::defaultFormat());
    (void)context->create();
    qt_gl_set_global_share_context(context);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace velmor::platform
