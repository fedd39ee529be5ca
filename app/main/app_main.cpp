#include "app/main/app_main.h"

#include <memory>

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

#include "velmor/engine/engine.h"

namespace velmor::app {

namespace {

engine::Engine* g_engine = nullptr;

const QUrl kRootView(QStringLiteral("qrc:/Velmor/App/shell/qml/Main.qml"));

} // namespace

engine::Engine& hostEngine()
{
    Q_ASSERT(g_engine);
    return *g_engine;
}

int main(engine::Engine& engine, const QStringList& arguments)
{
    Q_UNUSED(arguments);
    g_engine = &engine;
    // Owned by the application object, so the views go before the engine does.
    auto* views = new QQmlApplicationEngine(QCoreApplication::instance());
    views->load(kRootView);
    if (views->rootObjects().isEmpty())
        return 1;
    return 0;
}

} // namespace velmor::app
