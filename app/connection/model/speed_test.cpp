// NodeCatalog::speedTest: one TLS request for the node's state, straight to the node.
#include "app/connection/model/connection_controller.h"
#include "app/connection/model/node_catalog.h"
#include "app/connection/model/node_state.h"
#include "app/foundation/async/completer.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/telemetry/remote_log_service.h"
#include "app/foundation/text/json.h"
#include "app/foundation/time/clock.h"
#include "app/foundation/transport/api_host_seams.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>

namespace velmor::app {

namespace {

// A failed step of one attempt; `addressNotAvailable` marks the connect failure that a
// second attempt after re-sending the node can mend.
class AttemptFailure : public std::runtime_error {
public:
    explicit AttemptFailure(const QString& text, bool addressNotAvailable = false)
        : std::runtime_error(text.toStdString()), m_text(text), m_addressNotAvailable(addressNotAvailable)
    {
    }
    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] bool addressNotAvailable() const { return m_addressNotAvailable; }

private:
    QString m_text;
    bool m_addressNotAvailable = false;
};

// The longest node answer taken: a state answer is a handful of fields, and a node that
// keeps sending is cut off while its bytes arrive.
constexpr qsizetype kMaxNodeStateBytes = 64 * 1024;

const QString& cancelledText()
{
    static const QString text = QStringLiteral("Speed test cancelled");
    return text;
}

// The socket of one attempt: its signals feed three one-shot steps (connected, encrypted,
// closed by the node), and a failure or the bound fails every step still pending.
class NodeStateConnection {
public:
    // The handlers capture copies of the completers and the shared buffer, not this object. The
    // bound starts here, before fetchNodeState connects, and covers connecting, handshake and
    // answer together.
    NodeStateConnection(const QString& host, std::chrono::milliseconds bound)
        : m_socket(new QSslSocket), m_response(std::make_shared<QByteArray>())
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        // The certificate is checked against the host name set below, because fetchNodeState
        // connects to an address and not to that name. A certificate that does not pass ends the
        // handshake with a socket error, which fails the steps.
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        m_socket->setSslConfiguration(configuration);
        // Also the server name the handshake sends.
        m_socket->setPeerVerifyName(host);

        QSslSocket* const socket = m_socket;
        auto connected = m_connected;
        auto encrypted = m_encrypted;
        auto closed = m_closed;
        auto response = m_response;
        auto failAll = [connected, encrypted, closed](const AttemptFailure& failure) mutable {
            connected.fail(std::make_exception_ptr(failure));
            encrypted.fail(std::make_exception_ptr(failure));
            closed.fail(std::make_exception_ptr(failure));
        };
        // What has arrived joins the answer, which may not grow past its bound.
        auto take = [socket, response, failAll]() mutable {
            response->append(socket->readAll());
            if (response->size() <= kMaxNodeStateBytes)
                return true;
            // Exactly 65536 bytes still pass, one more does not. The steps are failed before
            // abort(), because abort() can emit disconnected, whose handler would find an emptied
            // buffer and complete the closed step as if the answer had ended normally.
            response->clear();
            failAll(AttemptFailure(QStringLiteral("The answer exceeds %1 bytes").arg(kMaxNodeStateBytes)));
            socket->abort();
            return false;
        };
        QObject::connect(socket, &QSslSocket::connected, socket, [connected]() mutable { connected.complete(); });
        QObject::connect(socket, &QSslSocket::encrypted, socket, [encrypted]() mutable { encrypted.complete(); });
        QObject::connect(socket, &QSslSocket::readyRead, socket, [take]() mutable { take(); });
        QObject::connect(socket, &QSslSocket::errorOccurred, socket,
                         [socket, take, encrypted, closed, failAll](QAbstractSocket::SocketError error) mutable {
                             // After the handshake, the node closing the connection is the normal
                             // end of an answer, so the last bytes are drained before the closed
                             // step completes. The same error before the handshake falls through
                             // and fails the attempt.
                             if (error == QAbstractSocket::RemoteHostClosedError && encrypted.isCompleted()) {
                                 if (take())
                                     closed.complete();
                                 return;
                             }
                             failAll(AttemptFailure(socket->errorString(),
                                                    error == QAbstractSocket::SocketAddressNotAvailableError));
                         });
        // One close can raise both errorOccurred and disconnected, so this handler draws the same
        // line: an end after encryption finishes the answer, an earlier one is a failure.
        QObject::connect(socket, &QSslSocket::disconnected, socket, [take, encrypted, closed, failAll]() mutable {
            if (encrypted.isCompleted()) {
                if (take())
                    closed.complete();
                return;
            }
            failAll(AttemptFailure(QStringLiteral("Connection closed")));
        });
        m_bound = clock().singleShot(bound, [failAll]() mutable {
            failAll(AttemptFailure(QStringLiteral("Speed test timed out")));
        });
    }

    // Handlers are disconnected before abort(), so the abort cannot settle steps of a finished
    // attempt. deleteLater() keeps the socket valid should this destructor be reached from within
    // one of its own signals.
    ~NodeStateConnection()
    {
        m_bound.cancel();
        QObject::disconnect(m_socket, nullptr, nullptr, nullptr);
        m_socket->abort();
        m_socket->deleteLater();
    }
    NodeStateConnection(const NodeStateConnection&) = delete;
    NodeStateConnection& operator=(const NodeStateConnection&) = delete;

    [[nodiscard]] QSslSocket& socket() { return *m_socket; }
    [[nodiscard]] Completer<void>& connected() { return m_connected; }
    [[nodiscard]] Completer<void>& encrypted() { return m_encrypted; }
    [[nodiscard]] Completer<void>& closed() { return m_closed; }
    [[nodiscard]] const QByteArray& response() const { return *m_response; }

private:
    QSslSocket* m_socket;
    Completer<void> m_connected;
    Completer<void> m_encrypted;
    Completer<void> m_closed;
    std::shared_ptr<QByteArray> m_response;
    TimerHandle m_bound;
};

// The line breaks keep neighbouring fields apart: id "ab" with host "c" gives another key than "a"
// with "bc". A missing field and an empty one give the same key.
QString nodeKeyOf(const Node& node)
{
    return node.id.value_or(QString()) + QLatin1Char('\n') + node.host.value_or(QString()) + QLatin1Char('\n')
           + node.ip.value_or(QString()) + QLatin1Char('\n') + node.port.value_or(QString());
}

} // namespace

// A timeout set on the catalogue wins over the one from the host settings.
std::chrono::milliseconds NodeCatalog::speedTestTimeout() const
{
    if (m_speedTestTimeout)
        return *m_speedTestTimeout;
    return hostSeams().settings().speedTestTimeout();
}

// Starting a test replaces the run stored for the same node key, which is what makes an older test
// fail isCurrentRun. Old results are cleared in the records too. With the last id at 1000 and the
// clock at 1000, the new id is 1001 while startMs stays 1000.
qint64 NodeCatalog::beginSpeedTest(Node& node)
{
    // Run ids are the start time, kept strictly rising so that two tests started within
    // one millisecond still tell each other apart.
    const qint64 startMs = clock().nowMs();
    const qint64 runId = std::max(startMs, m_lastRunId + 1);
    m_lastRunId = runId;
    node.testError.reset();
    node.testRunId = runId;
    node.totalMs.reset();
    node.delayMs.reset();
    node.mismatchPenaltyMs.reset();
    m_testRunIds[nodeKeyOf(node)] = TestRun{runId, startMs};
    updateNodeRecords(node);
    return runId;
}

bool NodeCatalog::isCurrentRun(const Node& node, qint64 runId) const
{
    const auto found = m_testRunIds.find(nodeKeyOf(node));
    return found != m_testRunIds.end() && found->second.runId == runId;
}

// The start is kept apart from the id because the id may be ahead of the clock: start 1000, id
// 1001 and an answer at 1250 give 250 ms, not 249. If the run is no longer stored, the id serves
// as the start.
qint64 NodeCatalog::runStartMs(const Node& node, qint64 runId) const
{
    const auto found = m_testRunIds.find(nodeKeyOf(node));
    return found != m_testRunIds.end() && found->second.runId == runId ? found->second.startMs : runId;
}

// The search goes on after a match, so every record of the node in both collections is updated.
// Unset values are copied as well, which is how beginSpeedTest clears old results.
void NodeCatalog::updateNodeRecords(const Node& node)
{
    auto update = [&node](NodeGroups& groups) {
        for (auto& [type, regions] : groups)
            for (auto& [region, list] : regions)
                for (Node& record : list)
                    if (Node::isSameNode(record, node)) {
                        record.testRunId = node.testRunId;
                        record.totalMs = node.totalMs;
                        record.delayMs = node.delayMs;
                        record.mismatchPenaltyMs = node.mismatchPenaltyMs;
                        record.testError = node.testError;
                        applyTunnelSettings(record, tunnelSettingsOf(node));
                    }
    };
    update(m_nodes);
    update(m_disabledNodes);
}

QCoro::Task<QByteArray> NodeCatalog::fetchNodeState(Node node, qint64 runId, QString address, quint16 port,
                                                    QByteArray request)
{
    QPointer<NodeCatalog> self(this);
    NodeStateConnection connection(*node.host, speedTestTimeout());
    // The catalogue may be destroyed or a newer test started during any wait, so this runs after
    // each one. It tests self first because isCurrentRun reads members.
    auto checkRun = [&] {
        if (!self || !isCurrentRun(node, runId))
            throw AttemptFailure(cancelledText());
    };

    connection.socket().connectToHost(address, port);
    const Completer<void> connected = connection.connected();
    co_await connected;
    checkRun();

    connection.socket().startClientEncryption();
    const Completer<void> encrypted = connection.encrypted();
    co_await encrypted;
    checkRun();

    connection.socket().write(request);
    // The answer counts as complete only when the node closes the connection; a node that keeps it
    // open runs into the bound.
    const Completer<void> closed = connection.closed();
    co_await closed;
    checkRun();
    co_return connection.response();
}

// Makes at most two attempts: the second is a recursive call with retry false. Both share one run
// id, so totalMs includes the failed first attempt and a newer test cancels either.
QCoro::Task<bool> NodeCatalog::speedTest(Node node, SpeedTestSuccess onSuccess, SpeedTestError onError, bool retry,
                                         std::optional<qint64> runId)
{
    QPointer<NodeCatalog> self(this);
    const qint64 run = runId ? *runId : beginSpeedTest(node);
    if (runId)
        node.testRunId = run;

    // The failure is carried out of the try block because co_await is not allowed inside a catch
    // handler, and the second attempt below has to wait.
    QString failure;
    bool addressNotAvailable = false;
    try {
        const QString host = node.host.value_or(QString());
        NodeStateAsker asker;
        if (m_connection) {
            asker.ip = m_connection->effectivePublicIp();
            asker.isp = m_connection->effectiveIsp();
            asker.ispKeyword = m_connection->effectiveIspKeyword();
        }
        // The hook is set separately by installPublicIpHooks, so it is tested before the call.
        if (nodeSeams().detectedCountry)
            asker.country = nodeSeams().detectedCountry();
        const QByteArray request = nodeStateRequest(host, asker);

        const bool tunneled = m_connection && m_connection->tunneled();
        const QString statusIp = node.statusIp.value_or(QString());
        // While tunneled, the first attempt uses statusIp if there is one, and the second uses ip.
        // Without a tunnel both go to ip.
        const QString address = tunneled && retry && !statusIp.isEmpty() ? statusIp : node.ip.value_or(QString());
        bool portOk = false;
        // An empty or non-numeric port clears portOk. The range check comes before the cast, which
        // would turn 65536 into 0.
        const uint port = node.port.value_or(QString()).toUInt(&portOk, 10);
        if (!portOk || port > 65535)
            throw AttemptFailure(QStringLiteral("Invalid node port"));

        auto fetch = fetchNodeState(node, run, address, static_cast<quint16>(port), request);
        const QByteArray response = co_await std::move(fetch);
        const NodeStateAnswer answer = readNodeStateAnswer(response, host);

        applyTunnelSettings(node, answer.settings);
        node.delayMs = answer.delayMs;
        // From the real start of the first attempt, not from the run id.
        node.totalMs = static_cast<int>(
            std::clamp<qint64>(clock().nowMs() - runStartMs(node, run), 0, std::numeric_limits<int>::max()));
        if (self)
            updateNodeRecords(node);
        if (onSuccess)
            onSuccess(node);
        co_return true;
    } catch (const AttemptFailure& error) {
        failure = error.text();
        addressNotAvailable = error.addressNotAvailable();
    } catch (const NodeStateError& error) {
        failure = error.text();
    }
    // With the catalogue gone, its members are out of reach, so the test ends without calling
    // onError.
    if (!self)
        co_return false;

    if (retry) {
        const bool tunneled = m_connection && m_connection->tunneled();
        const QString statusIp = node.statusIp.value_or(QString());
        // Read again because the tunnel may have changed during the wait. Another address is worth
        // trying only if statusIp differs from ip; with equal values the second attempt would
        // repeat the first.
        const bool otherAddress = tunneled && !statusIp.isEmpty() && statusIp != node.ip.value_or(QString());
        if (addressNotAvailable && m_connection) {
            auto resend = m_connection->setNode(node);
            co_await std::move(resend);
            if (!self)
                co_return false;
        }
        if (addressNotAvailable || otherAddress) {
            // The callbacks can be moved because this branch returns the second attempt's result,
            // so only that attempt calls one of them.
            auto second = speedTest(node, std::move(onSuccess), std::move(onError), /*retry=*/false, run);
            const bool result = co_await std::move(second);
            co_return result;
        }
    }

    node.testError = failure;
    // A superseded run still calls onError, but must not write its failure over the records of the
    // newer test.
    if (isCurrentRun(node, run))
        updateNodeRecords(node);
    if (onError)
        onError(failure);
    reportNodeFailure(node, failure);
    co_return false;
}

// Reached only after the last attempt, so a first failure mended by the second is not reported.
// Nothing is sent without a connection, without a log service, or when the service does not report
// this event.
void NodeCatalog::reportNodeFailure(const Node& node, const QString& failure)
{
    const std::shared_ptr<RemoteLogService> service = m_connection ? m_connection->remoteLog() : nullptr;
    if (!service || !service->isReported(QStringLiteral("node_error_single")))
        return;
    // The event starts as the node's full JSON, and the two keys below are added to it or replace
    // fields of the same name.
    Json event = node.toJson();
    event["message"] = toUtf8String(QStringLiteral("Node Failed: ") + node.name.value_or(QString()));
    event["node_error"] = toUtf8String(failure);
    spawn(service->report(std::move(event)));
}

} // namespace velmor::app
