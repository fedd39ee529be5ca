#pragma once

#include <QStringList>

namespace velmor::engine {
class Engine;
}

namespace velmor::app {

// The app's main: starts the interface on the engine it was loaded by and returns;
// the runner then runs the event loop. Returns 0 when the app has started.
int main(engine::Engine& engine, const QStringList& arguments);

// The engine the app runs on; valid once main has been called.
[[nodiscard]] engine::Engine& hostEngine();

} // namespace velmor::app
