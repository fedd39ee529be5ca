#pragma once
// The runner calls `velmor_app_main`; `main` runs the start-up body under the error guard
// (services, install parameters from the clipboard, window manager, app context, which hands
// the identity and the install parameters to the request routine, the runner's `init` and
// `get_status`, tray, window) and a failure anywhere replaces the interface with the crash
// view. The app's window is made by QML at the end of the start-up; its texts are drawn with
// the desktop's glyph rendering (native text rendering, set by the view tree before any window
// is made), not Qt Quick's distance fields, which cost a fresh profile's first frame a glyph
// cache built on the GPU; the window manager keeps size, limit and title requests until a
// window named "mainWindow" appears. Closing that window hides it while the desktop shows the
// tray (the tray brings it back); on a desktop without a tray a close runs the tray's quit
// instead (the tunnel off and awaited, then the window closed and the application ended), so
// the client never runs on with no way back but a second launch.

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
