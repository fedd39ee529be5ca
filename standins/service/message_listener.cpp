/*
 * Serves a scrambled JSON protocol over TCP, one thread polling the listening socket and one more
 * thread for each accepted connection. A connection thread copies the scenario, gathers bytes
 * until they form a complete frame, records the message, waits out the latency and then sends the
 * scrambled answer or plays the chosen fault. The scenario, the recorded messages and the list of
 * threads are guarded by one mutex, which is not held while waiting on a socket. An atomic stop
 * flag ends the polling loops, and stop() relies on joining the accept thread before the
 * connection threads.
 */
#include "standins/service/message_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace velmor::standins {
namespace {

using Json = nlohmann::ordered_json;

// Upper bound on each poll or sleep, and so on how late those loops notice m_stopping.
constexpr std::chrono::milliseconds kPollStep{20};
// A client that never completes its frame is dropped after this long.
constexpr std::chrono::seconds kFrameReadLimit{15};

void closeQuietly(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// Closing with a zero linger sends a reset instead of an orderly end.
void resetAndClose(int fd)
{
    linger hard{1, 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

bool sendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send() may take only part of the buffer, hence the loop. MSG_NOSIGNAL makes a write to a
        // closed connection fail with an error instead of raising SIGPIPE, which would end the
        // process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The frame is complete once its bytes, unscrambled with their own length, are a JSON
// object; a complete object always ends with "}".
std::optional<Json> completeFrame(const std::string& received)
{
    if (received.empty())
        return std::nullopt;
    // The key depends on the length, so every longer prefix has another key to try. A 300-byte
    // frame has key 300 % 256 = 44, and its last byte must arrive as '}' ^ 44 = 125 ^ 44 = 81.
    const auto k = static_cast<char>(received.size() % 256);
    // Testing one byte first avoids copying and parsing the whole buffer when it cannot be the
    // end. It also means that a frame with a newline after its closing brace is not accepted.
    if (static_cast<char>(received.back() ^ k) != '}')
        return std::nullopt;
    const std::string plain = unscrambleFrameBytes(received);
    // A partial frame can pass the last-byte test by chance or at an inner brace, so parsing
    // decides. The false argument makes a parse error a discarded value instead of an exception.
    Json frame = Json::parse(plain, nullptr, false);
    if (frame.is_discarded() || !frame.is_object())
        return std::nullopt;
    return frame;
}

// The text of a JSON object whose "blob" holds `length` bytes (written directly: dumping a
// value this size is slow in unoptimised builds).
std::string oversizedAnswer(std::size_t length)
{
    // The fixed text around the blob adds 25 bytes, so a length of 1200000 gives an answer of
    // 1200025 bytes.
    std::string answer = R"({"status":"ok","blob":")";
    answer.append(length, 'x');
    answer += "\"}";
    return answer;
}

} // namespace

// XORs every byte with the length modulo 256. The same operation scrambles and unscrambles, and a
// length that is a multiple of 256 leaves the bytes unchanged.
std::string unscrambleFrameBytes(const std::string& received)
{
    std::string plain = received;
    const auto k = static_cast<char>(received.size() % 256);
    for (char& byte : plain)
        byte = static_cast<char>(byte ^ k);
    return plain;
}

// XORs each byte with the plain byte before it and with the length key. The first byte goes out as
// it is, which lets a receiver recover the rest from left to right. For "abc" the key is 3 and the
// bytes sent are 'a', 98 ^ 97 ^ 3 = 0 and 99 ^ 98 ^ 3 = 2.
std::string scrambleAnswerBytes(const std::string& plain)
{
    std::string sent = plain;
    const auto k = static_cast<unsigned char>(plain.size() % 256);
    for (std::size_t i = 1; i < plain.size(); ++i)
        sent[i] = static_cast<char>(static_cast<unsigned char>(plain[i]) ^ static_cast<unsigned char>(plain[i - 1]) ^ k);
    return sent;
}

MessageListener::MessageListener(const std::string& bindAddress, int port, MessageScenario scenario, Dispatch dispatch)
    : m_dispatch(std::move(dispatch)), m_scenario(std::move(scenario))
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        throw std::runtime_error("stand-in message listener: no socket");
    const int yes = 1;
    (void)::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, bindAddress.c_str(), &address.sin_addr) != 1
        || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 64) != 0) {
        // A constructor that throws runs no destructor, so the socket has to be closed here.
        closeQuietly(m_listenFd);
        throw std::runtime_error("stand-in message listener: cannot listen on " + bindAddress + ":"
                                 + std::to_string(port));
    }
    // Reads the bound address back, because with port 0 the system picks the number that port()
    // must report.
    socklen_t length = sizeof address;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, since the loop uses the listening socket and the other members at once.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

MessageListener::~MessageListener()
{
    stop();
}

void MessageListener::setScenario(MessageScenario scenario)
{
    std::lock_guard lock(m_mutex);
    m_scenario = std::move(scenario);
}

MessageScenario MessageListener::scenario() const
{
    std::lock_guard lock(m_mutex);
    return m_scenario;
}

std::vector<RecordedMessage> MessageListener::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

void MessageListener::clearMessages()
{
    std::lock_guard lock(m_mutex);
    m_messages.clear();
}

void MessageListener::stop()
{
    // Only the first call does the work, so the destructor does nothing more after an explicit
    // stop().
    if (m_stopping.exchange(true))
        return;
    // The accept thread is the only one that adds workers, so once it has ended the list is final.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> workers;
    {
        // The threads are taken out under the lock but joined without it. Workers lock m_mutex to
        // read the scenario and to record, so joining while holding it could deadlock.
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (std::thread& worker : workers) {
        if (worker.joinable())
            worker.join();
    }
    // Closed last, when no thread can still be polling the descriptor.
    closeQuietly(m_listenFd);
    m_listenFd = -1;
}

// Sleeps in short steps and returns true only if the whole time passed without a stop. A zero
// duration returns at once.
bool MessageListener::waitWhileRunning(std::chrono::milliseconds duration) const
{
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
        if (m_stopping)
            return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            kPollStep, until - std::chrono::steady_clock::now()));
    }
    return !m_stopping;
}

void MessageListener::acceptLoop()
{
    while (!m_stopping) {
        pollfd watched{m_listenFd, POLLIN, 0};
        // Polls with a timeout because a blocking accept would keep the loop from seeing
        // m_stopping.
        if (::poll(&watched, 1, static_cast<int>(kPollStep.count())) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(m_mutex);
        // A finished thread stays in the list until stop() joins it.
        m_workers.emplace_back([this, fd] { serve(fd); });
    }
}

void MessageListener::serve(int fd)
{
    // One copy serves the whole connection, so setScenario() affects only connections that have
    // not reached this line.
    const MessageScenario scenario = this->scenario();
    if (scenario.fault == MessageScenario::Fault::CloseWithoutAnswer) {
        ::shutdown(fd, SHUT_RDWR);
        closeQuietly(fd);
        return;
    }
    if (scenario.fault == MessageScenario::Fault::ResetUnread) {
        // Long enough for the client to fill the socket buffers with its frame.
        if (waitWhileRunning(std::chrono::milliseconds(100)))
            resetAndClose(fd);
        else
            closeQuietly(fd);
        return;
    }

    // The two faults above return before this point and leave no recorded message.
    RecordedMessage record;
    std::optional<Json> frame;
    // The limit covers the whole frame, so a client that keeps trickling bytes is dropped too.
    const auto deadline = std::chrono::steady_clock::now() + kFrameReadLimit;
    char chunk[65536];
    while (!frame && !m_stopping && std::chrono::steady_clock::now() < deadline) {
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(kPollStep.count())) <= 0)
            continue;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        record.raw.append(chunk, static_cast<std::size_t>(n));
        frame = completeFrame(record.raw);
    }
    record.frame = frame ? *frame : Json(nullptr);
    {
        // Recorded before the latency and the answer, so a client that has its reply can already
        // find the message in messages(). Incomplete frames are kept as well.
        std::lock_guard lock(m_mutex);
        m_messages.push_back(record);
    }
    if (!frame || !waitWhileRunning(scenario.latency)) {
        closeQuietly(fd);
        return;
    }

    std::string answer;
    switch (scenario.fault) {
    case MessageScenario::Fault::NonJson:
        answer = "<html>not json</html>";
        break;
    case MessageScenario::Fault::JsonArray:
        answer = R"([{"status":"ok"}])";
        break;
    case MessageScenario::Fault::InvalidUtf8:
        answer = std::string("{\"status\":\"ok\xff\xfe\"}");
        break;
    case MessageScenario::Fault::Oversized:
        answer = oversizedAnswer(scenario.oversizedLength);
        break;
    // Covers None and PartialThenSilence, so the half answer is cut from a real one. The faults
    // above ignore fixedAnswer.
    default:
        answer = scenario.fixedAnswer ? *scenario.fixedAnswer : m_dispatch(*frame);
        break;
    }
    const std::string scrambled = scrambleAnswerBytes(answer);
    if (scenario.fault == MessageScenario::Fault::PartialThenSilence) {
        (void)sendAll(fd, scrambled.substr(0, scrambled.size() / 2));
        // Silent until the client gives up and closes, or the service stops.
        while (!m_stopping) {
            pollfd watched{fd, POLLIN | POLLRDHUP, 0};
            if (::poll(&watched, 1, static_cast<int>(kPollStep.count())) > 0) {
                if ((watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0 || ::recv(fd, chunk, sizeof chunk, 0) <= 0)
                    break;
            }
        }
        closeQuietly(fd);
        return;
    }
    (void)sendAll(fd, scrambled);
    ::shutdown(fd, SHUT_WR);
    closeQuietly(fd);
}

} // namespace velmor::standins
