/*
 * Runs groups of coroutines through whenAll on a virtual clock and checks the order of results,
 * the finishing time and the choice of error. Coroutines wait for a given delay, note their value
 * in a shared list and then return or throw. That list therefore holds the order of finishing,
 * which the tests compare with the order of input. runTask drives the combined task and moves the
 * clock as far as it needs.
 */
#include "app/foundation/async/when_all.h"
#include "tests/support/run_task.h"
#include "tests/support/virtual_time_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace velmor::app {
namespace {

struct Spec {
    std::chrono::milliseconds after;
    int value;
    const char* error; // non-null: fail with this message instead
};

// The Spec is taken by value because callers pass temporaries that are gone by the time the
// coroutine resumes. The shared list likewise stays alive as long as a coroutine uses it.
QCoro::Task<int> produce(Spec spec, std::shared_ptr<std::vector<int>> finished)
{
    if (spec.after.count() > 0)
        co_await delay(spec.after);
    // Noted before the throw, so failing tasks appear in the finishing order as well.
    finished->push_back(spec.value);
    if (spec.error)
        throw std::runtime_error(spec.error);
    co_return spec.value;
}

// Drops the value of produce and lets its exception pass through, which gives the same timing and
// failures for Task<void>.
QCoro::Task<void> produceVoid(Spec spec, std::shared_ptr<std::vector<int>> finished)
{
    co_await produce(spec, std::move(finished));
}

using WhenAllTest = VirtualTimeTest;

TEST_F(WhenAllTest, CollectsResultsInInputOrder)
{
    struct Case {
        const char* name;
        std::vector<Spec> specs;
    };
    // In the second case the tasks finish as 2, 3, 1, yet the result must read 1, 2, 3. Zero
    // delays give tasks that are done before whenAll sees them, and the empty list must complete
    // with an empty result.
    const Case cases[] = {
        {"empty", {}},
        {"finishing out of order", {{30ms, 1, nullptr}, {10ms, 2, nullptr}, {20ms, 3, nullptr}}},
        {"some already done", {{0ms, 1, nullptr}, {5ms, 2, nullptr}, {0ms, 3, nullptr}}},
        {"all already done", {{0ms, 4, nullptr}, {0ms, 5, nullptr}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto finished = std::make_shared<std::vector<int>>();
        std::vector<QCoro::Task<int>> tasks;
        std::vector<int> expected;
        for (const auto& spec : c.specs) {
            tasks.push_back(produce(spec, finished));
            expected.push_back(spec.value);
        }
        EXPECT_EQ(runTask(m_clock, whenAll(std::move(tasks))), expected);
    }
}

TEST_F(WhenAllTest, WaitsForEveryTaskThenRethrowsTheEarliestFailureInInputOrder)
{
    auto finished = std::make_shared<std::vector<int>>();
    std::vector<QCoro::Task<int>> tasks;
    tasks.push_back(produce({30ms, 1, nullptr}, finished));
    // Two tasks fail: this one at 20 ms and the next at 5 ms. The later failure is the one
    // rethrown, because it stands earlier in the input.
    tasks.push_back(produce({20ms, 2, "second failed"}, finished));
    tasks.push_back(produce({5ms, 3, "third failed first"}, finished));
    tasks.push_back(produce({40ms, 4, nullptr}, finished));

    const auto start = m_clock.elapsed();
    try {
        runTask(m_clock, whenAll(std::move(tasks)));
        ADD_FAILURE() << "whenAll did not rethrow";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "second failed");
    }
    // The longest delay, not the sum of 95 ms: the tasks run side by side, and the failures at 5
    // and 20 ms do not end the wait early.
    EXPECT_EQ(m_clock.elapsed() - start, 40ms);
    EXPECT_EQ(*finished, (std::vector<int>{3, 2, 1, 4}));
}

TEST_F(WhenAllTest, VoidTasksCompleteTogetherAndReportFailure)
{
    auto finished = std::make_shared<std::vector<int>>();
    std::vector<QCoro::Task<void>> ok;
    ok.push_back(produceVoid({15ms, 1, nullptr}, finished));
    ok.push_back(produceVoid({5ms, 2, nullptr}, finished));
    runTask(m_clock, whenAll(std::move(ok)));
    EXPECT_EQ(*finished, (std::vector<int>{2, 1}));

    finished->clear();
    std::vector<QCoro::Task<void>> failing;
    failing.push_back(produceVoid({5ms, 1, "broken"}, finished));
    failing.push_back(produceVoid({15ms, 2, nullptr}, finished));
    EXPECT_THROW(runTask(m_clock, whenAll(std::move(failing))), std::runtime_error);
    // The second task still finished at 15 ms although the first had failed at 5 ms.
    EXPECT_EQ(*finished, (std::vector<int>{1, 2}));
}

} // namespace
} // namespace velmor::app
