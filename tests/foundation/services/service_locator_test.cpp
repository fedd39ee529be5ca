/*
 * Exercises a registry that stores shared objects under their type and tracks when each one is
 * ready. A service becomes ready when its instance is handed over, when its coroutine factory
 * finishes, when its dependencies allow it to be built, or when it signals for itself. Gate holds
 * a factory at a known point, so a test can look at the locator before and after completion. Waits
 * run through runTask on the fixture's m_clock, and their bounds are in that clock's time.
 */
#include "app/foundation/services/service_locator.h"
#include "tests/support/run_task.h"
#include "tests/support/virtual_time_test.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace velmor::app;
using namespace std::chrono_literals;

namespace {

struct Alpha {
    int value = 0;
};
struct Beta {
    int value = 0;
};
struct Gamma {
    int value = 0;
};

// A factory that finishes when the test says so.
struct Gate {
    Completer<void> open;
    int runs = 0;
};

// Counts the run before it suspends, so runs shows that the factory has started even while the
// gate is shut. The frame keeps only a pointer, so the Gate must outlive the suspended coroutine.
QCoro::Task<std::shared_ptr<Alpha>> gatedAlpha(Gate* gate, int value)
{
    ++gate->runs;
    co_await gate->open;
    co_return std::make_shared<Alpha>(Alpha{value});
}

QCoro::Task<std::shared_ptr<Alpha>> readyAlpha()
{
    co_return std::make_shared<Alpha>();
}

QCoro::Task<std::shared_ptr<Beta>> throwingBeta()
{
    throw std::runtime_error("factory failed");
    // Never reached, but the co_return makes this function a coroutine. Without it the throw would
    // leave the call itself instead of being stored in the returned task.
    co_return std::shared_ptr<Beta>();
}

class ServiceLocatorTest : public VirtualTimeTest {
protected:
    ServiceLocator m_locator;
};

} // namespace

TEST_F(ServiceLocatorTest, AnInstanceIsReadyAtOnce)
{
    EXPECT_FALSE(m_locator.isRegistered<Alpha>());
    m_locator.registerInstance(std::make_shared<Alpha>(Alpha{7}));
    EXPECT_TRUE(m_locator.isRegistered<Alpha>());
    EXPECT_TRUE(m_locator.isReadySync<Alpha>());
    EXPECT_EQ(m_locator.get<Alpha>()->value, 7);
    EXPECT_TRUE(runTask(m_clock, m_locator.isReady<Alpha>(1s)));
    // Asking for a type that was never registered gives null, whereas a wait on such a type
    // throws.
    EXPECT_EQ(m_locator.get<Beta>(), nullptr);
}

TEST_F(ServiceLocatorTest, AnAsynchronousSingletonIsReadyWhenItsFactoryCompletes)
{
    Gate gate;
    m_locator.registerSingletonAsync<Alpha>([&gate] { return gatedAlpha(&gate, 1); });
    // Registration itself starts the factory; no get or wait is needed to trigger it.
    EXPECT_EQ(gate.runs, 1);
    EXPECT_TRUE(m_locator.isRegistered<Alpha>());
    EXPECT_FALSE(m_locator.isReadySync<Alpha>());
    EXPECT_EQ(m_locator.get<Alpha>(), nullptr);
    // Not ready within the bound: the wait gives up.
    EXPECT_FALSE(runTask(m_clock, m_locator.isReady<Alpha>(500ms)));
    gate.open.complete();
    // No clock step lies between the two calls: completing the gate resumes the factory and marks
    // the service ready before complete() returns.
    EXPECT_TRUE(m_locator.isReadySync<Alpha>());
    EXPECT_EQ(m_locator.getIfReady<Alpha>()->value, 1);
}

TEST_F(ServiceLocatorTest, DependentsStartOnlyOnceTheirDependenciesAreReady)
{
    Gate gate;
    std::vector<std::string> created;
    m_locator.registerSingletonAsync<Alpha>([&gate] { return gatedAlpha(&gate, 1); });
    // The factory dereferences get<Alpha>() without a check, which holds only because the locator
    // delays it until Alpha is ready. The values trace the chain: Alpha 1, Beta 1 + 1 = 2, Gamma 2
    // + 1 = 3.
    m_locator.registerSingletonWithDependencies<Beta>(
        [&] {
            created.push_back("beta");
            return std::make_shared<Beta>(Beta{m_locator.get<Alpha>()->value + 1});
        },
        {ServiceLocator::keyOf<Alpha>()});
    // Gamma names only Beta; its wait for Alpha follows through Beta.
    m_locator.registerSingletonWithDependencies<Gamma>(
        [&] {
            created.push_back("gamma");
            return std::make_shared<Gamma>(Gamma{m_locator.get<Beta>()->value + 1});
        },
        {ServiceLocator::keyOf<Beta>()});
    EXPECT_TRUE(created.empty());
    EXPECT_FALSE(runTask(m_clock, m_locator.allReady(1s)));
    gate.open.complete();
    EXPECT_EQ(created, (std::vector<std::string>{"beta", "gamma"}));
    EXPECT_EQ(m_locator.get<Gamma>()->value, 3);
    EXPECT_TRUE(runTask(m_clock, m_locator.allReady(1s)));
}

TEST_F(ServiceLocatorTest, AnObjectThatSignalsReadinessIsReadyOnlyWhenItSignals)
{
    m_locator.registerSingletonAsync<Alpha>(readyAlpha, {}, /*signalsReady=*/true);
    // The factory has finished, so the object can be fetched, yet readiness is withheld until the
    // signal. The two states are separate.
    EXPECT_NE(m_locator.get<Alpha>(), nullptr);
    EXPECT_FALSE(m_locator.isReadySync<Alpha>());
    EXPECT_FALSE(runTask(m_clock, m_locator.isReady<Alpha>(1s)));
    EXPECT_TRUE(m_locator.signalReady<Alpha>());
    EXPECT_TRUE(m_locator.isReadySync<Alpha>());
    EXPECT_FALSE(m_locator.signalReady<Alpha>()); // once only
    EXPECT_FALSE(m_locator.signalReady<Beta>());  // not registered
}

// The object may signal while its own factory is still running (its first reload finishes
// before the factory returns); the signal counts once the factory has completed.
TEST_F(ServiceLocatorTest, ASignalDuringTheFactoryCountsWhenItCompletes)
{
    Gate gate;
    m_locator.registerSingletonAsync<Alpha>([&gate] { return gatedAlpha(&gate, 4); }, {}, /*signalsReady=*/true);
    EXPECT_TRUE(m_locator.signalReady<Alpha>());
    EXPECT_FALSE(m_locator.isReadySync<Alpha>());
    gate.open.complete();
    EXPECT_TRUE(m_locator.isReadySync<Alpha>());
}

TEST_F(ServiceLocatorTest, ReplacesARegistrationOnlyWhenAllowed)
{
    m_locator.registerInstance(std::make_shared<Alpha>(Alpha{1}));
    EXPECT_THROW(m_locator.registerInstance(std::make_shared<Alpha>(Alpha{2})), std::logic_error);
    // The refused registration leaves the first object in place.
    EXPECT_EQ(m_locator.get<Alpha>()->value, 1);
    m_locator.setAllowReassignment(true);
    m_locator.registerInstance(std::make_shared<Alpha>(Alpha{2}));
    EXPECT_EQ(m_locator.get<Alpha>()->value, 2);
}

TEST_F(ServiceLocatorTest, RefusesDependenciesThatAreNotRegistered)
{
    EXPECT_THROW(m_locator.registerSingletonWithDependencies<Beta>([] { return std::make_shared<Beta>(); },
                                                                   {ServiceLocator::keyOf<Alpha>()}),
                 std::logic_error);
    // A wait on an unregistered type is an error at once, not a false after the bound.
    EXPECT_THROW(runTask(m_clock, m_locator.isReady<Alpha>(1s)), std::logic_error);
}

TEST_F(ServiceLocatorTest, AFailingFactoryFailsTheWaitsOnItAndItsDependents)
{
    // The factory throws while being registered, but registration returns normally; the exception
    // is kept for the waits.
    m_locator.registerSingletonAsync<Beta>(throwingBeta);
    // Gamma's own factory would succeed, so the runtime_error seen by its wait can come only from
    // Beta.
    m_locator.registerSingletonWithDependencies<Gamma>([] { return std::make_shared<Gamma>(); },
                                                       {ServiceLocator::keyOf<Beta>()});
    EXPECT_FALSE(m_locator.isReadySync<Beta>());
    EXPECT_THROW(runTask(m_clock, m_locator.isReady<Beta>(1s)), std::runtime_error);
    EXPECT_THROW(runTask(m_clock, m_locator.isReady<Gamma>(1s)), std::runtime_error);
    EXPECT_THROW(runTask(m_clock, m_locator.allReady(1s)), std::runtime_error);
}

TEST_F(ServiceLocatorTest, AWaitEndsWhenTheServiceBecomesReady)
{
    Gate gate;
    m_locator.registerSingletonAsync<Alpha>([&gate] { return gatedAlpha(&gate, 5); });
    const auto opener = m_clock.singleShot(200ms, [&gate] { gate.open.complete(); });
    EXPECT_TRUE(runTask(m_clock, m_locator.isReady<Alpha>(1s)));
    // The wait ended with the gate at 200 ms and did not run on to its 1 s bound.
    EXPECT_EQ(m_clock.elapsed(), 200ms);
    EXPECT_TRUE(runTask(m_clock, m_locator.allReady(1s)));
}
