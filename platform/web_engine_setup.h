#pragma once
// Qt WebEngine shares its graphics context with Qt Quick, which has to be settled before
// the application object exists: the host calls this first thing in main. Only the host
// links the engine; everything else reaches the view through the web-view plugin.

namespace velmor::platform {

void prepareWebEngine();

} // namespace velmor::platform
