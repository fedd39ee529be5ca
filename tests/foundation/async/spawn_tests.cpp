/*
 * Starts coroutines through spawn, which keeps them running without a Task in the caller's hands,
 * and checks where their results and errors end up. Coroutines wait on the fixture's virtual
 * clock, so a test spawns first and then advances the clock to the moment of interest. Values go
 * to a finishing step tied to a QObject context, while exceptions go to the process-wide async
 * error handler, which SpawnTest replaces with one that collects their descriptions. The last test
 * leaves the fixture aside and reads the Qt log to see what the default handler and a throwing
 * handler do.
 */
#include "app/foundation/async/async_error.h"
#include "app/foundation/async/spawn.h"
#include "tests/support/virtual_time_test.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QtGlobal>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace velmor::app {
namespace {

using Ms = std::chrono::milliseconds;

// The counter is shared because the coroutine may still be running when the caller's scope has
// moved on. It rises before the throw, so it shows that the body got to its end in the failing
// cases too.
QCoro::Task<int> work(Ms after, int value, const char* error, std::shared_ptr<int> progress)
{
    // With 0 ms nothing is awaited, so the body finishes or throws inside the call itself, before
    // spawn receives the Task.
    if (after.count() > 0)
        co_await delay(after);
    ++*progress;
    if (error)
        throw std::runtime_error(error);
    co_return value;
}

// An int has no what(), so describeException must fall back to its fixed text.
QCoro::Task<void> throwNonStandard()
{
    co_await delay(1ms);
    throw 42;
}

class SpawnTest : public VirtualTimeTest {
protected:
    // The handler is process-wide and captures this fixture, so TearDown has to replace it before
    // the fixture is destroyed.
    void SetUp() override
    {
        setAsyncErrorHandler(
            [this](std::exception_ptr error) { m_errors.push_back(describeException(error)); });
    }
    void TearDown() override { setAsyncErrorHandler({}); }

    std::vector<QString> m_errors;
};

TEST_F(SpawnTest, EscapedErrorsReachTheHandler)
{
    struct Case {
        const char* name;
        Ms after;
        const char* error;
    };
    const Case cases[] = {
        {"fails before suspending", 0ms, "early"},
        {"fails after suspending", 10ms, "late"},
        {"succeeds", 10ms, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_errors.clear();
        auto progress = std::make_shared<int>(0);
        spawn(work(c.after, 1, c.error, progress));
        m_clock.advance(c.after);
        EXPECT_EQ(*progress, 1); // ran to its end although nobody holds the Task
        if (c.error) {
            EXPECT_EQ(m_errors, (std::vector<QString>{QString::fromUtf8(c.error)}));
        } else {
            EXPECT_TRUE(m_errors.empty());
        }
    }

    m_errors.clear();
    spawn(throwNonStandard());
    m_clock.advance(1ms);
    EXPECT_EQ(m_errors, (std::vector<QString>{QStringLiteral("an exception of unknown type")}));
}

TEST_F(SpawnTest, TheFinishingStepRunsOnlyWhileTheContextLives)
{
    struct Case {
        const char* name;
        bool destroyContext;
        const char* error;
        std::vector<int> delivered;
        std::size_t errors;
    };
    // The context decides only about delivery: a failure is counted once whether the context lives
    // or not, and a failed task delivers no value.
    const Case cases[] = {
        {"context alive", false, nullptr, {7}, 0},
        {"context destroyed", true, nullptr, {}, 0},
        {"failure, context alive", false, "boom", {}, 1},
        {"failure, context destroyed", true, "boom", {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_errors.clear();
        auto context = std::make_unique<QObject>();
        auto progress = std::make_shared<int>(0);
        // The finishing step holds a reference to this vector, so the clock must reach the 10 ms
        // within the same iteration.
        std::vector<int> delivered;
        spawn(work(10ms, 7, c.error, progress), context.get(),
              [&delivered](int value) { delivered.push_back(value); });
        // Destroyed after spawn but before the timer is due, so the task itself still runs and its
        // step is skipped.
        if (c.destroyContext)
            context.reset();
        m_clock.advance(10ms);
        EXPECT_EQ(*progress, 1);
        EXPECT_EQ(delivered, c.delivered);
        EXPECT_EQ(m_errors.size(), c.errors);
    }
}

TEST_F(SpawnTest, ErrorsFromTheFinishingStepReachTheHandler)
{
    QObject context;
    auto progress = std::make_shared<int>(0);
    // The task succeeds here; the exception comes from the step that receives its value, and it
    // must take the same way to the handler.
    spawn(work(1ms, 1, nullptr, progress), &context,
          [](int) { throw std::runtime_error("handler step failed"); });
    m_clock.advance(1ms);
    EXPECT_EQ(m_errors, (std::vector<QString>{QStringLiteral("handler step failed")}));
}

QCoro::Task<void> waitOnly(Ms after)
{
    co_await delay(after);
}

TEST_F(SpawnTest, VoidTasksWithAContext)
{
    QObject context;
    int done = 0;
    spawn(waitOnly(5ms), &context, [&done] { ++done; });
    // The task is due at 5 ms: at 4 ms the step has not run, and one more millisecond runs it
    // once.
    m_clock.advance(4ms);
    EXPECT_EQ(done, 0);
    m_clock.advance(1ms);
    EXPECT_EQ(done, 1);
}

// The default handler and a failing handler both end in the log, never in a crash.
std::vector<std::pair<QtMsgType, QString>> g_messages;

// qInstallMessageHandler takes a plain function pointer, which cannot capture, so the messages are
// gathered in a namespace variable.
void captureMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    g_messages.emplace_back(type, text);
}

TEST(AsyncErrorHandler, DefaultLogsAndAFailingHandlerIsContained)
{
    g_messages.clear();
    const auto previous = qInstallMessageHandler(captureMessage);
    setAsyncErrorHandler({});
    reportAsyncError(std::make_exception_ptr(std::runtime_error("disk full")));
    setAsyncErrorHandler([](std::exception_ptr) { throw std::logic_error("handler bug"); });
    // The handler's own exception is what gets logged. The null report after it adds no message,
    // which is why two are expected in total.
    reportAsyncError(std::make_exception_ptr(std::runtime_error("ignored")));
    reportAsyncError(nullptr);
    // Both handlers are put back before the assertions, because a failed ASSERT_EQ returns from
    // the test at once.
    setAsyncErrorHandler({});
    qInstallMessageHandler(previous);

    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_EQ(g_messages[0].first, QtCriticalMsg);
    EXPECT_TRUE(g_messages[0].second.contains(QStringLiteral("disk full")));
    EXPECT_EQ(g_messages[1].first, QtCriticalMsg);
    EXPECT_TRUE(g_messages[1].second.contains(QStringLiteral("handler bug")));
}

} // namespace
} // namespace velmor::app
