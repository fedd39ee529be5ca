#include "app/main/view_tree.h"

#include "app/foundation/services/startup_progress.h"
#include "app/main/app_crash_view_state.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/router.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QUrl>
#include <QVariant>

#include <stdexcept>

namespace velmor::app {

ViewTree::ViewTree(QObject* parent) : QObject(parent) {}

ViewTree::~ViewTree()
{
    clear();
}

void ViewTree::clear()
{
    m_views.reset();
    m_crashState.reset();
    m_router.reset();
}

void ViewTree::startRoot()
{
    clear();
    m_router = createAppRouter();
    m_views = std::make_unique<QQmlApplicationEngine>();
    m_views->setInitialProperties(
        {{QStringLiteral("router"), QVariant::fromValue(static_cast<QObject*>(m_router.get()))}});
    m_views->load(QUrl(QString::fromLatin1(kAppRootView)));
    if (m_views->rootObjects().isEmpty())
        throw std::runtime_error("the app's root view did not load");
}

void ViewTree::showCrashView(const QString& errorText)
{
    showCrashView(errorText, startupProgress(), QLocale::system().name());
}

void ViewTree::showCrashView(const QString& errorText, double progress, const QString& localeName)
{
    clear();
    m_crashState = std::make_unique<AppCrashViewState>(errorText, progress, localeName);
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
