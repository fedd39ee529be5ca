#pragma once

class QWindow;

namespace velmor::platform {

// The app's top-level window: the one named "mainWindow" when there is one, else the
// first top-level Qt Quick window that is a plain window (not a pop-up or a transient
// dialog). Null before the view tree has made it.
[[nodiscard]] QWindow* findAppWindow();

} // namespace velmor::platform
