#pragma once

#include <functional>
#include <string>

#include <QByteArray>

#include "velmor/engine/export.h"

namespace velmor::engine {

// Called with the peer's reply bytes; an empty reply means nobody answered the message
// (no handler, or the handler let go of its reply without answering).
using BinaryReply = std::function<void(const QByteArray& reply)>;
using BinaryMessageHandler = std::function<void(const QByteArray& message, BinaryReply reply)>;

// One side of the in-process link between the app module and the runner. Messages are
// delivered to the peer's handler on the main thread, never inside the sender's call.
// The reply handed to a handler answers exactly once: a second answer is dropped (and
// reported in debug builds); an answer given on another thread is delivered on the main
// thread.
class VELMOR_ENGINE_EXPORT BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;

    virtual void send(const std::string& channel, const QByteArray& message, BinaryReply reply) = 0;
    // Installs (or, with an empty handler, removes) this side's handler for channel.
    virtual void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

} // namespace velmor::engine
