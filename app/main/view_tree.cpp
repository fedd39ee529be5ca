#include "app/main/view_tree.h"

#include "app/content/screens/ads/root_overlay.h"
#include "app/foundation/services/startup_progress.h"
#include "app/main/register_services.h"
#include "app/main/app_crash_view_state.h"
#include "app/main/app_root.h"
#include "app/main/tray_listener.h"
#include "app/shell/router/router.h"
#include "velmor/engine/plugin_registry.h"
#include "velmor/engine/plugins/app_links.h"
#include "velmor/engine/start_trace.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>
#include <QVariant>
#include <QWindow>

#include <stdexcept>

namespace velmor::app {

namespace {

// The desktop's own glyph rendering, as other desktop programs draw their text: hinted to the
// pixel grid, and laid out from the font's hinted metrics. Distance-field text, Qt Quick's
// default, suits scaled and animated text, which these views do not have, and costs a fresh
// profile's first frame a glyph cache built on the GPU and the shaders that draw it. Set
// before any window is made.
void useNativeTextRendering()
{
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
}

} // namespace

ViewTree::ViewTree(QObject* parent) : QObject(parent) {}

ViewTree::~ViewTree()
{
    clear();
}

void ViewTree::clear()
{
    m_views.reset();
    m_crashState.reset();
    m_root.reset();
}

void ViewTree::startRoot()
{
    clear();
    static bool hooksInstalled = false;
    if (!hooksInstalled) {
        installAppHooks();
        hooksInstalled = true;
    }
    engine::PluginRegistry* plugins = serviceEnvironment().plugins;
    m_root = std::make_unique<AppRoot>(plugins ? plugins->plugin<engine::plugins::AppLinks>() : nullptr);
    engine::markStart("app root made");
    useNativeTextRendering();
    m_views = std::make_unique<QQmlApplicationEngine>();
    // The app's QML modules live under their resource paths (qrc:/Velmor/...); views that
    // import a module by name find its qmldir there.
    m_views->addImportPath(QStringLiteral("qrc:/"));
    m_views->setInitialProperties(
        {{QStringLiteral("router"), QVariant::fromValue(static_cast<QObject*>(m_root->router()))},
         {QStringLiteral("overlay"), QVariant::fromValue(static_cast<QObject*>(&rootOverlay()))}});
    m_views->load(QUrl(QString::fromLatin1(kAppRootView)));
    if (m_views->rootObjects().isEmpty())
        throw std::runtime_error("the app's root view did not load");
    engine::markStart("root view compiled and created");
    QPointer<QObject> window = m_views->rootObjects().first();
    if (auto* quickWindow = qobject_cast<QQuickWindow*>(window.data())) {
        // On the render thread, as the frame went out.
        connect(quickWindow, &QQuickWindow::frameSwapped, this, [] { engine::markStart("first frame"); },
                static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
        // Then, on this thread, what the first page could do without.
        connect(quickWindow, &QQuickWindow::frameSwapped, this,
                [root = QPointer<AppRoot>(m_root.get())] {
                    if (root)
                        root->afterFirstFrame();
                },
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    followWindowClose(qobject_cast<QWindow*>(window.data()));
    const auto showTitle = [window, root = m_root.get()] {
        const QString title = root->title();
        if (window && !title.isEmpty())
            window->setProperty("title", title);
    };
    showTitle();
    connect(m_root.get(), &AppRoot::shellChanged, this, showTitle);
}

Router* ViewTree::router() const
{
    return m_root ? m_root->router() : nullptr;
}

void ViewTree::showCrashView(const QString& errorText)
{
    showCrashView(errorText, startupProgress(), QLocale::system().name());
}

void ViewTree::showCrashView(const QString& errorText, double progress, const QString& localeName)
{
    clear();
    m_crashState = std::make_unique<AppCrashViewState>(errorText, progress, localeName);
    useNativeTextRendering();
    m_views = std::make_unique<QQmlApplicationEngine>();
    m_views->setInitialProperties(
        {{QStringLiteral("crashState"), QVariant::fromValue(static_cast<QObject*>(m_crashState.get()))}});
    m_views->load(QUrl(QString::fromLatin1(kAppCrashWindow)));
    if (m_views->rootObjects().isEmpty())
        throw std::runtime_error("the crash view did not load");
}

QObject* ViewTree::rootObject() const
{
    if (!m_views || m_views->rootObjects().isEmpty())
        return nullptr;
    return m_views->rootObjects().first();
}

ViewTree* appViewTree()
{
    static QPointer<ViewTree> tree;
    QCoreApplication* application = QCoreApplication::instance();
    if (!tree && application)
        tree = new ViewTree(application);
    return tree.data();
}

} // namespace velmor::app
