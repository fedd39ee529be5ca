#pragma once
// The guarded start-up body: services, install parameters, the window manager, the tunnel
// access, the device identity, the runner's tunnel core, the tray and the fixed-size
// window, then the app root. Each step writes its checkpoint code to the production log and
// sets the start-up progress; a failure replaces the interface with the crash view.
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace velmor::app {

struct StartupHooks {
    // Sets the environment the services are built from; by default from the host engine
    // and the deployment settings.
    std::function<void()> prepareServices;
    // Starts the view tree with the app root.
    std::function<void()> startRoot;
    // Replaces the whole interface with the crash view showing `errorText`.
    std::function<void(const QString& errorText)> showCrashView;
    // How long the install parameters may take to read.
    std::chrono::milliseconds clipboardBound{2000};
};

// The process-wide hooks.
[[nodiscard]] StartupHooks& startupHooks();
void resetStartupHooks();

// Runs once per process; never lets an error escape.
QCoro::Task<void> runMainBody();

// Writes the code to the production log.
QCoro::Task<void> startupCheckpoint(QString code);

// Writes the error to both logs and, with an event name, sends it to analytics as
// {reason: the error's text} once the analytics service is ready.
QCoro::Task<void> reportStartupError(std::exception_ptr error, std::optional<QString> eventName = std::nullopt);

// The error guard: every error that escapes an asynchronous task of the app is reported
// as "error_app_async".
void reportAsyncStartupError(std::exception_ptr error);

inline constexpr int kWindowWidth = 420;
inline constexpr int kWindowHeight = 720;

} // namespace velmor::app
