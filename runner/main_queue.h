#pragma once
// The main thread's queue: work posted from any thread runs there, in order; work posted
// with a delay runs once it is due. Nothing posted is ever cancelled.
#include <chrono>
#include <functional>

namespace velmor::runner {

class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void post(std::function<void()> work) = 0;
    virtual void postAfter(std::chrono::milliseconds delay, std::function<void()> work) = 0;
    // The queue's clock: what `postAfter` counts delays on.
    [[nodiscard]] virtual std::chrono::milliseconds now() const = 0;
};

// The application's main queue (the Qt event loop of the main thread).
[[nodiscard]] MainQueue& applicationMainQueue();

} // namespace velmor::runner
