#pragma once
#include <chrono>

#include <QString>

namespace velmor::engine {
class Engine;
class ModuleLoader;
}

namespace velmor::platform {
class AppLinksPlugin;
}

namespace velmor::runner {

class VPNPlugin;

// Starts the engine, registers the plugins, loads the app module from modulePath and runs
// its entry. Returns 0 when the app has started; otherwise prints one line naming the
// module path and the reason to standard error and returns non-zero.
// The loader must outlive the process's use of the module.
[[nodiscard]] int startApp(engine::Engine& engine, engine::ModuleLoader& loader, const QString& modulePath,
                           int argc, char** argv);

// A link a later launch handed over: delivered to the app's links (none: dropped), and the
// client's windows brought back from the tray to show where it leads.
void takeHandedOverLink(platform::AppLinksPlugin* links, const QString& link);

// The quit-time step: returns at once in packet-tunnel mode; in helper mode stops the helper
// tunnel and waits for that at most 5 seconds.
void stopTunnelAtQuit(VPNPlugin& plugin);

// Ends the event loop as the tray's quit does (the windows close, the loop exits with 0)
// when the process gets SIGTERM or SIGINT. The signal is read on a thread of its own and the
// quit posted; when the window's thread is too busy to take it, or to end the loop, within
// platform::kQuitLimit, the process ends from another thread with code 0 (without the
// quit-time step, which needs the window's thread). The tray's Quit goes the same way
// (platform/quit_guard.h). Call once, with the application object made.
void quitOnTerminationSignals();

// The program: the application object (the last window's closing does not quit), the
// engine, the app module, then the event loop, and the quit-time step once it has ended,
// after which the process ends with the loop's status. A launch while a client is running
// hands it the launch's link (which also brings its windows back), or without one asks it to
// restore its windows, and ends with 0.
int runHostApplication(int argc, char** argv);

} // namespace velmor::runner
