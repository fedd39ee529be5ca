/*
 * Carries method calls and their answers over a binary messenger, using the standard method codec
 * at both ends. An outgoing call is encoded and sent under the channel's name, and its reply bytes
 * come back as an envelope, either to a callback or to a waiting coroutine. An incoming message is
 * decoded and handed to the handler with a shared result object, whose first answer is encoded and
 * sent back. Bytes that do not decode turn into a decode_error envelope in either direction.
 */
#include "velmor/engine/method_channel.h"

#include <coroutine>
#include <optional>

#include <QtDebug>

namespace velmor::engine {

MethodResult::MethodResult(BinaryReply reply) : m_reply(std::move(reply)) {}

MethodResult::~MethodResult()
{
    // A handler that drops its result unanswered would leave the caller waiting forever.
    if (!m_answered.exchange(true) && m_reply)
        m_reply(StandardMethodCodec::encodeEnvelope(
            MethodEnvelope::failure("no_answer", "the call was dropped without an answer")));
}

// True for the call that settled the result, even when there is no reply callback to run; false
// for later ones.
bool MethodResult::answer(const MethodEnvelope& envelope)
{
    // Reads and sets the flag in one step, so two answers cannot both find it clear and both
    // reply.
    if (m_answered.exchange(true)) {
#ifndef NDEBUG
        qWarning("engine: a second answer to one method call was dropped");
#endif
        return false;
    }
    if (m_reply)
        m_reply(StandardMethodCodec::encodeEnvelope(envelope));
    return true;
}

bool MethodResult::success(EncodableValue value)
{
    return answer(MethodEnvelope::success(std::move(value)));
}

bool MethodResult::error(std::string code, std::string message, EncodableValue details)
{
    return answer(MethodEnvelope::failure(std::move(code), std::move(message), std::move(details)));
}

bool MethodResult::notImplemented() { return answer(MethodEnvelope::notImplemented()); }

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : m_messenger(messenger), m_name(std::move(name))
{
}

MethodChannel::~MethodChannel() = default;

void MethodChannel::setMethodCallHandler(MethodCallHandler handler)
{
    if (!handler) {
        m_messenger.setMessageHandler(m_name, {});
        return;
    }
    // The lambda owns the handler and does not refer to this channel object.
    m_messenger.setMessageHandler(
        m_name, [handler = std::move(handler)](const QByteArray& message, BinaryReply reply) {
            // Shared, so a handler may keep it and answer later; if the last holder lets go
            // without answering, the destructor replies.
            auto result = std::make_shared<MethodResult>(std::move(reply));
            Decoded<MethodCall> call = StandardMethodCodec::decodeMethodCall(message);
            if (!call) {
                result->error("decode_error", call.error);
                return;
            }
            handler(*call.value, std::move(result));
        });
}

void MethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments,
                                 MethodReplyHandler onReply)
{
    QByteArray message = StandardMethodCodec::encodeMethodCall(MethodCall{method, arguments});
    m_messenger.send(m_name, message, [onReply = std::move(onReply)](const QByteArray& reply) {
        if (!onReply)
            return;
        // An empty reply decodes to NotImplemented, which is also what the engine's link answers
        // for a channel without a handler.
        Decoded<MethodEnvelope> envelope = StandardMethodCodec::decodeEnvelope(reply);
        if (!envelope) {
            onReply(MethodEnvelope::failure("decode_error", envelope.error));
            return;
        }
        onReply(std::move(*envelope.value));
    });
}

namespace {

// Suspends until the channel's reply arrives; replies come from the event loop, never
// from inside await_suspend, so resuming from the reply callback is safe. It refers to the
// coroutine's own parameters and is kept as a named local: g++ 12 mishandles aggregate
// temporaries with non-trivial members inside co_await.
class ReplyAwaiter {
public:
    ReplyAwaiter(MethodChannel& channel, const std::string& method, const EncodableValue& arguments)
        : m_channel(channel), m_method(method), m_arguments(arguments)
    {
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_channel.invokeMethod(m_method, m_arguments, [this, handle](MethodEnvelope reply) {
            m_envelope = std::move(reply);
            // Comes last: the coroutine may finish inside this call and take the awaiter with its
            // frame.
            handle.resume();
        });
    }
    MethodEnvelope await_resume() { return std::move(*m_envelope); }

private:
    MethodChannel& m_channel;
    const std::string& m_method;
    const EncodableValue& m_arguments;
    std::optional<MethodEnvelope> m_envelope;
};

} // namespace

// Takes its parameters by value: they live in the coroutine's frame, so the awaiter's references
// to them hold across the suspension.
QCoro::Task<MethodEnvelope> MethodChannel::invokeMethod(std::string method, EncodableValue arguments)
{
    ReplyAwaiter awaiter(*this, method, arguments);
    MethodEnvelope envelope = co_await awaiter;
    co_return envelope;
}

} // namespace velmor::engine
