// The controller's calls on the VPN channel: the commands under the two locks, the status
// reads, the access request, the tunnel properties and the runner's call towards the app.
#include "app/connection/model/connection_controller.h"

#include "app/foundation/async/spawn.h"
#include "app/foundation/async/when_all.h"
#include "app/foundation/async/with_timeout.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/time/clock.h"

#include <QHostAddress>
#include <QPointer>

#include <string>
#include <utility>
#include <vector>

namespace velmor::app {

namespace {

std::string utf8(const QString& text) { return toUtf8String(text); }

// A limit goes to the runner as a decimal integer; anything else falls back to `fallback`.
std::string limitText(const std::optional<QString>& value, qint64 fallback)
{
    const std::optional<qint64> number = value ? parseInteger(*value) : std::nullopt;
    return std::to_string(number.value_or(fallback));
}

} // namespace

// ---------------------------------------------------------------- the VPN channel

QCoro::Task<VpnCallResult> ConnectionController::invokeVpnChannel(std::string method, std::optional<Json> arguments)
{
    return app::invokeVpnChannel(m_channel, std::move(method), std::move(arguments));
}

QCoro::Task<void> ConnectionController::logToNative(QString message)
{
    return app::logToNative(m_channel, utf8(message));
}

std::optional<QString> ConnectionController::remoteValue(const QString& key) const
{
    if (!m_remoteValueReader)
        return std::nullopt;
    return m_remoteValueReader(key);
}

Json ConnectionController::hiveMapFor(const std::optional<Node>& node) const
{
    const auto text = [](const std::optional<QString>& value, const char* fallback) {
        return value ? utf8(*value) : std::string(fallback);
    };
    const bool ipv6 = node && node->ipv6Enabled && isGlobalMode();
    const std::optional<QString> upload =
        node && node->linkupLimit ? node->linkupLimit : remoteValue(QStringLiteral("core_upload_limit"));
    const std::optional<QString> download =
        node && node->linkdownLimit ? node->linkdownLimit : remoteValue(QStringLiteral("core_download_limit"));

    Json map = Json::object();
    map["ip"] = text(node ? node->ip : std::nullopt, "");
    map["port"] = text(node ? node->port : std::nullopt, "");
    map["hive"] = text(node ? node->host : std::nullopt, "");
    map["dnsProtocol"] = text(node ? node->dnsProtocol : std::nullopt, "tls");
    map["ipv6Enable"] = ipv6 ? "on" : "off";
    map["uploadSpeedLimit"] = limitText(upload, 6400);
    map["downloadSpeedLimit"] = limitText(download, 0);
    return map;
}

QString ConnectionController::tlsModeFor(const std::optional<Node>& node) const
{
    if (node && node->tlsMode)
        return *node->tlsMode;
    return remoteValue(QStringLiteral("tls_mode")).value_or(QStringLiteral("0"));
}

QCoro::Task<void> ConnectionController::resolveIpInPlace(Json& map)
{
    const auto it = map.find("ip");
    if (it == map.end() || !it->is_string() || it->get<std::string>().empty())
        co_return;
    // An address stands for itself: the system's lookup of one answers with that address
    // (after asking for its name), so the runner gets it without the wait.
    const QHostAddress literal(toQString(it->get<std::string>()));
    if (!literal.isNull()) {
        map["ip"] = utf8(literal.toString());
        co_return;
    }
    // The command lock is held meanwhile: a lookup that hangs must not hold every command.
    const std::optional<std::optional<QString>> address =
        co_await withTimeout(m_resolveHost(toQString(it->get<std::string>())),
                             std::chrono::milliseconds(kHostLookupBound));
    if (address && *address)
        map["ip"] = utf8(**address);
}

// ---------------------------------------------------------------- commands

QCoro::Task<void> ConnectionController::pushSessionToNative()
{
    QPointer<ConnectionController> self(this);
    auto guard = co_await m_commandLock.lock();
    if (!self)
        co_return;
    const std::optional<SessionView> view = m_sessionReader ? m_sessionReader() : std::nullopt;
    const std::optional<AppIdentity> identity = m_identityReader ? m_identityReader() : std::nullopt;
    // Without both sources the runner gets the last map again rather than a made-up one.
    if (view && identity) {
        const std::optional<User>& session = view->session;
        QString uid;
        if (session && session->name)
            uid = *session->name;
        else if (session && session->uid)
            uid = *session->uid;
        Json map = Json::object();
        map["app"] = utf8(identity->appId);
        map["token"] = session ? utf8(session->token) : std::string();
        map["uid"] = utf8(uid);
        map["device"] = utf8(identity->deviceId);
        map["version"] = utf8(identity->appVersion);
        m_lastSetToken = std::move(map);
    }
    co_await invokeVpnChannel("set_token", m_lastSetToken);
}

QCoro::Task<void> ConnectionController::sendSetHive(std::optional<Node> node)
{
    QPointer<ConnectionController> self(this);
    if (const std::optional<SelectionView> view = m_selectionReader ? m_selectionReader() : std::nullopt) {
        m_lastSetHive = hiveMapFor(view->selected);
        m_tlsMode = tlsModeFor(view->selected);
    }
    if (node) {
        // The speed test's node goes first, resolved but not kept.
        Json probe = hiveMapFor(node);
        co_await resolveIpInPlace(probe);
        if (!self)
            co_return;
        co_await invokeVpnChannel("set_hive", probe);
        if (!self)
            co_return;
    }
    Json selected = m_lastSetHive;
    co_await resolveIpInPlace(selected);
    if (!self)
        co_return;
    m_lastSetHive = std::move(selected);
    co_await invokeVpnChannel("set_hive", m_lastSetHive);
}

QCoro::Task<std::optional<QString>> ConnectionController::turnOn(bool markVerified)
{
    QPointer<ConnectionController> self(this);
    auto guard = co_await m_commandLock.lock();
    if (!self)
        co_return std::nullopt;
    co_return co_await turnOnHeld(markVerified);
}

QCoro::Task<std::optional<QString>> ConnectionController::turnOnHeld(bool markVerified)
{
    QPointer<ConnectionController> self(this);
    if (m_tunneled)
        co_return std::nullopt;
    // Split routing with rules the tunnel could not be given: it stays off rather than run
    // without them.
    if (!isGlobalMode() && m_refusedRulesBytes) {
        emit rulesRefused(*m_refusedRulesBytes);
        co_return QString::fromLatin1(kRulesTooLargeResult);
    }
    Json arguments = Json::object();
    arguments["tlsMode"] = utf8(m_tlsMode);
    arguments["dnsMode"] = utf8(m_dnsMode);
    if (proxyMode())
        arguments["useProxy"] = "1";
    const VpnCallResult answer = co_await invokeVpnChannel("on", std::move(arguments));
    if (!self)
        co_return std::nullopt;
    const std::optional<QString> result = answerText(answer.value);
    if (result && *result != QLatin1String("0")) {
        m_lastOnError = result;
        // A tunnel switched off without notice (a region choice, a repair) stays down.
        announceTunnelState();
        co_return result;
    }
    // "0" or no answer: the runner's status decides. The runner says when the system's
    // status changes; the poll stays for a runner that does not.
    quint64 heard = m_statusChanges;
    co_await refreshStatus(true);
    for (int poll = 0; self && !m_tunneled && poll < kStatusPolls; ++poll) {
        co_await awaitStatusChangeOrPoll(heard);
        if (!self)
            co_return std::nullopt;
        heard = m_statusChanges;
        co_await refreshStatus(true);
    }
    if (!self)
        co_return std::nullopt;
    wakeStatusPoll();
    if (m_tunneled) {
        if (markVerified)
            setConnectedLevel(1);
        emit changed();
    } else {
        announceTunnelState();
    }
    spawn(checkAfterTurnOn());
    co_return result;
}

QCoro::Task<void> ConnectionController::checkAfterTurnOn()
{
    QPointer<ConnectionController> self(this);
    co_await checkInternet(true);
    if (self && isUnverified() && m_disconnectOnFail)
        spawn(disconnectAfterFailedCheck());
}

QCoro::Task<void> ConnectionController::disconnectAndWait(bool notify)
{
    QPointer<ConnectionController> self(this);
    auto guard = co_await m_commandLock.lock();
    if (!self)
        co_return;
    co_await disconnectHeld(notify);
}

QCoro::Task<void> ConnectionController::disconnectAfterFailedCheck()
{
    QPointer<ConnectionController> self(this);
    auto guard = co_await m_commandLock.lock();
    if (!self)
        co_return;
    co_await disconnectHeld(/*notify=*/true, /*failedCheck=*/true);
}

void ConnectionController::announceTunnelState()
{
    if (m_tunneled != m_heardTunneled)
        emit changed();
}

QCoro::Task<void> ConnectionController::disconnectHeld(bool notify, bool failedCheck)
{
    QPointer<ConnectionController> self(this);
    if (!m_tunneled)
        co_return;
    m_offByFailedCheck = failedCheck;
    co_await invokeVpnChannel("off");
    if (!self)
        co_return;
    quint64 heard = m_statusChanges;
    co_await refreshStatus(false);
    for (int poll = 0; self && m_tunneled && poll < kStatusPolls; ++poll) {
        co_await awaitStatusChangeOrPoll(heard);
        if (!self)
            co_return;
        heard = m_statusChanges;
        co_await refreshStatus(false);
    }
    if (!self)
        co_return;
    wakeStatusPoll();
    if (notify)
        emit changed();
}

QCoro::Task<void> ConnectionController::awaitStatusChangeOrPoll(quint64 heard)
{
    if (m_statusChanges != heard)
        co_return;
    // A copy: a status change replaces the member while this wait goes on.
    const Completer<void> change = m_statusHeard;
    auto waiting = withTimeout(change.future(), kStatusPollInterval);
    (void)co_await std::move(waiting);
}

void ConnectionController::wakeStatusPoll()
{
    Completer<void> waiting = std::exchange(m_statusHeard, Completer<void>());
    waiting.complete();
}

QCoro::Task<void> ConnectionController::setNode(std::optional<Node> node)
{
    QPointer<ConnectionController> self(this);
    auto outer = co_await m_outerLock.lock();
    if (!self)
        co_return;
    const bool up = m_tunneled;
    // Queued, not awaited: both requests join the command lock's queue right here, one after
    // the other, so "off" and its poll finish before the node is sent.
    if (up)
        spawn(disconnectAndWait(false));
    co_await setHiveThenTurnOn(std::move(node), up);
}

QCoro::Task<void> ConnectionController::setHiveThenTurnOn(std::optional<Node> node, bool up)
{
    QPointer<ConnectionController> self(this);
    auto guard = co_await m_commandLock.lock();
    if (!self)
        co_return;
    co_await sendSetHive(std::move(node));
    // "on" follows in the same hold of the lock: a command queued meanwhile (a session push,
    // a user's disconnect) runs after the node change, never between "set_hive" and "on".
    if (self && up)
        co_await turnOnHeld(true);
}

// ---------------------------------------------------------------- reads without a lock

QCoro::Task<void> ConnectionController::refreshStatus(std::optional<bool> fallback, bool checkInternet, bool notify)
{
    QPointer<ConnectionController> self(this);
    if (!helperMode()) {
        const VpnCallResult status = co_await invokeVpnChannel("get_status");
        if (!self)
            co_return;
        if (status.error) {
            if (fallback)
                setTunneled(*fallback);
        } else {
            // Anything but a boolean true counts as down, a missing answer included.
            const bool* up = status.value ? status.value->getIf<bool>() : nullptr;
            setTunneled(up != nullptr && *up);
        }
    } else if (fallback) {
        // The helper does not serve status reads: the caller's expectation stands.
        setTunneled(*fallback);
    }
    if (notify)
        emit changed();
    if (checkInternet && m_tunneled) {
        if (m_connectedLevel == 0 && m_runningInternetChecks < 1)
            setConnectedLevel(1);
        spawn(this->checkInternet());
    }
}

QCoro::Task<void> ConnectionController::requestAccess()
{
    QPointer<ConnectionController> self(this);
    if (m_progressSink)
        m_progressSink(24);
    const VpnCallResult answer = co_await invokeVpnChannel("access");
    if (!self)
        co_return;
    if (m_progressSink)
        m_progressSink(25);
    m_accessResult = answerText(answer.value);
}

QCoro::Task<std::optional<QString>> ConnectionController::tunnelProperty(QString key)
{
    Json arguments = Json::object();
    arguments["key"] = utf8(key);
    const VpnCallResult answer = co_await invokeVpnChannel("tunnel_property", std::move(arguments));
    co_return answerText(answer.value);
}

QCoro::Task<void> ConnectionController::loadProperty(QString id, bool security)
{
    QPointer<ConnectionController> self(this);
    const std::optional<QString> value = co_await tunnelProperty(std::move(id));
    if (!self || !value)
        co_return;
    (security ? m_securityVersionProperty : m_signProperty) = *value;
}

QCoro::Task<void> ConnectionController::loadTunnelProperties()
{
    std::vector<QCoro::Task<void>> reads;
    if (m_securityVersionProperty.isEmpty())
        reads.push_back(loadProperty(m_securityVersionPropertyId, true));
    if (m_signProperty.isEmpty())
        reads.push_back(loadProperty(m_signPropertyId, false));
    co_await whenAll(std::move(reads));
}

QCoro::Task<std::optional<QString>> ConnectionController::tunnelVersion()
{
    const VpnCallResult answer = co_await invokeVpnChannel("get_tunnel_version");
    // The version is a text; any other answer is no version.
    if (!answer.value || !answer.value->getIf<std::string>())
        co_return std::nullopt;
    co_return answerText(answer.value);
}

void ConnectionController::listenToNative()
{
    m_listening = true;
    m_channel.setMethodCallHandler(
        [this](const engine::MethodCall& call, std::shared_ptr<engine::MethodResult> result) {
            handleRunnerCall(call, std::move(result));
        });
}

void ConnectionController::handleRunnerCall(const engine::MethodCall& call,
                                            std::shared_ptr<engine::MethodResult> result)
{
    if (call.method == "vpn_helper_unavailable") {
        setTunneled(false);
        emit changed();
    } else if (call.method == "vpn_status_changed") {
        // The next status read of a poll goes out now; the read, not this word, decides.
        ++m_statusChanges;
        wakeStatusPoll();
    }
    result->success();
}

} // namespace velmor::app
