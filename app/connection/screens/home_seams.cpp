/*
 * Keeps one process-wide set of hooks, built on first use, which a reset overwrites in place.
 */
#include "app/connection/screens/home_seams.h"

namespace velmor::app {

HomeSeams& homeSeams()
{
    static HomeSeams seams;
    return seams;
}

void resetHomeSeams()
{
    homeSeams() = HomeSeams{};
}

} // namespace velmor::app
