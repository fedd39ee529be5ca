// The message transport for real on loopback, against the stand-in's listener: answers
// reach callers under "data", every failure ends as its numbered code, and long answers are
// decoded on at most two workers.
#include "app/foundation/transport/message_connection.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/transport/api_exceptions.h"
#include "tests/integration/integration_fixture.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;
using standins::MessageScenario;
using Fault = standins::MessageScenario::Fault;

// Spins the event loop until `done` holds or `bound` passes; whether it held.
template<typename Predicate>
bool spinUntil(Predicate done, std::chrono::milliseconds bound = 10s)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // The condition is tested before the clock, so one that already holds returns without
    // spinning, and one that comes true in the last step still counts.
    while (!done()) {
        if (elapsed.elapsed() > bound.count())
            return false;
        detail::spinRealTime(5ms);
    }
    return true;
}

// Holds decoding workers at their start until opened; records who came.
class WorkerGate {
public:
    WorkerGate()
    {
        // The hook keeps a pointer to this object, which is why the gate cannot be copied and its
        // destructor takes the hook out again.
        MessageConnection::setWorkerHookForTesting([this] { enter(); });
    }
    ~WorkerGate()
    {
        // Opening comes first so that a worker still held in enter() is let go at once and does
        // not sit out its time limit.
        open();
        MessageConnection::setWorkerHookForTesting({});
    }
    WorkerGate(const WorkerGate&) = delete;
    WorkerGate& operator=(const WorkerGate&) = delete;

    // This holds only workers that arrive later; one already past the gate is not called back. A
    // test therefore closes the gate before it starts its exchanges.
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void open()
    {
        {
            // The flag changes under the mutex the waiters use, so a worker cannot test it, miss
            // the change and then go to sleep. All are notified because more than one worker may
            // be held.
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    [[nodiscard]] int entered() const { return m_entered.load(); }
    [[nodiscard]] std::set<std::thread::id> threads() const
    {
        // Workers may be inserting at the same time, so the set is copied out under the lock.
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    // Runs on the worker's own thread. The arrival is counted before the wait, so a held worker
    // already shows in entered(), and the wait gives up the mutex, so a second worker can come in
    // and be held beside the first.
    void enter()
    {
        std::unique_lock lock(m_mutex);
        m_threads.insert(std::this_thread::get_id());
        ++m_entered;
        // Bounded, so a failing test cannot leave workers stuck for good.
        m_changed.wait_for(lock, 20s, [this] { return m_open; });
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
    // A running total that is not reset when the gate opens or closes; a test with several cases
    // compares it before and after each one.
    std::atomic<int> m_entered{0};
    std::set<std::thread::id> m_threads;
};

// What one exchange left behind: the answer if it returned, the error map if it threw
// ZorvikException. Read the two only once done is true.
struct Outcome {
    bool done = false;
    std::optional<Json> answer;
    std::optional<Json> error;
};

// The parameters are taken by value because the coroutine outlives the call that starts it. Its
// share of the outcome keeps the target alive for as long as the exchange runs.
QCoro::Task<void> exchangeInto(QUrl url, std::chrono::milliseconds timeout, std::shared_ptr<Outcome> outcome)
{
    Json data = Json::object();
    data["q"] = 1;
    try {
        outcome->answer = co_await MessageConnection::exchange(std::move(url), timeout, std::move(data));
    } catch (const ZorvikException& failure) {
        outcome->error = failure.error();
    }
    // Set last, so whoever polls done from the event loop finds the answer or the error already
    // stored.
    outcome->done = true;
}

// A JSON object text of exactly `length` bytes.
std::string answerOfLength(std::size_t length)
{
    // The empty frame is 11 characters, so a length of 65537 gets 65526 filler characters. The
    // length must be at least 11, as the subtraction is unsigned and would wrap.
    const std::string frame = R"({"blob":""})";
    return R"({"blob":")" + std::string(length - frame.size(), 'y') + R"("})";
}

// Offers two ways in: request() goes through the whole request routine to the host set by
// useHost(), while exchange() calls the transport directly with a full URL and shows its raw
// answer or error map.
class MessageTransport : public StandinTest {
protected:
    int messageHost(MessageScenario scenario = {})
    {
        const int port = m_harness.service().listenMessages(0, std::move(scenario));
        useHost(hostOf(port));
        return port;
    }
    QString hostOf(int port) const { return QString::fromStdString(m_harness.service().messageUrl(port)); }
    QUrl urlOf(int port, const char* path = "/api/v3/ping") const { return QUrl(hostOf(port) + QLatin1String(path)); }

    // Three exchanges at once with a host whose answers are 1 MB long.
    std::vector<std::shared_ptr<Outcome>> threeLongExchanges(std::chrono::milliseconds timeout)
    {
        MessageScenario scenario;
        scenario.fault = Fault::Oversized;
        // This is the length of the blob inside the answer, 1,048,576 characters, as the tests
        // below check; the JSON text around it is slightly longer.
        scenario.oversizedLength = 1u << 20;
        const int port = messageHost(scenario);
        std::vector<std::shared_ptr<Outcome>> outcomes;
        for (int i = 0; i < 3; ++i) {
            outcomes.push_back(std::make_shared<Outcome>());
            // The outcomes are usually still empty when this function returns. The caller has to
            // spin the event loop until they are done.
            spawn(exchangeInto(urlOf(port), timeout, outcomes.back()));
        }
        return outcomes;
    }

    // exchange(), caught: the answer, or the error map of the ZorvikException.
    Outcome exchange(const QUrl& url, std::chrono::milliseconds timeout, Json data = Json::object())
    {
        Outcome outcome;
        try {
            // The outer wait gets 10 seconds more than the exchange, so the exchange's own
            // time-out comes first and shows up as its code.
            outcome.answer = runTask(MessageConnection::exchange(url, timeout, std::move(data)), timeout + 10s);
        } catch (const ZorvikException& failure) {
            outcome.error = failure.error();
        }
        outcome.done = true;
        return outcome;
    }
};

TEST_F(MessageTransport, AServiceAnswerReachesTheCallerUnderData)
{
    const int port = messageHost();
    const Json envelope = request(QStringLiteral("/api/v3/ping"));
    ASSERT_TRUE(envelope.contains("data")) << envelope.dump();
    EXPECT_EQ(envelope["data"]["mark"], "velmor-standin");

    // The service could read the frame: the scrambling matched, and it carries the
    // request's path, host and signed fields in this order.
    const auto messages = m_harness.service().messages(port);
    // Stops the test here if no frame arrived, since the lines below index the first one.
    ASSERT_EQ(messages.size(), 1u);
    const Json& frame = messages[0].frame;
    ASSERT_TRUE(frame.is_object());
    std::vector<std::string> keys;
    for (const auto& item : frame.items())
        keys.push_back(item.key());
    // Comparing the keys as a list checks their order as well as their presence.
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "domain", "data", "timestamp"}));
    EXPECT_EQ(frame["path"], "/api/v3/ping");
    // The host alone travels: the port that is part of the host address does not appear in the
    // domain.
    EXPECT_EQ(frame["domain"], "127.0.0.1");
    EXPECT_EQ(frame["data"]["app"], "brello");
    EXPECT_TRUE(frame["data"].contains("sign"));
    EXPECT_TRUE(frame["timestamp"].is_number_integer());
    // What travelled is not the plain text.
    EXPECT_EQ(messages[0].raw.find("/api/v3/ping"), std::string::npos);
}

TEST_F(MessageTransport, AnAnswerWithItsOwnErrorOrDataKeysStaysUnderData)
{
    const struct {
        const char* answer;
        const char* inner;
    } cases[] = {
        {R"({"status":"ok"})", "status"},
        {R"({"error":{"code":17,"message":"no"}})", "error"},
        {R"({"data":{"x":1}})", "data"},
    };
    // One listener serves all the cases; only its scenario is swapped between requests.
    const int port = messageHost();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        MessageScenario scenario;
        scenario.fixedAnswer = c.answer;
        m_harness.service().setMessageScenario(port, scenario);
        const Json envelope = request(QStringLiteral("/api/v3/node/get"));
        // An "error" key inside the service's answer is still a delivered answer. Only a failure
        // of the transport may put "error" at the top level, where callers look for it.
        EXPECT_FALSE(envelope.contains("error")) << envelope.dump();
        ASSERT_TRUE(envelope.contains("data"));
        EXPECT_EQ(envelope["data"], Json::parse(c.answer));
        EXPECT_TRUE(envelope["data"].contains(c.inner));
    }
}

TEST_F(MessageTransport, OnlyThePathTravelsNotTheQuery)
{
    const int port = messageHost();
    (void)request(QStringLiteral("/light/dispatch/v2?cmd=status"));
    const auto messages = m_harness.service().messages(port);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].frame["path"], "/light/dispatch/v2");
}

TEST_F(MessageTransport, ThePathTravelsAsWrittenStillPercentEncoded)
{
    const int port = messageHost();
    // The request URL encodes the blank and the ideograph; the frame keeps that form.
    (void)request(QStringLiteral("/api/v3/node list/\u4e2d?cmd=a"));
    const auto messages = m_harness.service().messages(port);
    ASSERT_EQ(messages.size(), 1u);
    // The blank becomes %20, and U+4E2D, which is E4 B8 AD in UTF-8, becomes %E4%B8%AD. The query
    // is dropped here too.
    EXPECT_EQ(messages[0].frame["path"], "/api/v3/node%20list/%E4%B8%AD");
}

struct CodeCase {
    // Also picks the set-up, by string comparison in the test below, so a row and its branch must
    // be renamed together. A name that matches no branch gets an ordinary listener, and the case
    // then fails for want of an error.
    const char* name;
    const char* code;
    // Empty: the failure's own text.
    const char* message;
    const char* type;
};

TEST_F(MessageTransport, EveryFailureEndsAsItsCode)
{
    const CodeCase cases[] = {
        {"refused", "6001", "", "ConnectionRefusedError"},
        {"no port", "6001", "No port in the message host address", "ArgumentError"},
        {"reset while the frame is written", "6002", "", "RemoteHostClosedError"},
        {"answer beyond the size limit", "6003", "", "MessageSizeError"},
        {"part of an answer, then silence", "6004", "Connection timeout", "TimeoutException"},
        {"connect never completes", "6004", "Connection timeout", "TimeoutException"},
        {"close without a byte", "6005", "Empty response", "EmptyResponse"},
        {"not UTF-8", "6006", "", "FormatException"},
        {"a JSON array", "6007", "", "TypeError"},
        {"not JSON", "6007", "", "FormatException"},
        {"no decoding slot frees", "6008", "Decrypt queue timeout", "TimeoutException"},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        // Declared outside the branches so the listener stays alive through both the direct
        // exchange and the repeat through request().
        std::optional<test::BlackholeListener> blackhole;
        Json data = Json::object();
        // Long enough not to interfere where another failure is expected; the cases that are about
        // running out of time shorten it to keep the test quick.
        std::chrono::milliseconds timeout = 5s;
        int heldSlots = 0;
        QString host;
        MessageScenario scenario;
        if (name == "refused") {
            host = QStringLiteral("tcp://127.0.0.1:%1").arg(test::refusedPort());
        } else if (name == "no port") {
            host = QStringLiteral("tcp://127.0.0.1");
        } else if (name == "connect never completes") {
            blackhole.emplace();
            host = QStringLiteral("tcp://127.0.0.1:%1").arg(blackhole->port());
            timeout = 400ms;
        } else {
            if (name == "reset while the frame is written") {
                scenario.fault = Fault::ResetUnread;
                // Far more than the socket buffers hold, so the reset meets the write.
                data["pad"] = std::string(16u << 20, 'p');
                // Building and sending that much is slow in unoptimised builds on a busy machine.
                timeout = 20s;
            } else if (name == "answer beyond the size limit") {
                scenario.fault = Fault::Oversized;
                // Just past the limit, so the size check has to be what ends the exchange.
                scenario.oversizedLength = static_cast<std::size_t>(kMaxMessageAnswerBytes) + 10;
                timeout = 20s;
            } else if (name == "part of an answer, then silence") {
                scenario.fault = Fault::PartialThenSilence;
                timeout = 400ms;
            } else if (name == "close without a byte") {
                scenario.fault = Fault::CloseWithoutAnswer;
            } else if (name == "not UTF-8") {
                scenario.fault = Fault::InvalidUtf8;
            } else if (name == "a JSON array") {
                scenario.fault = Fault::JsonArray;
            } else if (name == "not JSON") {
                scenario.fault = Fault::NonJson;
            } else if (name == "no decoding slot frees") {
                scenario.fault = Fault::Oversized;
                timeout = 500ms;
                // With each slot held by the test itself, an answer long enough to need a worker
                // can only queue until its time runs out.
                heldSlots = DecodeSemaphore::kMaximum;
            }
            host = hostOf(m_harness.service().listenMessages(0, scenario));
        }

        for (int i = 0; i < heldSlots; ++i)
            ASSERT_TRUE(DecodeSemaphore::shared().tryAcquire());
        const Outcome outcome = exchange(QUrl(host + QStringLiteral("/api/v3/ping")), timeout, data);
        // Given back before the first assertion on the outcome, because a failed ASSERT leaves the
        // test and the semaphore is shared with the tests that follow.
        for (int i = 0; i < heldSlots; ++i)
            DecodeSemaphore::shared().release();

        // The dump is cut to 200 characters since an unexpected answer may be very large.
        ASSERT_TRUE(outcome.error.has_value()) << (outcome.answer ? outcome.answer->dump().substr(0, 200) : "");
        const Json& error = *outcome.error;
        EXPECT_EQ(error["code"], c.code);
        EXPECT_EQ(error["type"], c.type);
        const std::string message = error["message"].get<std::string>();
        if (*c.message != '\0') {
            EXPECT_EQ(message, c.message);
        } else {
            EXPECT_FALSE(message.empty());
        }
        if (name == "a JSON array") {
            EXPECT_EQ(message.rfind(R"([{"status":"ok"}] - )", 0), 0u) << message;
        } else if (name == "not JSON") {
            EXPECT_EQ(message.rfind("<html>not json</html> - ", 0), 0u) << message;
        } else if (name == "not UTF-8") {
            EXPECT_NE(message.find("offset 13"), std::string::npos) << message;
        }

        // The same failure through the request routine: an error envelope with that code
        // (the cases with large bodies or answers are not repeated, to keep the test quick).
        if (heldSlots == 0 && name != "reset while the frame is written" && name != "answer beyond the size limit") {
            useHost(host);
            RequestOptions options;
            options.timeout = timeout;
            const Json envelope = request(QStringLiteral("/api/v3/ping"), options);
            EXPECT_EQ(errorCode(envelope), c.code);
        }
    }
    // Each failure path, the queue time-out included, must have returned what it took.
    EXPECT_EQ(DecodeSemaphore::shared().taken(), 0);
}

TEST_F(MessageTransport, AnswerSizeDecidesWhereItIsDecoded)
{
    const WorkerGate gate;
    // The rows sit on both sides of each boundary. Up to 65536 bytes the answer is decoded in
    // place; from 65537 it goes to a worker if a slot is free; 524287 is the last length that
    // falls back to decoding in place, and 524288 is the first that counts as long.
    const struct {
        std::size_t length;
        int heldSlots;
        int workers;
    } cases[] = {
        {65536, 0, 0},
        {65537, 0, 1},
        // A medium answer never waits: with no slot free it is decoded in place.
        {65537, DecodeSemaphore::kMaximum, 0},
        {524287, DecodeSemaphore::kMaximum, 0},
        {524288, 0, 1},
    };
    const int port = messageHost();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " bytes, " << c.heldSlots << " slots held");
        MessageScenario scenario;
        scenario.fixedAnswer = answerOfLength(c.length);
        m_harness.service().setMessageScenario(port, scenario);
        // The gate stays open here and serves only as a counter. Its total carries over between
        // cases, so the difference is what counts: the last row goes from 1 to 2.
        const int before = gate.entered();
        for (int i = 0; i < c.heldSlots; ++i)
            ASSERT_TRUE(DecodeSemaphore::shared().tryAcquire());
        const Outcome outcome = exchange(urlOf(port), 5s);
        for (int i = 0; i < c.heldSlots; ++i)
            DecodeSemaphore::shared().release();
        ASSERT_TRUE(outcome.answer.has_value()) << outcome.error->dump();
        // The 11 characters are the JSON around the blob, as in answerOfLength().
        EXPECT_EQ((*outcome.answer)["data"]["blob"].get<std::string>().size(), c.length - 11);
        EXPECT_EQ(gate.entered() - before, c.workers);
        EXPECT_EQ(DecodeSemaphore::shared().taken(), 0);
    }
}

TEST_F(MessageTransport, ThreeLongAnswersAtOnceUseTwoWorkersAndTheThirdWaits)
{
    WorkerGate gate;
    // Closed before the exchanges start; otherwise a worker could finish and free its slot before
    // all three answers are in.
    gate.close();
    const std::vector<std::shared_ptr<Outcome>> outcomes = threeLongExchanges(10s);
    // Both conditions are needed: two workers alone could also mean that the third answer has not
    // arrived yet.
    ASSERT_TRUE(spinUntil([&] { return gate.entered() == 2 && DecodeSemaphore::shared().waiting() == 1; }))
        << gate.entered() << " workers, " << DecodeSemaphore::shared().waiting() << " waiting";
    EXPECT_EQ(DecodeSemaphore::shared().taken(), 2);
    // Still two after a while: the third has no slot while both are busy.
    detail::spinRealTime(100ms);
    EXPECT_EQ(gate.entered(), 2);
    // The decoding must not run on this thread, which drives the event loop.
    EXPECT_EQ(gate.threads().count(std::this_thread::get_id()), 0u);

    gate.open();
    ASSERT_TRUE(spinUntil([&] { return outcomes[0]->done && outcomes[1]->done && outcomes[2]->done; }));
    for (const auto& outcome : outcomes) {
        ASSERT_TRUE(outcome->answer.has_value()) << outcome->error->dump();
        EXPECT_EQ((*outcome->answer)["data"]["blob"].get<std::string>().size(), 1u << 20);
    }
    // Opening the gate lets the first two finish and return their slots; the third then takes one
    // and passes the open gate, which makes three arrivals.
    EXPECT_EQ(gate.entered(), 3);
    EXPECT_EQ(DecodeSemaphore::shared().taken(), 0);
    EXPECT_EQ(DecodeSemaphore::shared().waiting(), 0);
}

TEST_F(MessageTransport, TheWaitingAnswerGives6008WhenNoSlotFreesInTime)
{
    WorkerGate gate;
    gate.close();
    // The 1.5 seconds are well below the 20 seconds a worker can be held, so both slots stay taken
    // until the third answer gives up.
    const std::vector<std::shared_ptr<Outcome>> outcomes = threeLongExchanges(1500ms);
    // Whichever answer came last waits, and gives up when the time-out runs out.
    ASSERT_TRUE(spinUntil([&] {
        int failed = 0;
        for (const auto& outcome : outcomes)
            failed += outcome->done && outcome->error ? 1 : 0;
        // Exactly one, not at least one: the two exchanges already being decoded have passed the
        // same time limit and must not fail.
        return failed == 1;
    }));
    // The answer that gave up never reached a worker, and it has left the queue too, so a slot
    // freed later is not handed to it.
    EXPECT_EQ(gate.entered(), 2);
    EXPECT_EQ(DecodeSemaphore::shared().waiting(), 0);
    gate.open();
    ASSERT_TRUE(spinUntil([&] { return outcomes[0]->done && outcomes[1]->done && outcomes[2]->done; }));
    int succeeded = 0;
    for (const auto& outcome : outcomes) {
        if (outcome->error) {
            EXPECT_EQ((*outcome->error)["code"], "6008");
            EXPECT_EQ((*outcome->error)["message"], "Decrypt queue timeout");
        } else {
            ++succeeded;
        }
    }
    // The two that held a worker still finish: their decode had begun.
    EXPECT_EQ(succeeded, 2);
    EXPECT_EQ(DecodeSemaphore::shared().taken(), 0);
}

} // namespace
} // namespace velmor::app
