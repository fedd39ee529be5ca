#include "platform/web_engine_setup.h"

#include <QtWebEngineQuick/qtwebenginequickglobal.h>

namespace velmor::platform {

void prepareWebEngine()
{
    QtWebEngineQuick::initialize();
}

} // namespace velmor::platform
