/*
 * Writes start-up phase marks to stderr, each with a monotonic time in nanoseconds, when
 * VELMOR_START_TRACE is set to something other than empty or "0".
 */
#include "velmor/engine/start_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace velmor::engine {

namespace {

bool tracing()
{
    // Evaluated once, at the first mark; later changes to the environment have no effect.
    static const bool on = [] {
        const char* value = std::getenv("VELMOR_START_TRACE");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return on;
}

} // namespace

void markStart(const char* phase)
{
    if (!tracing())
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "velmor-start %lld %s\n",
                 static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, phase);
    std::fflush(stderr);
}

} // namespace velmor::engine
