#pragma once
// Qt WebEngine shares its graphics context with Qt Quick, which has to be settled before
// the application object exists: the host calls this first thing in main. Nothing links
// the engine: it comes with its QML module when the web-view plugin makes the first view,
// so a start-up never loads it.

namespace velmor::platform {

void prepareWebEngine();

} // namespace velmor::platform
