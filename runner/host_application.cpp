#include "runner/host_application.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include <QApplication>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QWindow>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/app_links_plugin.h"
#include "platform/app_window.h"
#include "platform/quit_guard.h"
#include "runner/plugin_registration.h"
#include "runner/single_instance.h"
#include "runner/vpn_plugin.h"
#include "velmor/engine/engine.h"
#include "velmor/engine/module_loader.h"
#include "velmor/engine/start_trace.h"
#include "velmor/engine/plugins/app_links.h"

namespace velmor::runner {

int startApp(engine::Engine& engine, engine::ModuleLoader& loader, const QString& modulePath, int argc,
             char** argv)
{
    if (!loader.load(modulePath)) {
        std::fprintf(stderr, "VelmorVPN: %s\n", qPrintable(loader.error()));
        return 2;
    }
    engine::markStart("module loaded");
    // Plugins are in place before the app's main runs, so its first look-ups find them.
    QString problem;
    if (!registerAllPlugins(engine.registry(), &problem)) {
        std::fprintf(stderr, "VelmorVPN: %s\n", qPrintable(problem));
        return 2;
    }
    registerChannelPlugins(engine.registry());
    engine::markStart("plugins registered");
    const int status = loader.entry()(&engine, argc, argv);
    engine::markStart("module entry returned");
    if (status != 0)
        std::fprintf(stderr, "VelmorVPN: the app module %s did not start (status %d)\n",
                     qPrintable(modulePath), status);
    return status;
}

namespace {

int g_signalWriter = -1;
// Set once the event loop has ended.
std::atomic<bool> g_loopEnded{false};

void onTerminationSignal(int)
{
    const char byte = 1;
    (void)!::write(g_signalWriter, &byte, 1);
}

} // namespace

void takeHandedOverLink(platform::AppLinksPlugin* links, const QString& link)
{
    if (links)
        links->deliver(link);
    platform::restoreWindows();
}

void stopTunnelAtQuit(VPNPlugin& plugin)
{
    if (plugin.hasPacketTunnel)
        return;
    // Shared: the stop may finish on another thread after the wait has given up.
    auto stopped = std::make_shared<QSemaphore>(0);
    plugin.stopHelperTunnel([stopped] { stopped->release(); });
    stopped->tryAcquire(1, 5000);
}

void quitOnTerminationSignals()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        std::fprintf(stderr, "VelmorVPN: no socket pair for the termination signals; they end the process at once\n");
        return;
    }
    g_signalWriter = ends[0];
    // The pipe is read on a thread of its own, so that a signal is taken even while the
    // window's thread is busy; the quit is posted to the event loop, and a loop too busy to
    // take it, or to end after taking it, is left to the quit guard, which ends the process.
    std::thread([reader = ends[1]] {
        char byte = 0;
        for (;;) {
            const ssize_t got = ::read(reader, &byte, 1);
            if (got == 1)
                break;
            if (got < 0 && errno == EINTR)
                continue;
            return;
        }
        platform::postQuitOrEnd(
            [] {
                for (QWindow* window : QGuiApplication::topLevelWindows())
                    window->close();
                QCoreApplication::exit(0);
            },
            "the termination signal", &g_loopEnded);
    }).detach();
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

int runHostApplication(int argc, char** argv)
{
    engine::markStart("host started");
    QApplication application(argc, argv);
    engine::markStart("application made");
    QApplication::setQuitOnLastWindowClosed(false);
    // The data folder is named after these, so they are fixed before any plugin asks for it.
    QApplication::setOrganizationName(QStringLiteral("Velmor"));
    QApplication::setApplicationName(QStringLiteral("VelmorVPN"));

    // A launch goes to the client that is already running, when there is one: its link, or a
    // request to restore the windows.
    const std::optional<QString> instanceName = singleInstanceName();
    const std::optional<QString> link = platform::AppLinksPlugin::linkArgument(QApplication::arguments().mid(1));
    if (instanceName && (link ? handOverLink(*instanceName, *link) : handOverReopen(*instanceName)))
        return 0;
    quitOnTerminationSignals();

    // The engine and the module stay to the end of the process: the app's objects, which hang
    // on the application object and go with it, use the engine's plugins and the module's code.
    static engine::Engine* const engineObject = new engine::Engine;
    static engine::ModuleLoader* const loaderObject = new engine::ModuleLoader;
    engine::Engine& engine = *engineObject;
    engine::ModuleLoader& loader = *loaderObject;
    if (const int status = startApp(engine, loader, engine::ModuleLoader::defaultModulePath(), argc, argv);
        status != 0)
        return status;

    int status = 0;
    {
        auto* links = dynamic_cast<platform::AppLinksPlugin*>(engine.registry().plugin<engine::plugins::AppLinks>());
        LinkServer server(
            instanceName.value_or(QString()),
            [links](const QString& received) { takeHandedOverLink(links, received); }, platform::restoreWindows);
        if (!instanceName)
            std::fprintf(stderr, "VelmorVPN: no private folder for the link socket; links of later launches are not taken\n");
        else if (!server.listen())
            std::fprintf(stderr, "VelmorVPN: another client takes the links of %s\n", qPrintable(*instanceName));
        status = QApplication::exec();
        g_loopEnded.store(true);
        // The link socket goes with its server, before the quit-time step.
    }
    stopTunnelAtQuit(VPNPlugin::shared());
    // The process ends here, without tearing down the application object or the libraries'
    // global state: exchanges still in flight at the quit are never resumed, and their network
    // managers' own threads go on running (in the middle of a handshake, say) while the
    // application object and the TLS backend would be pulled from under them. Everything the
    // client keeps is written as it changes, so nothing waits for a destructor.
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace velmor::runner
