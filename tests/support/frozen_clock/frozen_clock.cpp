// Preloaded into a child process, this makes its steady clocks stand still: every clock but
// the wall clock answers the first time it ever gave, so no timer of the process ever runs
// out. What a process does under such a clock shows whether it waits on timers to react.
#include <dlfcn.h>
#include <time.h>

#include <array>
#include <atomic>

namespace {

using ClockGetTime = int (*)(clockid_t, struct timespec*);

struct Frozen {
    std::atomic<bool> taken{false};
    std::atomic<long long> seconds{0};
    std::atomic<long> nanoseconds{0};
};

std::array<Frozen, 16> g_frozen;

bool isWallClock(clockid_t id)
{
    return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE || id == CLOCK_TAI;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int clock_gettime(clockid_t id, struct timespec* time)
{
    static const auto real = reinterpret_cast<ClockGetTime>(dlsym(RTLD_NEXT, "clock_gettime"));
    const int result = real(id, time);
    if (result != 0 || isWallClock(id) || id < 0 || static_cast<std::size_t>(id) >= g_frozen.size())
        return result;
    Frozen& frozen = g_frozen[static_cast<std::size_t>(id)];
    bool expected = false;
    if (frozen.taken.compare_exchange_strong(expected, true)) {
        frozen.seconds = time->tv_sec;
        frozen.nanoseconds = time->tv_nsec;
    }
    // A reader racing the first one may see the fields a moment late; it then answers its own
    // first reading, which is just as frozen.
    time->tv_sec = static_cast<time_t>(frozen.seconds.load());
    time->tv_nsec = frozen.nanoseconds.load();
    return 0;
}
