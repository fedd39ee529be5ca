/*
 * Finds the public IP address by sending a small UDP request to a STUN server and reading the
 * address it reports back. stunPublicIp walks the servers in order; for each, queryStunServer owns
 * a client whose query resolves the host once and passes one address to attempt, which retries
 * through attemptOnce. Failures travel as exceptions up to queryStunServer, which turns them into
 * an empty text so that the next server gets its turn. Transaction ids and jitter are drawn from
 * one shared generator, so seeding it affects both.
 */
#include "app/connection/model/stun_client.h"

#include "app/foundation/async/completer.h"
#include "app/foundation/async/with_timeout.h"
#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/json.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/time/clock.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

namespace velmor::app {

namespace {

constexpr quint16 kBindingRequest = 0x0001;
constexpr quint16 kBindingSuccess = 0x0101;
constexpr quint16 kXorMappedAddress = 0x0020;
// Two bytes of type, two of length, four of cookie and twelve of transaction id.
constexpr int kHeaderSize = 20;
constexpr int kTransactionIdSize = 12;

class StunError : public std::runtime_error {
public:
    explicit StunError(const QString& text)
        : std::runtime_error(text.toStdString())
    {
    }
};

// Reads in network order, high byte first: 0x21 0x12 gives 0x2112. The casts keep a byte above
// 0x7F from being sign-extended into the result. The caller must make sure that at + 1 lies inside
// the array.
quint16 read16(const QByteArray& bytes, int at)
{
    return static_cast<quint16>((static_cast<quint8>(bytes[at]) << 8) | static_cast<quint8>(bytes[at + 1]));
}

void append16(QByteArray& bytes, quint16 value)
{
    bytes.append(static_cast<char>(value >> 8));
    bytes.append(static_cast<char>(value & 0xFF));
}

QByteArray cookieBytes()
{
    QByteArray bytes;
    append16(bytes, static_cast<quint16>(kStunMagicCookie >> 16));
    append16(bytes, static_cast<quint16>(kStunMagicCookie & 0xFFFF));
    return bytes;
}

// Deletes a socket on the next turn of the event loop: the attempt may complete, and its
// coroutine end, from inside the socket's own signal.
struct DeleteLater {
    void operator()(QObject* object) const
    {
        if (object)
            object->deleteLater();
    }
};

// A failed lookup completes with an empty list, not with an exception, so the caller has one case
// to handle. The application object as context makes the callback run in that object's thread.
QCoro::Task<QList<QHostAddress>> lookUpAddresses(QString host)
{
    Completer<QList<QHostAddress>> done;
    QHostInfo::lookupHost(host, QCoreApplication::instance(), [done](const QHostInfo& info) mutable {
        done.complete(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
    });
    co_return co_await done;
}

QCoro::Task<QList<QHostAddress>> lookUpWithBound(QString host)
{
    // A literal address needs no lookup.
    if (const QHostAddress literal(host); !literal.isNull())
        co_return QList<QHostAddress>{literal};
    auto lookup = withTimeout(lookUpAddresses(std::move(host)), std::chrono::milliseconds(StunClient::kLookupBound));
    std::optional<QList<QHostAddress>> found = co_await std::move(lookup);
    // Running out of time gives the same empty list as a failed lookup, which query reports as a
    // host that could not be resolved.
    co_return found ? *found : QList<QHostAddress>();
}

QString whatOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace

StunServer parseStunServer(const QString& text)
{
    StunServer server;
    // The last colon is the one that counts, so "[2001:db8::1]:3479" keeps the colons of its
    // address and gives port 3479.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        bool ok = false;
        const uint port = text.mid(colon + 1).toUInt(&ok);
        // A port that is no number or does not fit 16 bits falls back to the default: "host:70000"
        // gives 3478.
        server.port = ok && port <= 0xFFFF ? static_cast<quint16>(port) : kDefaultStunPort;
        server.host = text.left(colon);
    } else {
        server.host = text;
        server.port = kDefaultStunPort;
    }
    if (server.host.startsWith(QLatin1Char('[')))
        server.host.remove(0, 1);
    if (server.host.endsWith(QLatin1Char(']')))
        server.host.chop(1);
    return server;
}

std::vector<StunServer> stunServers(const std::optional<QString>& remoteText, const std::vector<StunServer>& builtIn)
{
    if (!remoteText)
        return builtIn;
    const std::optional<Json> list = parseJsonOrNone(remoteText->toStdString());
    if (!list || !list->is_array() || list->empty())
        return builtIn;
    std::vector<StunServer> servers;
    servers.reserve(list->size());
    // Each entry gives exactly one server and nothing is filtered here; an unusable one fails
    // later, when it is queried. The remote list replaces the built-in one and is not merged with
    // it.
    for (const Json& entry : *list)
        servers.push_back(parseStunServer(textForm(entry)));
    return servers;
}

QByteArray buildBindingRequest(const QByteArray& transactionId)
{
    QByteArray request;
    request.reserve(kHeaderSize);
    append16(request, kBindingRequest);
    // The length field counts what follows the header, and this request carries no attributes.
    append16(request, 0);
    request.append(cookieBytes());
    request.append(transactionId.left(kTransactionIdSize));
    // Fills a short id with zeros so that the request is always 20 bytes: a 5-byte id gets 7.
    // parseBindingResponse compares the id unpadded, so an answer is recognised only for an id of
    // exactly 12 bytes.
    request.append(QByteArray(kTransactionIdSize - std::min<qsizetype>(transactionId.size(), kTransactionIdSize), '\0'));
    return request;
}

std::optional<MappedAddress> parseBindingResponse(const QByteArray& datagram, const QByteArray& transactionId)
{
    // The size test must come first, because it is what makes the header reads below valid.
    if (datagram.size() < kHeaderSize || read16(datagram, 0) != kBindingSuccess)
        return std::nullopt;
    // Everything after this works with the length the header states; bytes beyond it are ignored,
    // and a datagram shorter than it is refused.
    const int total = kHeaderSize + read16(datagram, 2);
    if (datagram.size() < total || datagram.mid(4, 4) != cookieBytes()
        || datagram.mid(8, kTransactionIdSize) != transactionId)
        return std::nullopt;

    int at = kHeaderSize;
    while (at + 4 <= total) {
        const quint16 type = read16(datagram, at);
        const int length = read16(datagram, at + 2);
        const int value = at + 4;
        if (value + length > total)
            return std::nullopt;
        // Eight bytes are the least that hold a reserved byte, the family, the port and an IPv4
        // address. A shorter value or another family is skipped, and the search goes on.
        if (type == kXorMappedAddress && length >= 8) {
            const auto family = static_cast<quint8>(datagram[value + 1]);
            // The port is sent XORed with the upper half of the cookie: 0x2C84 on the wire gives
            // 0x2C84 ^ 0x2112 = 0x0D96, which is 3478.
            const auto port = static_cast<quint16>(read16(datagram, value + 2) ^ (kStunMagicCookie >> 16));
            if (family == 1) {
                quint32 ip = 0;
                for (int k = 0; k < 4; ++k)
                    ip = (ip << 8) | static_cast<quint8>(datagram[value + 4 + k]);
                return MappedAddress{QHostAddress(ip ^ kStunMagicCookie).toString(), port};
            }
            if (family == 2 && length >= 20) {
                // An IPv6 address is masked with 16 bytes, the cookie followed by the transaction
                // id; IPv4 needs the cookie alone.
                const QByteArray mask = cookieBytes() + datagram.mid(8, kTransactionIdSize);
                Q_IPV6ADDR ip{};
                for (int k = 0; k < 16; ++k)
                    ip[k] = static_cast<quint8>(static_cast<quint8>(datagram[value + 4 + k]) ^ static_cast<quint8>(mask[k]));
                return MappedAddress{QHostAddress(ip).toString(), port};
            }
        }
        // Values are padded to a multiple of four and the length leaves the padding out: a length
        // of 5 moves on by 8. Even an empty value advances past its own 4-byte header, so the loop
        // ends.
        at = value + ((length + 3) / 4) * 4;
    }
    return std::nullopt;
}

std::mt19937& stunRandom()
{
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

void seedStunRandom(std::uint32_t seed)
{
    stunRandom().seed(seed);
}

std::optional<QHostAddress> preferredStunAddress(const QList<QHostAddress>& addresses)
{
    for (const QHostAddress& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address;
    }
    if (addresses.isEmpty())
        return std::nullopt;
    return addresses.constFirst();
}

StunClient::StunClient(QString host, quint16 port, Resolver resolver)
    : m_host(std::move(host)),
      m_port(port),
      m_resolver(resolver ? std::move(resolver) : Resolver(lookUpWithBound))
{
}

std::chrono::milliseconds StunClient::answerTimeout(int n)
{
    // The clamp keeps the shift defined for any n. The base runs 700, 1400, 2800 and then stays at
    // 5000, since 700 x 8 is already 5600.
    const long long base = std::min<long long>(kFirstTimeout.count() << std::clamp(n, 0, 16), 5000);
    return std::chrono::milliseconds(base + std::uniform_int_distribution<int>(0, 149)(stunRandom()));
}

std::chrono::milliseconds StunClient::retryPause(int n)
{
    const long long base = 200LL << std::clamp(n, 0, 16);
    return std::chrono::milliseconds(base + std::uniform_int_distribution<int>(0, 199)(stunRandom()));
}

// Both attempts use the one address chosen here, without a second lookup. If both time out, they
// take at most about 2.8 s after the lookup: 849 + 399 + 1549 ms.
QCoro::Task<MappedAddress> StunClient::query()
{
    auto lookup = m_resolver(m_host);
    const QList<QHostAddress> addresses = co_await std::move(lookup);
    const std::optional<QHostAddress> server = preferredStunAddress(addresses);
    if (!server)
        throw StunError(QStringLiteral("Could not resolve STUN server ") + m_host);
    auto first = attempt(*server, 0);
    co_return co_await std::move(first);
}

QCoro::Task<MappedAddress> StunClient::attempt(QHostAddress server, int n)
{
    // The exception is carried out of the handler because co_await is not allowed inside a catch
    // block, and the pause and the retry both need it.
    std::exception_ptr failure;
    try {
        auto once = attemptOnce(server, n);
        MappedAddress mapped = co_await std::move(once);
        co_return mapped;
    } catch (...) {
        failure = std::current_exception();
    }
    m_diagnostics << QStringLiteral("STUN error: %1, attempt %2/%3").arg(whatOf(failure)).arg(n + 1).arg(kRetries + 1);
    if (n >= kRetries)
        std::rethrow_exception(failure);
    auto pause = delay(retryPause(n));
    co_await std::move(pause);
    auto next = attempt(server, n + 1);
    co_return co_await std::move(next);
}

QCoro::Task<MappedAddress> StunClient::attemptOnce(QHostAddress server, int n)
{
    const std::unique_ptr<QUdpSocket, DeleteLater> socket(new QUdpSocket);
    const bool v6 = server.protocol() == QAbstractSocket::IPv6Protocol;
    // The wildcard address must be of the server's family for the socket to reach it; port 0 lets
    // the system choose a free one.
    if (!socket->bind(v6 ? QHostAddress(QHostAddress::AnyIPv6) : QHostAddress(QHostAddress::AnyIPv4), 0))
        throw StunError(QStringLiteral("Bind failed: ") + socket->errorString());

    // A fresh id for each attempt lets the parser refuse a stray datagram or one that answers
    // another request.
    QByteArray transactionId(kTransactionIdSize, '\0');
    std::uniform_int_distribution<int> byte(0, 255);
    for (char& c : transactionId)
        c = static_cast<char>(byte(stunRandom()));
    const QByteArray request = buildBindingRequest(transactionId);

    const Stopwatch stopwatch;
    if (socket->writeDatagram(request, server, m_port) != request.size())
        throw StunError(QStringLiteral("Send failed: ") + socket->errorString());

    // Only the first of the timer and the listener completes the attempt.
    Completer<MappedAddress> done;
    QUdpSocket* const raw = socket.get();
    const std::chrono::milliseconds timeout = answerTimeout(n);
    TimerHandle timer = clock().singleShot(timeout, [raw, done, timeout]() mutable {
        // Disconnecting before failing keeps a datagram that arrives later from completing an
        // attempt that is already over.
        QObject::disconnect(raw, &QUdpSocket::readyRead, nullptr, nullptr);
        done.fail(std::make_exception_ptr(StunError(QStringLiteral("Timeout (%1 ms)").arg(timeout.count()))));
    });
    // The listener writes straight into the client's list, so the client must outlive the attempt;
    // queryStunServer keeps it in its own coroutine frame.
    QStringList* const diagnostics = &m_diagnostics;
    QObject::connect(raw, &QUdpSocket::readyRead, raw, [raw, done, transactionId, diagnostics]() mutable {
        while (raw->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = raw->receiveDatagram();
            if (!datagram.isValid())
                continue;
            const std::optional<MappedAddress> mapped = parseBindingResponse(datagram.data(), transactionId);
            if (!mapped) {
                *diagnostics << QStringLiteral("STUN parse error: not a Binding success answer to this request");
                // A datagram that does not fit is noted but does not end the attempt: the right
                // answer may still come before the timer fires.
                continue;
            }
            QObject::disconnect(raw, &QUdpSocket::readyRead, nullptr, nullptr);
            done.complete(*mapped);
            return;
        }
    });

    const MappedAddress mapped = co_await done;
    // After a success the timer is still armed and holds the raw socket pointer, so it has to be
    // cancelled before the socket goes. After a time-out the await above throws and this line is
    // not reached.
    timer.cancel();
    m_diagnostics << QStringLiteral("STUN success: %1:%2 from %3, RTT %4ms")
                         .arg(mapped.address)
                         .arg(mapped.port)
                         .arg(m_host)
                         .arg(stopwatch.elapsed().count());
    socket->close();
    co_return mapped;
}

QCoro::Task<QString> queryStunServer(QString host, quint16 port, StunClient::Resolver resolver)
{
    StunClient client(std::move(host), port, std::move(resolver));
    try {
        auto query = client.query();
        const MappedAddress mapped = co_await std::move(query);
        co_return mapped.address;
    } catch (...) {
        co_return QString();
    }
}

QCoro::Task<QString> stunPublicIp(std::vector<StunServer> servers, StunClient::Resolver resolver)
{
    for (const StunServer& server : servers) {
        // The resolver is copied, not moved, because the next server needs it too. The list is a
        // by-value parameter, so the reference stays valid across the await.
        auto query = queryStunServer(server.host, server.port, resolver);
        const QString address = co_await std::move(query);
        if (!address.isEmpty())
            co_return address;
    }
    co_return QString();
}

} // namespace velmor::app
