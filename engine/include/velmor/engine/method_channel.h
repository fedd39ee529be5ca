#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <QCoroTask>

#include "velmor/engine/binary_messenger.h"
#include "velmor/engine/export.h"
#include "velmor/engine/standard_codec.h"

namespace velmor::engine {

// The answer sink of one incoming call. Shared by whatever may answer it (a reply and a
// time-out, say): the first answer wins, later ones are dropped.
class VELMOR_ENGINE_EXPORT MethodResult {
public:
    explicit MethodResult(BinaryReply reply);
    ~MethodResult();
    MethodResult(const MethodResult&) = delete;
    MethodResult& operator=(const MethodResult&) = delete;

    // Each returns whether this call was the one that answered.
    bool success(EncodableValue value = {});
    bool error(std::string code, std::string message, EncodableValue details = {});
    bool notImplemented();
    bool answer(const MethodEnvelope& envelope);

    [[nodiscard]] bool answered() const { return m_answered.load(); }

private:
    BinaryReply m_reply;
    std::atomic<bool> m_answered{false};
};

using MethodCallHandler = std::function<void(const MethodCall& call, std::shared_ptr<MethodResult> result)>;
using MethodReplyHandler = std::function<void(MethodEnvelope envelope)>;

// A named channel over a messenger, with the standard method codec. Calls go both ways:
// either side may install a handler and either side may invoke.
class VELMOR_ENGINE_EXPORT MethodChannel {
public:
    MethodChannel(BinaryMessenger& messenger, std::string name);
    ~MethodChannel();
    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    [[nodiscard]] const std::string& name() const { return m_name; }

    // An empty handler removes it; calls then get the not-implemented answer.
    void setMethodCallHandler(MethodCallHandler handler);

    void invokeMethod(const std::string& method, const EncodableValue& arguments, MethodReplyHandler onReply);
    [[nodiscard]] QCoro::Task<MethodEnvelope> invokeMethod(std::string method, EncodableValue arguments);

private:
    BinaryMessenger& m_messenger;
    std::string m_name;
};

} // namespace velmor::engine
