#include "runner/host_application.h"

#include <sys/stat.h>

int main(int argc, char** argv)
{
    // Whatever the client or its libraries write (logs, analytics, preferences, caches) is
    // the user's alone: files 0600, folders 0700.
    ::umask(077);
    return velmor::runner::runHostApplication(argc, argv);
}
