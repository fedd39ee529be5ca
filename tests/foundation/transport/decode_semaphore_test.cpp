// The decoding slots: two at most, waiters served in arrival order, a slot handed over on
// release, and a time-out that takes a waiter out of the line. On a virtual clock.
#include "app/foundation/transport/message_connection.h"

#include "app/foundation/async/spawn.h"
#include "tests/support/virtual_clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;

struct Log {
    std::vector<std::string> entries;
};

QCoro::Task<void> waitForSlot(DecodeSemaphore* semaphore, std::optional<std::chrono::milliseconds> timeout,
                              std::string name, std::shared_ptr<Log> log)
{
    try {
        co_await semaphore->acquire(timeout);
        log->entries.push_back(name + " got");
    } catch (const DecodeSlotTimeout& error) {
        log->entries.push_back(name + " " + error.what());
    }
}

class DecodeSlots : public ::testing::Test {
protected:
    VirtualClock m_clock;
    ScopedClockOverride m_useClock{m_clock};
    DecodeSemaphore m_semaphore;
    std::shared_ptr<Log> m_log = std::make_shared<Log>();

    void start(const char* name, std::optional<std::chrono::milliseconds> timeout = std::nullopt)
    {
        spawn(waitForSlot(&m_semaphore, timeout, name, m_log));
        processPendingEvents();
    }
};

TEST_F(DecodeSlots, TryAcquireTakesAtMostTwo)
{
    EXPECT_EQ(m_semaphore.maximum(), 2);
    EXPECT_TRUE(m_semaphore.tryAcquire());
    EXPECT_TRUE(m_semaphore.tryAcquire());
    EXPECT_FALSE(m_semaphore.tryAcquire());
    EXPECT_EQ(m_semaphore.taken(), 2);
    m_semaphore.release();
    EXPECT_EQ(m_semaphore.taken(), 1);
    EXPECT_TRUE(m_semaphore.tryAcquire());
    m_semaphore.release();
    m_semaphore.release();
    EXPECT_EQ(m_semaphore.taken(), 0);
    // A release too many does not make a third slot.
    m_semaphore.release();
    EXPECT_EQ(m_semaphore.taken(), 0);
    EXPECT_TRUE(m_semaphore.tryAcquire());
    EXPECT_TRUE(m_semaphore.tryAcquire());
    EXPECT_FALSE(m_semaphore.tryAcquire());
}

TEST_F(DecodeSlots, WaitersAreServedInArrivalOrderAndTheSlotIsHandedOver)
{
    start("a");
    start("b");
    start("c");
    start("d");
    EXPECT_EQ(m_log->entries, (std::vector<std::string>{"a got", "b got"}));
    EXPECT_EQ(m_semaphore.waiting(), 2);

    m_semaphore.release();
    EXPECT_EQ(m_log->entries.back(), "c got");
    // Handed over, not freed: nobody else can slip in.
    EXPECT_EQ(m_semaphore.taken(), 2);
    EXPECT_FALSE(m_semaphore.tryAcquire());

    m_semaphore.release();
    EXPECT_EQ(m_log->entries.back(), "d got");
    EXPECT_EQ(m_semaphore.waiting(), 0);
    m_semaphore.release();
    m_semaphore.release();
    EXPECT_EQ(m_semaphore.taken(), 0);
}

TEST_F(DecodeSlots, ATimeOutTakesTheWaiterOutOfTheLine)
{
    ASSERT_TRUE(m_semaphore.tryAcquire());
    ASSERT_TRUE(m_semaphore.tryAcquire());
    start("early", 500ms);
    start("late", 2s);
    m_clock.advance(499ms);
    EXPECT_TRUE(m_log->entries.empty());
    m_clock.advance(1ms);
    EXPECT_EQ(m_log->entries, (std::vector<std::string>{"early Decrypt semaphore timeout"}));
    EXPECT_EQ(m_semaphore.waiting(), 1);

    // The slot goes to the one still waiting, whose own timer then never fires.
    m_semaphore.release();
    EXPECT_EQ(m_log->entries.back(), "late got");
    m_clock.advance(5s);
    EXPECT_EQ(m_log->entries.size(), 2u);
    EXPECT_EQ(m_semaphore.taken(), 2);
}

TEST_F(DecodeSlots, ReleaseWithNobodyWaitingFreesTheSlot)
{
    ASSERT_TRUE(m_semaphore.tryAcquire());
    ASSERT_TRUE(m_semaphore.tryAcquire());
    start("gone", 100ms);
    m_clock.advance(100ms);
    m_semaphore.release();
    EXPECT_EQ(m_semaphore.taken(), 1);
    start("free");
    EXPECT_EQ(m_log->entries.back(), "free got");
}

} // namespace
} // namespace velmor::app
