// The cheapest way to learn the public IP address: a minimal STUN Binding client over UDP.
// One Binding request per attempt, the XOR-MAPPED-ADDRESS of the success answer as the
// result, two attempts per server with growing, jittered time-outs, servers tried one after
// the other until one answers.
//
// Each attempt forms a diagnostic line (success with the round trip, error, parse error);
// the lines stay on the client for tests and go to no log: they name the user's address.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <vector>

namespace velmor::app {

struct StunServer {
    QString host;
    quint16 port = 3478;
    friend bool operator==(const StunServer&, const StunServer&) = default;
};

struct MappedAddress {
    QString address;
    quint16 port = 0;
    friend bool operator==(const MappedAddress&, const MappedAddress&) = default;
};

inline constexpr quint16 kDefaultStunPort = 3478;
inline constexpr std::uint32_t kStunMagicCookie = 0x2112A442;

// "host", "host:port" or "[v6]:port": the host is the text before the last ":" (the whole
// text without one), the port the integer after it (3478 when it is none); then one leading
// "[" and one trailing "]" come off the host.
[[nodiscard]] StunServer parseStunServer(const QString& text);

// The servers of the remote configuration's "stun_servers" (a text holding a JSON list, each
// element's text form a server); `builtIn` when that is absent, not JSON, not a list or
// empty.
[[nodiscard]] std::vector<StunServer> stunServers(const std::optional<QString>& remoteText,
                                                  const std::vector<StunServer>& builtIn);

// The 20-byte Binding request with the 12-byte transaction id.
[[nodiscard]] QByteArray buildBindingRequest(const QByteArray& transactionId);
// The XOR-MAPPED-ADDRESS of a Binding success answer to `transactionId`; none for anything
// else (other type, bad cookie, other transaction, truncated, no usable attribute).
[[nodiscard]] std::optional<MappedAddress> parseBindingResponse(const QByteArray& datagram,
                                                                const QByteArray& transactionId);

// The process's one generator for transaction ids and jitter; tests seed it.
[[nodiscard]] std::mt19937& stunRandom();
void seedStunRandom(std::uint32_t seed);

class StunClient {
public:
    // Looks a host's addresses up (any family); an empty list when it failed.
    using Resolver = std::function<QCoro::Task<QList<QHostAddress>>(QString host)>;

    static constexpr int kRetries = 1;
    static constexpr std::chrono::milliseconds kFirstTimeout{700};
    static constexpr std::chrono::seconds kLookupBound{5};

    // `resolver` defaults to the system's, bounded by kLookupBound.
    StunClient(QString host, quint16 port, Resolver resolver = {});

    // The mapped address; fails when the host cannot be resolved or both attempts fail.
    QCoro::Task<MappedAddress> query();
    // Attempt number `n` (from 0) against the resolved address; a failed first attempt
    // waits retryPause(0) and tries once more on a fresh socket with a fresh id.
    QCoro::Task<MappedAddress> attempt(QHostAddress server, int n);

    // min(700 x 2^n, 5000) ms plus 0 to 149 ms.
    [[nodiscard]] static std::chrono::milliseconds answerTimeout(int n);
    // 200 x 2^n ms plus 0 to 199 ms.
    [[nodiscard]] static std::chrono::milliseconds retryPause(int n);

    [[nodiscard]] const QStringList& diagnostics() const { return m_diagnostics; }

private:
    QCoro::Task<MappedAddress> attemptOnce(QHostAddress server, int n);

    QString m_host;
    quint16 m_port;
    Resolver m_resolver;
    QStringList m_diagnostics;
};

// The first address of `addresses` that is IPv4, else the first; none for an empty list.
[[nodiscard]] std::optional<QHostAddress> preferredStunAddress(const QList<QHostAddress>& addresses);

// One server's mapped address as text; the empty text on any failure.
QCoro::Task<QString> queryStunServer(QString host, quint16 port, StunClient::Resolver resolver = {});
// The first non-empty answer of `servers`, asked in order; the empty text when none answers.
QCoro::Task<QString> stunPublicIp(std::vector<StunServer> servers, StunClient::Resolver resolver = {});

} // namespace velmor::app
