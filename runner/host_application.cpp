#include "runner/host_application.h"

#include <cstdio>

#include <QApplication>

#include "runner/plugin_registration.h"
#include "velmor/engine/engine.h"
#include "velmor/engine/module_loader.h"

namespace velmor::runner {

int startApp(engine::Engine& engine, engine::ModuleLoader& loader, const QString& modulePath, int argc,
             char** argv)
{
    if (!loader.load(modulePath)) {
        std::fprintf(stderr, "VelmorVPN: %s\n", qPrintable(loader.error()));
        return 2;
    }
    // Plugins are in place before the app's main runs, so its first look-ups find them.
    registerAllPlugins(engine.registry());
    registerChannelPlugins(engine.registry());
    const int status = loader.entry()(&engine, argc, argv);
    if (status != 0)
        std::fprintf(stderr, "VelmorVPN: the app module %s did not start (status %d)\n",
                     qPrintable(modulePath), status);
    return status;
}

int runHostApplication(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The data folder is named after these, so they are fixed before any plugin asks for it.
    QApplication::setOrganizationName(QStringLiteral("Velmor"));
    QApplication::setApplicationName(QStringLiteral("VelmorVPN"));
    engine::Engine engine;
    engine::ModuleLoader loader;
    if (const int status = startApp(engine, loader, engine::ModuleLoader::defaultModulePath(), argc, argv);
        status != 0)
        return status;
    return QApplication::exec();
}

} // namespace velmor::runner
