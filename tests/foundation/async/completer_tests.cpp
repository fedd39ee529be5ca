/*
 * Coroutines wait on a Completer, and the tests settle it with a value or an exception and look at
 * what the waiters saw. awaitInto turns either outcome into a log line, so order and content are
 * checked together. Waiters resume inside complete() or fail(), which is why the log can be read
 * straight after the call without running an event loop. Completers are passed by value, and the
 * copies share one outcome.
 */
#include "app/foundation/async/completer.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmor::app {
namespace {

// The try block spans the await because a failure is rethrown there. The log is a plain pointer
// and must outlive a suspended call.
QCoro::Task<void> awaitInto(Completer<std::string> completer, int id, std::vector<std::string>* log)
{
    try {
        const std::string value = co_await completer;
        log->push_back(std::to_string(id) + ":" + value);
    } catch (const std::exception& e) {
        log->push_back(std::to_string(id) + ":error " + e.what());
    }
}

TEST(Completer, EveryAwaiterGetsTheValueInTheOrderTheyWaited)
{
    Completer<std::string> completer;
    std::vector<std::string> log;
    auto first = awaitInto(completer, 1, &log);
    auto second = awaitInto(completer, 2, &log);
    auto third = awaitInto(completer, 3, &log);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(completer.isCompleted());

    // Returns true because this call settled the outcome; the three waiters have run by the time
    // it returns.
    EXPECT_TRUE(completer.complete("ready"));
    EXPECT_EQ(log, (std::vector<std::string>{"1:ready", "2:ready", "3:ready"}));

    // Late awaiters resume at once, with the same value.
    auto late = awaitInto(completer, 4, &log);
    EXPECT_TRUE(late.isReady());
    EXPECT_EQ(log.back(), "4:ready");
}

TEST(Completer, EveryAwaiterRethrowsTheFailure)
{
    Completer<std::string> completer;
    std::vector<std::string> log;
    auto first = awaitInto(completer, 1, &log);
    auto second = awaitInto(completer, 2, &log);
    EXPECT_TRUE(completer.fail(std::make_exception_ptr(std::runtime_error("offline"))));
    auto late = awaitInto(completer, 3, &log);
    EXPECT_EQ(log, (std::vector<std::string>{"1:error offline", "2:error offline",
                                             "3:error offline"}));
}

TEST(Completer, OnlyTheFirstOutcomeCounts)
{
    enum class Step { Value, OtherValue, Failure };
    // steps are applied in order, accepted holds the result expected from each, and seen is the
    // line a waiter should log. For "value then failure", the calls return true and false, and the
    // log reads "1:first" twice.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<bool> accepted;
        std::string seen;
    };
    const Case cases[] = {
        {"value twice", {Step::Value, Step::OtherValue}, {true, false}, "1:first"},
        {"value then failure", {Step::Value, Step::Failure}, {true, false}, "1:first"},
        {"failure then value", {Step::Failure, Step::Value}, {true, false}, "1:error broken"},
        {"failure twice", {Step::Failure, Step::Failure}, {true, false}, "1:error broken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Completer<std::string> completer;
        std::vector<std::string> log;
        // Starts waiting before the first step, so it sees the outcome as it is set.
        auto waiter = awaitInto(completer, 1, &log);
        std::vector<bool> accepted;
        for (const Step step : c.steps) {
            switch (step) {
            case Step::Value:
                accepted.push_back(completer.complete("first"));
                break;
            case Step::OtherValue:
                accepted.push_back(completer.complete("second"));
                break;
            case Step::Failure:
                accepted.push_back(
                    completer.fail(std::make_exception_ptr(std::runtime_error("broken"))));
                break;
            }
        }
        // Joins after the last step and reuses id 1, so both log lines can be compared with the
        // same text. A rejected step that still replaced the outcome would show here.
        auto late = awaitInto(completer, 1, &log);
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(log, (std::vector<std::string>{c.seen, c.seen}));
    }
}

// Awaits through future() and returns its own number, which shows that the coroutine got past the
// await.
QCoro::Task<int> awaitVoidThen(Completer<> completer, int result)
{
    co_await completer.future();
    co_return result;
}

TEST(Completer, VoidCompleterWakesAllAndReportsFailure)
{
    Completer<> completer;
    auto a = awaitVoidThen(completer, 1);
    auto b = awaitVoidThen(completer, 2);
    EXPECT_FALSE(a.isReady());
    EXPECT_TRUE(completer.complete());
    EXPECT_FALSE(completer.complete());
    EXPECT_EQ(runTask(std::move(a)), 1);
    EXPECT_EQ(runTask(std::move(b)), 2);

    Completer<> failed;
    // Fails before anyone waits; the exception is kept and thrown at the later await.
    failed.fail(std::make_exception_ptr(std::runtime_error("nope")));
    EXPECT_THROW(runTask(awaitVoidThen(failed, 3)), std::runtime_error);
}

TEST(Completer, NullFailureBecomesALogicError)
{
    Completer<int> completer;
    // Rethrowing a null exception_ptr is undefined behaviour, so waiters get a logic_error in its
    // place.
    completer.fail(nullptr);
    EXPECT_THROW(runTask(completer.future()), std::logic_error);
}

// The first waiter to resume destroys the Completer whose complete() is still running. The second
// must get its value all the same, and its own reset() then finds the pointer already empty.
QCoro::Task<void> awaitAndDestroyOwner(Completer<int> completer,
                                       std::shared_ptr<std::unique_ptr<Completer<int>>> owner,
                                       std::vector<int>* log)
{
    log->push_back(co_await completer);
    owner->reset(); // the object that was completing us goes away
}

TEST(Completer, SurvivesAnAwaiterDestroyingTheCompleterWhileItResumes)
{
    auto owner = std::make_shared<std::unique_ptr<Completer<int>>>(std::make_unique<Completer<int>>());
    std::vector<int> log;
    // Dereferencing twice copies the Completer into the coroutine, so the waiter does not depend
    // on the object it later destroys.
    auto first = awaitAndDestroyOwner(**owner, owner, &log);
    auto second = awaitAndDestroyOwner(**owner, owner, &log);
    (*owner)->complete(7);
    EXPECT_EQ(log, (std::vector<int>{7, 7}));
    EXPECT_EQ(*owner, nullptr);
}

TEST(Completer, CopiesShareOneOutcome)
{
    Completer<int> original;
    Completer<int> copy = original;
    // The future is taken from one copy before the other is completed, so the value has to travel
    // through the shared state.
    auto waiter = original.future();
    copy.complete(42);
    EXPECT_TRUE(original.isCompleted());
    EXPECT_EQ(runTask(std::move(waiter)), 42);
}

} // namespace
} // namespace velmor::app
