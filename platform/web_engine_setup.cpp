#include "platform/web_engine_setup.h"

#include <QCoreApplication>
#include <QDir>
#include <QQuickWindow>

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
    // contexts shared with Qt Quick, and Qt Quick on OpenGL, or on the software renderer
    // where OpenGL would only draw in software. The engine itself is then loaded only when a
    // web view is first made, not with the host.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(chooseGraphicsApi(thisMachine()));
}

} // namespace velmor::platform
