#include "runner/host_application.h"

#include <cstdio>
#include <optional>

#include <QApplication>

#include "platform/app_links_plugin.h"
#include "runner/plugin_registration.h"
#include "runner/single_instance.h"
#include "velmor/engine/engine.h"
#include "velmor/engine/module_loader.h"
#include "velmor/engine/plugins/app_links.h"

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

    // A launch by a link goes to the client that is already running, when there is one.
    const std::optional<QString> instanceName = singleInstanceName();
    const std::optional<QString> link = platform::AppLinksPlugin::linkArgument(QApplication::arguments().mid(1));
    if (link && instanceName && handOverLink(*instanceName, *link))
        return 0;

    engine::Engine engine;
    engine::ModuleLoader loader;
    if (const int status = startApp(engine, loader, engine::ModuleLoader::defaultModulePath(), argc, argv);
        status != 0)
        return status;

    auto* links = dynamic_cast<platform::AppLinksPlugin*>(engine.registry().plugin<engine::plugins::AppLinks>());
    LinkServer server(instanceName.value_or(QString()), [links](const QString& received) {
        if (links)
            links->deliver(received);
    });
    if (!instanceName)
        std::fprintf(stderr, "VelmorVPN: no private folder for the link socket; links of later launches are not taken\n");
    else if (!server.listen())
        std::fprintf(stderr, "VelmorVPN: another client takes the links of %s\n", qPrintable(*instanceName));
    return QApplication::exec();
}

} // namespace velmor::runner
