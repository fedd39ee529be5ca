// A main queue for tests: work posted from any thread waits until the test runs it on the
// test's thread, and work posted with a delay falls due only as the test moves virtual time.
#pragma once

#include "runner/main_queue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace velmor::runner {

class VirtualMainQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override;
    void postAfter(std::chrono::milliseconds delay, std::function<void()> work) override;

    // Runs what is due now, including what that work posts, until nothing due is left;
    // returns how many ran.
    int runPending();
    // Moves time forward by `duration`, running delayed work at its instant, in time order
    // (ties in posting order).
    void advance(std::chrono::milliseconds duration);
    [[nodiscard]] bool hasPending() const;
    [[nodiscard]] std::chrono::milliseconds now() const override;

private:
    struct Item {
        std::chrono::milliseconds due;
        std::uint64_t sequence;
        std::function<void()> work;
    };
    // The next item due at or before `limit`, taken out of the queue; false when none.
    bool takeDue(std::chrono::milliseconds limit, Item& item);

    mutable std::mutex m_lock;
    std::chrono::milliseconds m_now{0};
    std::uint64_t m_sequence = 0;
    std::vector<Item> m_items;
};

} // namespace velmor::runner
