#pragma once
// The toolkit's process-level settings: the platform binding, the preferred orientations
// and the system overlay style. A desktop window has neither orientations nor system bars,
// so the last two are only kept (diagnostics show them); they change nothing on screen.
#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

namespace velmor::app {

// Throws std::runtime_error when the process has no GUI application to show views in.
void ensureUiBindingInitialized();

enum class Orientation { PortraitUp, PortraitDown, LandscapeLeft, LandscapeRight };

void setPreferredOrientations(std::vector<Orientation> orientations);
[[nodiscard]] const std::vector<Orientation>& preferredOrientations();

struct SystemOverlayStyle {
    quint32 navigationBarColor = 0xFF000000;
    bool navigationBarIconsLight = true;
    bool statusBarBrightnessDark = true;
    bool statusBarIconsLight = true;
    friend bool operator==(const SystemOverlayStyle&, const SystemOverlayStyle&) = default;
};

void setSystemOverlayStyle(SystemOverlayStyle style);
[[nodiscard]] std::optional<SystemOverlayStyle> systemOverlayStyle();

// Ends the process with `code`: the event loop stops, at once when it runs, else as soon
// as it starts, and the runner returns the code.
void endProcess(int code);
// Replaces what endProcess does (empty: the default), for tests.
void setProcessEnder(std::function<void(int)> ender);

// Back to a fresh process, for tests.
void resetUiBindingForTesting();

} // namespace velmor::app
