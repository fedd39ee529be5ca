#pragma once
// A quit asked for off the window's thread (a termination signal, the tray's Quit) must end
// the client even while that thread is busy: the quit is posted to the event loop, and when
// the loop does not take it in time the process ends from a thread of its own.
#include <atomic>
#include <chrono>
#include <functional>

namespace velmor::platform {

// How long a quit asked for off the window's thread may take before the process ends: half
// for the window's thread to begin the quit, half (when asked) for the event loop to end.
inline constexpr std::chrono::milliseconds kQuitLimit{800};

// Posts `quit` to the application object's thread, from any thread, and returns at once. A
// thread of its own then waits: when `quit` has not begun within half of kQuitLimit, or, with
// `loopEnded` given, the flag is not set within another half after that, the window's thread
// is busy past helping, and the process ends with code 0 after "VelmorVPN: the window's
// thread is busy; <what> ends the process" on standard error. `loopEnded` must outlive the
// process (a global).
void postQuitOrEnd(std::function<void()> quit, const char* what, const std::atomic<bool>* loopEnded = nullptr);

} // namespace velmor::platform
