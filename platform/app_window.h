#pragma once

class QWindow;

namespace velmor::platform {

// The app's top-level window: the one named "mainWindow" when there is one, else the
// first top-level Qt Quick window that is a plain window (not a pop-up or a transient
// dialog). Null before the view tree has made it.
[[nodiscard]] QWindow* findAppWindow();

// Brings the client to the front when the user asks for it from outside (a second launch, a
// handed-over link, a tapped notification): when none of the app's windows is visible, each
// hidden one is shown, raised and activated; when one is visible, nothing changes.
void restoreWindows();

} // namespace velmor::platform
