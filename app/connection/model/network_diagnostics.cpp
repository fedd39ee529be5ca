/*
 * Measures DNS round trips and tests local TCP ports, turning each failure into a plain value.
 * DnsFastTest repeats a round-trip function, by default one that sends dnsQuery() to the deployed
 * resolver, and publishes its figures through changed(). The port check runs one portOpens() per
 * port and hands the joined text to the dialog function held in the seams. Both kinds of probe
 * wait on a Completer settled by a socket signal and bounded by withTimeout().
 */
#include "app/connection/model/network_diagnostics.h"

#include "app/foundation/async/completer.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/async/with_timeout.h"
#include "app/foundation/settings/deployment_settings.h"
#include "app/foundation/time/clock.h"

#include <QPointer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <algorithm>
#include <memory>
#include <numeric>
#include <utility>

namespace velmor::app {

namespace {

constexpr quint16 kQueryId = 0x196B;

// Sockets are resumed from inside their own signals, so they go away from the event loop.
template<typename Socket>
std::shared_ptr<Socket> makeSocket()
{
    return std::shared_ptr<Socket>(new Socket, [](Socket* socket) { socket->deleteLater(); });
}

// dnsRoundTrip is overloaded, so its bare name cannot initialise a std::function; this gives the
// constructor of DnsFastTest one unambiguous function.
QCoro::Task<std::optional<double>> deployedRoundTrip()
{
    auto trip = dnsRoundTrip();
    const std::optional<double> result = co_await std::move(trip);
    co_return result;
}

// Whether a TCP connection to 127.0.0.1:`port` opens within `bound`; an open one is
// dropped at once.
QCoro::Task<bool> portOpens(quint16 port, std::chrono::milliseconds bound)
{
    auto socket = makeSocket<QTcpSocket>();
    Completer<bool> outcome;
    // The handlers are connected before the connection attempt starts, so neither outcome can be
    // missed. Each holds a copy of the completer, and the copies settle the same future.
    QObject::connect(socket.get(), &QTcpSocket::connected, [outcome]() mutable { outcome.complete(true); });
    QObject::connect(socket.get(), &QTcpSocket::errorOccurred,
                     [outcome](QAbstractSocket::SocketError) mutable { outcome.complete(false); });
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    auto waiting = withTimeout(outcome.future(), bound);
    const std::optional<bool> opened = co_await std::move(waiting);
    // Besides dropping an open connection, this ends an attempt still pending at the time-out.
    // Refused and timed-out ports both count as closed.
    socket->abort();
    co_return opened.value_or(false);
}

// Fills the seam by default, so showLocalPortCheck() can call it without testing for an empty
// function.
QCoro::Task<void> noPortCheckDialog(QString, NavigationContext)
{
    co_return;
}

DiagnosticsSeams defaultDiagnosticsSeams()
{
    DiagnosticsSeams seams;
    seams.showPortCheckDialog = noPortCheckDialog;
    return seams;
}

} // namespace

DnsProbeTarget deployedDnsProbeTarget()
{
    const DeploymentSettings settings = DeploymentSettings::load();
    return {QHostAddress(settings.dnsProbeResolver()), settings.dnsProbePort(), settings.dnsProbeName()};
}

// The size is a 12-byte header, the labels each with a length byte, a closing zero and 4 bytes of
// type and class. Labels of 5 and 3 letters give 12 + 6 + 4 + 1 + 4 = 27.
QByteArray dnsQuery(const QString& name)
{
    QByteArray query;
    // DNS numbers go high byte first: 0x0100 is written as 01 00 whatever the machine's byte
    // order.
    const auto put16 = [&query](quint16 value) {
        query.append(static_cast<char>(value >> 8));
        query.append(static_cast<char>(value & 0xFF));
    };
    put16(kQueryId);
    put16(0x0100); // recursion desired
    put16(1);      // one question
    // The three zeros are the counts of answer, authority and additional records.
    put16(0);
    put16(0);
    put16(0);
    // Labels must be 1 to 63 Latin-1 characters with no trailing dot in the name: an empty label
    // would write the zero byte that ends a name.
    for (const QString& label : name.split(QLatin1Char('.'))) {
        const QByteArray bytes = label.toLatin1();
        query.append(static_cast<char>(bytes.size()));
        query.append(bytes);
    }
    query.append('\0');
    put16(1); // type A
    put16(1); // class IN
    return query;
}

QCoro::Task<std::optional<double>> dnsRoundTrip(DnsProbeTarget target)
{
    try {
        auto socket = makeSocket<QUdpSocket>();
        // Port 0 lets the system choose a free local port.
        if (!socket->bind(QHostAddress(QHostAddress::AnyIPv4), 0))
            co_return std::nullopt;
        Completer<void> answered;
        // Arrival alone completes the wait; the datagram is neither read nor matched to the query.
        QObject::connect(socket.get(), &QUdpSocket::readyRead, [answered]() mutable { answered.complete(); });
        const QByteArray query = dnsQuery(target.name);
        const std::chrono::milliseconds start = clock().elapsed();
        // A send that fails returns -1, which differs from the query's size as a short send would.
        if (socket->writeDatagram(query, target.resolver, target.port) != query.size()) {
            socket->close();
            co_return std::nullopt;
        }
        auto waiting = withTimeout(answered.future(), kDnsAnswerBound);
        const bool got = co_await std::move(waiting);
        const std::chrono::milliseconds took = clock().elapsed() - start;
        socket->close();
        if (!got)
            co_return std::nullopt;
        co_return static_cast<double>(took.count());
    } catch (...) {
        // An exception becomes a missing answer, so DnsFastTest::run() goes on with its next
        // round.
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<double>> dnsRoundTrip()
{
    auto trip = dnsRoundTrip(deployedDnsProbeTarget());
    const std::optional<double> result = co_await std::move(trip);
    co_return result;
}

// l10n-keys: dns_fast_test_msg, dns_fast_test_running_msg, dns_fast_test_timeout
DnsFastTest::DnsFastTest(RoundTrip roundTrip, QObject* parent)
    : QObject(parent),
      m_roundTrip(roundTrip ? std::move(roundTrip) : RoundTrip(deployedRoundTrip)),
      m_messageKey(QStringLiteral("dns_fast_test_msg"))
{
}

QVariantList DnsFastTest::resultList() const
{
    QVariantList list;
    for (const double result : m_results)
        list << result;
    return list;
}

// Answers gather in a local list and reach m_results only after the last round, so the panel sees
// no partial results.
QCoro::Task<void> DnsFastTest::run()
{
    QPointer<DnsFastTest> self(this);
    m_messageKey = QStringLiteral("dns_fast_test_running_msg");
    m_done = false;
    // Minimum, maximum and average keep their old values through a new run and after a time-out;
    // they are valid only while `done` is true.
    m_results.clear();
    emit changed();
    std::vector<double> rounds;
    for (int round = 0; round < kRounds; ++round) {
        auto trip = m_roundTrip();
        const std::optional<double> result = co_await std::move(trip);
        if (!self)
            co_return;
        // No answer counts as infinitely slow and is left out of the figures.
        if (result)
            rounds.push_back(*result);
        // Five instant answers thus take at least five seconds, and five time-outs of the default
        // round trip about 5 × (3 + 1) = 20 seconds.
        co_await delay(kRoundSpacing);
        if (!self)
            co_return;
    }
    m_results = std::move(rounds);
    if (m_results.empty()) {
        m_messageKey = QStringLiteral("dns_fast_test_timeout");
    } else {
        // The list must not be empty here, for the iterators are dereferenced and its size
        // divides. Answers of 20, 30, 40 and 30 ms with one round lost give 20, 40 and 120 / 4 =
        // 30.
        m_minimum = *std::min_element(m_results.begin(), m_results.end());
        m_maximum = *std::max_element(m_results.begin(), m_results.end());
        m_average = std::accumulate(m_results.begin(), m_results.end(), 0.0) / static_cast<double>(m_results.size());
        m_done = true;
    }
    emit changed();
}

void DnsFastTest::start()
{
    spawn(run());
}

QCoro::Task<QString> localPortCheckText(QList<quint16> ports, std::chrono::milliseconds bound)
{
    // The tasks run from their creation, so all ports are tried together: two ports with a 300 ms
    // bound take about 300 ms, not 600.
    std::vector<QCoro::Task<bool>> checks;
    for (const quint16 port : ports)
        checks.push_back(portOpens(port, bound));
    QStringList lines;
    for (qsizetype i = 0; i < ports.size(); ++i) {
        // Awaiting by index keeps the lines in the order of the ports, whichever check ends first.
        const bool open = co_await checks[static_cast<std::size_t>(i)];
        lines << QString::number(ports.at(i)) + (open ? QStringLiteral(": OPEN") : QStringLiteral(": closed"));
    }
    co_return lines.join(QLatin1Char('\n'));
}

QCoro::Task<void> showLocalPortCheck(NavigationContext context)
{
    QList<quint16> ports;
    for (const quint16 port : kLocalPortCheckPorts)
        ports << port;
    auto checking = localPortCheckText(std::move(ports));
    const QString text = co_await std::move(checking);
    // The page may have been left while the ports were tried; the text is then dropped.
    if (!context.mounted())
        co_return;
    auto showing = diagnosticsSeams().showPortCheckDialog(text, std::move(context));
    co_await std::move(showing);
}

DiagnosticsSeams& diagnosticsSeams()
{
    static DiagnosticsSeams seams = defaultDiagnosticsSeams();
    return seams;
}

void resetDiagnosticsSeams()
{
    // Assigns into the same object, so references already taken from diagnosticsSeams() stay
    // valid.
    diagnosticsSeams() = defaultDiagnosticsSeams();
}

} // namespace velmor::app
