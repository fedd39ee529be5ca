/*
 * Sends calls through two ends of one channel inside a single engine and checks what comes back. A
 * call is encoded, delivered through the event loop to the other end's handler, and answered
 * through a result object whose envelope travels back the same way. The tests therefore have to
 * let events run before they look at a reply. They also pin down that a call gets one answer,
 * whatever the handler does with its result.
 */
#include <thread>

#include <QCoroTask>
#include <QThread>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "tests/support/run_task.h"
#include "velmor/engine/engine.h"
#include "velmor/engine/method_channel.h"

using namespace velmor::engine;

namespace {

// Both ends must use the same name, since messages are matched to handlers by it.
constexpr const char* kChannel = "com.zorvane.app/vpn";

// The two ends of the channel, one on each messenger. The engine is declared first because the
// channels are built from its messengers, and so it is also destroyed last.
struct ChannelPair {
    Engine engine;
    MethodChannel app{engine.appMessenger(), kChannel};
    MethodChannel host{engine.hostMessenger(), kChannel};
};

// Sends a call and runs the event loop until the reply comes or two seconds pass. On a time-out
// the expectation fails and an empty optional comes back, so callers assert on it before reading
// it.
std::optional<MethodEnvelope> callAndWait(MethodChannel& channel, const std::string& method,
                                          const EncodableValue& arguments = {})
{
    std::optional<MethodEnvelope> reply;
    channel.invokeMethod(method, arguments, [&](MethodEnvelope envelope) { reply = std::move(envelope); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, 2000));
    return reply;
}

} // namespace

TEST(MethodChannel, EachAnswerKindReachesTheCaller)
{
    const MethodEnvelope cases[] = {
        MethodEnvelope::success(EncodableValue("0")),
        MethodEnvelope::success(EncodableValue(true)),
        MethodEnvelope::success(EncodableValue()),
        MethodEnvelope::failure("timeout", "Helper did not respond in time"),
        MethodEnvelope::failure("STUN_ERROR", "no route", EncodableValue(EncodableMap{{"a", 1}})),
        MethodEnvelope::notImplemented(),
    };
    for (const MethodEnvelope& expected : cases) {
        // A new pair for each case, so no handler or pending reply is left over from the case
        // before.
        ChannelPair pair;
        MethodCall seen;
        pair.host.setMethodCallHandler([&](const MethodCall& call, std::shared_ptr<MethodResult> result) {
            seen = call;
            // Passes the envelope on whole, which lets one handler cover success, failure and the
            // not-implemented answer.
            result->answer(expected);
        });
        const EncodableValue arguments(EncodableMap{{"tlsMode", "auto"}, {"dnsMode", "remote"}});
        auto reply = callAndWait(pair.app, "on", arguments);
        ASSERT_TRUE(reply);
        // Equality covers the kind, code, message and details, so a lost part in the encoding
        // either way would show.
        EXPECT_EQ(*reply, expected);
        EXPECT_EQ(seen.method, "on");
        EXPECT_EQ(seen.arguments, arguments);
    }
}

// The same channel in the other direction: the handler sits on the app's end and the call starts
// at the host's.
TEST(MethodChannel, CallsGoFromTheRunnerToTheAppToo)
{
    ChannelPair pair;
    int calls = 0;
    pair.app.setMethodCallHandler([&](const MethodCall& call, std::shared_ptr<MethodResult> result) {
        ++calls;
        EXPECT_EQ(call.method, "vpn_helper_unavailable");
        result->success();
    });
    auto reply = callAndWait(pair.host, "vpn_helper_unavailable");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, MethodEnvelope::Kind::Success);
    EXPECT_EQ(calls, 1);
}

TEST(MethodChannel, WithoutAHandlerTheAnswerIsNotImplemented)
{
    ChannelPair pair;
    auto reply = callAndWait(pair.app, "get_status");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, MethodEnvelope::Kind::NotImplemented);

    pair.host.setMethodCallHandler([](const MethodCall&, std::shared_ptr<MethodResult> r) { r->success(1); });
    // An empty handler takes the earlier one away, and the channel answers as if none had ever
    // been set.
    pair.host.setMethodCallHandler({});
    reply = callAndWait(pair.app, "get_status");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, MethodEnvelope::Kind::NotImplemented);
}

TEST(MethodChannel, TheHandlerNeverRunsInsideTheSendersCall)
{
    ChannelPair pair;
    bool handled = false;
    pair.host.setMethodCallHandler([&](const MethodCall&, std::shared_ptr<MethodResult> r) {
        handled = true;
        r->success();
    });
    bool replied = false;
    pair.app.invokeMethod("print", EncodableMap{{"message", "x"}}, [&](MethodEnvelope) { replied = true; });
    // No events have run since the call, so a handler that had already run would have been called
    // from within invokeMethod. Callers may rely on finishing their own step first.
    EXPECT_FALSE(handled);
    EXPECT_TRUE(QTest::qWaitFor([&] { return replied; }, 2000));
    EXPECT_TRUE(handled);
}

TEST(MethodChannel, ASecondAnswerIsDropped)
{
    ChannelPair pair;
    std::shared_ptr<MethodResult> kept;
    pair.host.setMethodCallHandler([&](const MethodCall&, std::shared_ptr<MethodResult> result) {
        // The return value tells whether the answer was taken: true for the first, false for the
        // later ones, whatever their kind.
        EXPECT_TRUE(result->success("0"));
        EXPECT_FALSE(result->success("3000"));
        EXPECT_FALSE(result->error("timeout", "late"));
        // Keeps the result alive past the handler, to try it once more after the reply has been
        // delivered.
        kept = result;
    });
    int replies = 0;
    std::optional<MethodEnvelope> first;
    pair.app.invokeMethod("on", {}, [&](MethodEnvelope envelope) {
        ++replies;
        first = envelope;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return replies > 0; }, 2000));
    EXPECT_FALSE(kept->notImplemented());
    // A second reply would come through the event loop, so the loop has to run a little longer
    // before the count of one means anything.
    QTest::qWait(20);
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(*first, MethodEnvelope::success("0"));
}

TEST(MethodChannel, AnAnswerFromAnotherThreadArrivesOnTheMainThread)
{
    ChannelPair pair;
    std::thread worker;
    pair.host.setMethodCallHandler([&](const MethodCall&, std::shared_ptr<MethodResult> result) {
        // The thread gets its own share of the result, which keeps it alive after the handler has
        // returned. Both answers come from this one thread in order, so "0" is the one that wins.
        worker = std::thread([result] {
            // A reply racing a time-out: both try, one wins.
            result->success("0");
            result->success("3000");
        });
    });
    QThread* replyThread = nullptr;
    std::optional<MethodEnvelope> reply;
    pair.app.invokeMethod("on", {}, [&](MethodEnvelope envelope) {
        replyThread = QThread::currentThread();
        reply = envelope;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, 2000));
    // The thread has to be joined before the variable goes out of scope, because destroying a
    // joinable std::thread ends the process.
    worker.join();
    // The answer was given on the worker, but the callback has to run on the thread that made the
    // call.
    EXPECT_EQ(replyThread, QThread::currentThread());
    EXPECT_EQ(*reply, MethodEnvelope::success("0"));
}

TEST(MethodChannel, AResultLetGoUnansweredStillAnswersTheCaller)
{
    ChannelPair pair;
    // Returning drops the last reference to the result. Letting it go unanswered sends an error
    // with the code "no_answer", so a caller is not left waiting for good.
    pair.host.setMethodCallHandler([](const MethodCall&, std::shared_ptr<MethodResult>) {});
    auto reply = callAndWait(pair.app, "off");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, MethodEnvelope::Kind::Error);
    EXPECT_EQ(reply->error.code, "no_answer");
}

TEST(MethodChannel, UndecodableCallBytesGetADecodeError)
{
    ChannelPair pair;
    bool handled = false;
    pair.host.setMethodCallHandler([&](const MethodCall&, std::shared_ptr<MethodResult> r) {
        handled = true;
        r->success();
    });
    std::optional<QByteArray> raw;
    // Goes straight to the messenger, past the channel's own encoding, as invokeMethod could not
    // produce a malformed call.
    pair.engine.appMessenger().send(kChannel, QByteArray("\x07\x09", 2), [&](const QByteArray& bytes) { raw = bytes; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return raw.has_value(); }, 2000));
    EXPECT_FALSE(handled);
    // The reply to bytes that could not be read is itself a proper envelope, so the caller can
    // decode it like other answers.
    auto envelope = StandardMethodCodec::decodeEnvelope(*raw);
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope.value->kind, MethodEnvelope::Kind::Error);
    EXPECT_EQ(envelope.value->error.code, "decode_error");
}

namespace {

// Makes two calls one after the other: the second is sent when the first reply is in. The channel
// is held by reference and must live until the task ends, which runTask ensures by waiting for it.
QCoro::Task<std::string> askStatusTwice(MethodChannel& channel)
{
    MethodEnvelope first = co_await channel.invokeMethod("get_status", EncodableValue());
    MethodEnvelope second = co_await channel.invokeMethod("get_tunnel_version", EncodableValue());
    // getIf gives null when the value is of another kind, so an unexpected answer turns into
    // "down" or "?" and not into a bad read.
    const bool* up = first.result.getIf<bool>();
    const std::string* version = second.result.getIf<std::string>();
    co_return std::string(up && *up ? "up " : "down ") + (version ? *version : "?");
}

} // namespace

TEST(MethodChannel, InvokeCanBeAwaited)
{
    ChannelPair pair;
    pair.host.setMethodCallHandler([](const MethodCall& call, std::shared_ptr<MethodResult> result) {
        // Answers by method name with different kinds, so replies that got mixed up would give
        // "down ?" and not "up 1.2.3".
        if (call.method == "get_status")
            result->success(true);
        else
            result->success("1.2.3");
    });
    EXPECT_EQ(velmor::app::runTask(askStatusTwice(pair.app)), "up 1.2.3");
}
