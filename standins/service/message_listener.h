#pragma once
// The service's plain TCP message transport on loopback: reads one scrambled JSON frame per
// connection, answers it with the scrambled answer text, closes. The frame has no header, so
// a request counts as complete once its bytes, unscrambled with their own length, read as
// one JSON object. Faults on demand, for the client's error codes.
#include "standins/service/endpoint_module.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmor::standins {

struct MessageScenario {
    enum class Fault {
        None,
        // Accept, then close without reading or writing a byte.
        CloseWithoutAnswer,
        // Accept and reset the connection without reading (a long frame then cannot be
        // written whole).
        ResetUnread,
        // Read the frame, send the first half of the answer, then stay silent until the
        // client goes away or the service stops.
        PartialThenSilence,
        // Answer with text that is not JSON.
        NonJson,
        // Answer with a JSON array.
        JsonArray,
        // Answer with bytes that are not UTF-8.
        InvalidUtf8,
        // Answer with a JSON object of `oversizedLength` bytes or a little more.
        Oversized,
    };

    // Waited after the frame was read, before answering.
    std::chrono::milliseconds latency{0};
    Fault fault = Fault::None;
    std::size_t oversizedLength = 1'200'000;
    // The plain answer text sent instead of the endpoint's answer (scrambled as usual).
    std::optional<std::string> fixedAnswer;
};

struct RecordedMessage {
    // The bytes as they arrived, scrambled.
    std::string raw;
    // The frame unscrambled and parsed (null when it never completed).
    nlohmann::ordered_json frame;
};

// The two scramblings, written on the service's side (std::string bytes).
[[nodiscard]] std::string unscrambleFrameBytes(const std::string& received);
[[nodiscard]] std::string scrambleAnswerBytes(const std::string& plain);

class MessageListener {
public:
    // Answers a frame's {"path", "data", ...}: the plain answer text.
    using Dispatch = std::function<std::string(const nlohmann::ordered_json& frame)>;

    // Binds `bindAddress` (IPv4):`port` (0: an ephemeral port) and starts serving; throws
    // std::runtime_error when it cannot bind.
    MessageListener(const std::string& bindAddress, int port, MessageScenario scenario, Dispatch dispatch);
    ~MessageListener();
    MessageListener(const MessageListener&) = delete;
    MessageListener& operator=(const MessageListener&) = delete;

    [[nodiscard]] int port() const { return m_port; }
    void setScenario(MessageScenario scenario);
    [[nodiscard]] MessageScenario scenario() const;
    [[nodiscard]] std::vector<RecordedMessage> messages() const;
    void clearMessages();
    // Refuses new connections, ends the open ones and joins every thread.
    void stop();

private:
    void acceptLoop();
    void serve(int fd);
    [[nodiscard]] bool waitWhileRunning(std::chrono::milliseconds duration) const;

    int m_listenFd = -1;
    int m_port = 0;
    Dispatch m_dispatch;
    mutable std::mutex m_mutex;
    MessageScenario m_scenario;
    std::vector<RecordedMessage> m_messages;
    std::vector<std::thread> m_workers;
    std::thread m_acceptThread;
    std::atomic<bool> m_stopping{false};
};

} // namespace velmor::standins
