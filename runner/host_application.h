#pragma once

#include <QString>

namespace velmor::engine {
class Engine;
class ModuleLoader;
}

namespace velmor::runner {

// Starts the engine, registers the plugins, loads the app module from modulePath and runs
// its entry. Returns 0 when the app has started; otherwise prints one line naming the
// module path and the reason to standard error and returns non-zero.
// The loader must outlive the process's use of the module.
[[nodiscard]] int startApp(engine::Engine& engine, engine::ModuleLoader& loader, const QString& modulePath,
                           int argc, char** argv);

// The program: the application object (the last window's closing does not quit), the
// engine, the app module, then the event loop.
int runHostApplication(int argc, char** argv);

} // namespace velmor::runner
