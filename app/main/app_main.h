#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velmor::engine {
class Engine;
}

namespace velmor::app {

struct ServiceEnvironment;

// What the command line asks of the app.
struct StartArguments {
    // "--uninstallDriver": end at once, with no interface.
    bool uninstallDriver = false;
    // The language of the first "--lang=" option, when it is "en" or "zh_hans".
    std::optional<QString> language;
};

// The options, without the program's name.
[[nodiscard]] StartArguments parseStartArguments(const QStringList& options);

// The app's main: reads the command line (the program's name first) and starts the
// guarded start-up on the engine it was loaded by, without waiting for it; the runner then
// runs the event loop. Returns 0.
int main(engine::Engine& engine, const QStringList& arguments);

// The engine the app runs on; valid once main has been called.
[[nodiscard]] engine::Engine& hostEngine();

// Removes the network driver of platforms that have one, then ends the process with code
// 0 whether or not there was one. This platform has no driver library.
void uninstallDriver();

// The services' environment on `engine`, with the deployment settings' app key and
// analytics options. Throws SettingsError for bad settings.
[[nodiscard]] ServiceEnvironment serviceEnvironmentFor(engine::Engine& engine);

} // namespace velmor::app
