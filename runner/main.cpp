#include "platform/web_engine_setup.h"
#include "platform/xdg_environment.h"
#include "runner/host_application.h"

#include <sys/stat.h>

int main(int argc, char** argv)
{
    // Whatever the client or its libraries write (logs, analytics, preferences, caches) is
    // the user's alone: files 0600, folders 0700.
    ::umask(077);
    // A relative XDG_* folder is ignored, as the helper ignores it: otherwise the data folder
    // would lie below whatever folder the client was started in.
    velmor::platform::applyXdgBaseRule();
    // Before the application object: the web views share its graphics context.
    velmor::platform::prepareWebEngine();
    return velmor::runner::runHostApplication(argc, argv);
}
