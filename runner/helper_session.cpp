// The VPN plugin's helper session, its reconnection, and the helper-mode calls that wait for
// the session ("on", the setting calls) or go straight to the helper ("off", the quit-time stop).
//
// All of it runs on the main thread: the proxies post every helper reply and error to the main
// queue. The one exception is the quit-time stop, whose completion runs on the connection's
// thread because the main thread is blocked waiting for it.
#include "platform/desktop_notifications.h"
#include "runner/vpn_plugin.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace velmor::runner {

using engine::MethodEnvelope;
using standins::Json;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kSetUpLimit = 12s;
constexpr std::chrono::milliseconds kReplayLimit = 10s;
constexpr std::chrono::milliseconds kReconnectLimit = 30s;
// The span over which reconnections are counted.
constexpr std::chrono::milliseconds kReconnectWindow = 60s;
constexpr std::chrono::milliseconds kStopLimit = 5s;

const QString kAccess = QStringLiteral("access:completion:");
const QString kTunnelInit =
    QStringLiteral("tunnelInit:deviceApp:deviceName:deviceBrand:deviceModel:deviceOsVersion:completion:");
const QString kOn = QStringLiteral("iosOn:tlsMode:dnsMode:useProxy:completion:");
const QString kOff = QStringLiteral("iosOff:completion:");

// Answers a waiting call unless something answered it first.
void answerWaitingCall(const VPNPlugin::Result& result, const MethodEnvelope& envelope)
{
    if (!result->answered())
        result->answer(envelope);
}

std::string sessionText(const std::optional<QString>& value, const char* whenAbsent)
{
    return value ? value->toStdString() : std::string(whenAbsent);
}

// A setting message built from the stored settings: the selector and the arguments after the
// library path.
struct SettingMessage {
    QString selector;
    Json arguments;
};

std::optional<SettingMessage> tokenMessage(const VPNPlugin::Settings& s)
{
    if (!s.app || !s.uid || !s.token || !s.device || !s.version)
        return std::nullopt;
    return SettingMessage{QStringLiteral("setToken:app:uid:token:device:version:completion:"),
                          Json::array({s.app->toStdString(), s.uid->toStdString(), s.token->toStdString(),
                                       s.device->toStdString(), s.version->toStdString()})};
}

std::optional<SettingMessage> hiveMessage(const VPNPlugin::Settings& s)
{
    if (!s.ip || !s.port || !s.hive)
        return std::nullopt;
    return SettingMessage{
        QStringLiteral("setHive:ip:port:hive:dnsProtocol:uploadSpeedLimit:downloadSpeedLimit:ipv6Enable:completion:"),
        Json::array({s.ip->toStdString(), s.port->toStdString(), s.hive->toStdString(),
                     sessionText(s.dnsProtocol, "tls"), sessionText(s.uploadSpeedLimit, "6400"),
                     sessionText(s.downloadSpeedLimit, "0"), sessionText(s.ipv6Enable, "off")})};
}

// `whenAbsent` null: the state is required.
std::optional<SettingMessage> forceMessage(const VPNPlugin::Settings& s, const char* whenAbsent)
{
    if (!s.state && !whenAbsent)
        return std::nullopt;
    return SettingMessage{QStringLiteral("setForce:state:completion:"), Json::array({sessionText(s.state, whenAbsent)})};
}

std::optional<SettingMessage> ruleMessage(const VPNPlugin::Settings& s)
{
    if (!s.rules)
        return std::nullopt;
    return SettingMessage{QStringLiteral("setRule:rules:completion:"), Json::array({s.rules->toStdString()})};
}

std::optional<SettingMessage> settingMessage(const std::string& method, const VPNPlugin::Settings& s)
{
    if (method == "set_hive")
        return hiveMessage(s);
    if (method == "set_token")
        return tokenMessage(s);
    if (method == "set_force_routing")
        return forceMessage(s, nullptr);
    return ruleMessage(s);
}

Json afterLibrary(const QString& dylib, const Json& arguments)
{
    Json all = Json::array({dylib.toStdString()});
    for (const Json& argument : arguments)
        all.push_back(argument);
    return all;
}

platform::DesktopNotifier& desktopNotifier()
{
    // Made on first use, on the main thread; it lives as long as the process.
    static platform::DesktopNotifier* const notifier = new platform::DesktopNotifier;
    return *notifier;
}

} // namespace

std::shared_ptr<HelperProxy> VPNPlugin::helperProxy(HelperProxy::ErrorAction onError) const
{
    return std::make_shared<HelperProxy>(xpcConnection, *m_queue, m_lifetime, std::move(onError));
}

void VPNPlugin::resetHelperSession()
{
    // A set-up or replay still under way is over: its late steps leave the next session alone.
    *m_setUpEnded = true;
    *m_replayEnded = true;
    helperReady = false;
    helperInitializing = false;
    pendingCompletions.clear();
}

void VPNPlugin::setUpHelperSession(const std::shared_ptr<HelperProxy>& proxy, ReadyAction ready, FailureAction failure)
{
    if (helperReady) {
        ready();
        return;
    }
    pendingCompletions.emplace_back(std::move(ready), std::move(failure));
    if (helperInitializing)
        return;
    helperInitializing = true;
    auto once = std::make_shared<bool>(false);
    m_setUpEnded = once;
    m_queue->postAfter(kSetUpLimit, [this, alive = std::weak_ptr<int>(m_lifetime), once] {
        if (alive.lock())
            failHelperSession(once, QStringLiteral("1000"));
    });
    const bool sent = proxy->send(kAccess, Json::array({dylib.toStdString()}), [this, proxy, once](const Json& values) {
        const bool granted = !values.empty() && values[0].is_boolean() && values[0].get<bool>();
        if (!granted) {
            failHelperSession(once, QStringLiteral("2000"));
            return;
        }
        const Settings& s = settings;
        // Sent even when the set-up has timed out meanwhile; its acknowledgement then does nothing.
        const bool initSent = proxy->send(kTunnelInit,
                    Json::array({dylib.toStdString(), sessionText(s.deviceApp, ""), sessionText(s.deviceName, ""),
                                 sessionText(s.deviceBrand, ""), sessionText(s.deviceModel, ""),
                                 sessionText(s.deviceOsVersion, "")}),
                    [this, proxy, once](const Json&) {
                        if (*once)
                            return;
                        *once = true;
                        helperReady = true;
                        helperInitializing = false;
                        replayHelperSettings(proxy);
                    });
        if (!initSent)
            failHelperSession(once, QStringLiteral("1000"));
    });
    if (!sent)
        failHelperSession(once, QStringLiteral("1000"));
}

void VPNPlugin::failHelperSession(const std::shared_ptr<bool>& once, const QString& code)
{
    if (*once)
        return;
    *once = true;
    helperInitializing = false;
    const auto waiting = std::exchange(pendingCompletions, {});
    for (const auto& entry : waiting)
        entry.second(code);
}

void VPNPlugin::replayHelperSettings(const std::shared_ptr<HelperProxy>& proxy)
{
    auto once = std::make_shared<bool>(false);
    m_replayEnded = once;
    const std::weak_ptr<int> alive = m_lifetime;
    const auto finish = [this, once] {
        if (*once)
            return;
        *once = true;
        completeHelperSession();
    };
    auto outstanding = std::make_shared<int>(0);
    const std::optional<SettingMessage> messages[] = {tokenMessage(settings), hiveMessage(settings),
                                                      forceMessage(settings, "on"), ruleMessage(settings)};
    for (const std::optional<SettingMessage>& message : messages) {
        if (!message)
            continue;
        ++*outstanding;
        // A setting too large for the helper is left out; the session goes on without it.
        if (!proxy->send(message->selector, afterLibrary(dylib, message->arguments), [outstanding, finish](const Json&) {
                if (--*outstanding == 0)
                    finish();
            }))
            --*outstanding;
    }
    if (*outstanding == 0)
        m_queue->post([alive, finish] {
            if (alive.lock())
                finish();
        });
    // A message that is never acknowledged only delays the end to this mark.
    m_queue->postAfter(kReplayLimit, [alive, finish] {
        if (alive.lock())
            finish();
    });
}

void VPNPlugin::completeHelperSession()
{
    const auto waiting = std::exchange(pendingCompletions, {});
    for (const auto& entry : waiting)
        entry.first();
}

void VPNPlugin::reconnectAfterInterruption()
{
    if (reconnectInProgress || m_reconnectWaiting)
        return;
    const std::chrono::milliseconds now = m_queue->now();
    while (!m_reconnectStarts.empty() && now - m_reconnectStarts.front() >= kReconnectWindow)
        m_reconnectStarts.pop_front();
    std::chrono::milliseconds wait{0};
    const std::size_t recent = m_reconnectStarts.size();
    if (recent >= kReconnectsPerMinute)
        wait = m_reconnectStarts.front() + kReconnectWindow - now;
    else if (recent >= kReconnectsAtOnce)
        wait = std::max(std::chrono::milliseconds(1000 << (recent - kReconnectsAtOnce)) - (now - m_reconnectStarts.back()),
                        std::chrono::milliseconds(0));
    if (wait <= std::chrono::milliseconds(0)) {
        reconnectHelper();
        return;
    }
    m_reconnectWaiting = true;
    m_queue->postAfter(wait, [this, alive = std::weak_ptr<int>(m_lifetime)] {
        if (!alive.lock())
            return;
        m_reconnectWaiting = false;
        reconnectHelper();
    });
}

void VPNPlugin::reconnectHelper()
{
    if (reconnectInProgress)
        return;
    reconnectInProgress = true;
    m_reconnectStarts.push_back(m_queue->now());
    // The wait before the next needs no more than the last few.
    while (m_reconnectStarts.size() > kReconnectsPerMinute)
        m_reconnectStarts.pop_front();
    auto once = std::make_shared<bool>(false);
    m_reconnectEnded = once;
    resetHelperSession();
    ensureHelperConnection(nullptr, [this, once] { reconnectOverConnection(once); }, [this, once] { finishReconnect(once); });
}

void VPNPlugin::reconnectOverConnection(const std::shared_ptr<bool>& once)
{
    if (*once || !xpcConnection) {
        finishReconnect(once);
        return;
    }
    const std::shared_ptr<HelperProxy> proxy = helperProxy([this, once](const QString&) { finishReconnect(once); });
    m_queue->postAfter(kReconnectLimit, [this, alive = std::weak_ptr<int>(m_lifetime), once] {
        if (alive.lock())
            finishReconnect(once);
    });
    setUpHelperSession(
        proxy,
        [this, proxy, once] {
            if (*once)
                return;
            *once = true;
            if (vpnOn) {
                // Its acknowledgement is not awaited: a tunnel that stays down shows in the app.
                (void)proxy->send(kOn,
                            Json::array({dylib.toStdString(), sessionText(settings.tlsMode, "0"),
                                         sessionText(settings.dnsMode, ""), useProxy}),
                            [](const Json&) {});
            }
            reconnectInProgress = false;
        },
        [this, once](const QString&) { finishReconnect(once); });
}

void VPNPlugin::finishReconnect(const std::shared_ptr<bool>& once)
{
    if (*once)
        return;
    *once = true;
    if (vpnOn) {
        // The app marks the tunnel off on this notice: a later reconnection must not switch it
        // on behind the app's back.
        vpnOn = false;
        notifyHelperUnavailable();
    }
    reconnectInProgress = false;
}

void VPNPlugin::notifyHelperUnavailable()
{
    const QString titleKey = QStringLiteral("vpn_helper_unavailable_title");
    const QString bodyKey = QStringLiteral("vpn_helper_unavailable_body");
    const platform::DesktopNotification notice{QStringLiteral("vpn_helper_unavailable"),
                                               m_bundle->localizedString(titleKey, titleKey),
                                               m_bundle->localizedString(bodyKey, bodyKey),
                                               {}};
    if (m_notify)
        m_notify(notice);
    else
        desktopNotifier().show(notice);
    if (methodChannel)
        methodChannel->invokeMethod("vpn_helper_unavailable", engine::EncodableValue(), nullptr);
}

void VPNPlugin::helperOn(const Result& result)
{
    ensureHelperConnection(nullptr, [this, result] { helperOnOverConnection(result); },
                           [result] { answerWaitingCall(result, MethodEnvelope::success("1000")); });
}

void VPNPlugin::helperOnOverConnection(const Result& result)
{
    const std::shared_ptr<HelperProxy> proxy =
        helperProxy([result](const QString&) { answerWaitingCall(result, MethodEnvelope::success("1000")); });
    setUpHelperSession(
        proxy,
        [this, proxy, result] {
            if (result->answered())
                return;
            const bool sent = proxy->send(kOn,
                                          Json::array({dylib.toStdString(), sessionText(settings.tlsMode, "0"),
                                                       sessionText(settings.dnsMode, ""), useProxy}),
                                          [this, result](const Json&) {
                                              // The tunnel counts as on only for the answer that won the call.
                                              if (result->answered())
                                                  return;
                                              result->success("0");
                                              vpnOn = true;
                                          });
            if (!sent)
                result->success("1000");
        },
        [result](const QString& code) { answerWaitingCall(result, MethodEnvelope::success(code.toStdString())); });
    m_queue->postAfter(helperReady ? 8s : 15s,
                       [result] { answerWaitingCall(result, MethodEnvelope::success("3000")); });
}

void VPNPlugin::helperOff(const Result& result)
{
    ensureHelperConnection(&result, [this, result] { helperOffOverConnection(result); }, {});
}

void VPNPlugin::helperOffOverConnection(const Result& result)
{
    const std::shared_ptr<HelperProxy> proxy = helperProxy([result](const QString& message) {
        answerWaitingCall(result, MethodEnvelope::failure("xpc_connection_error", message.toStdString()));
    });
    QString tooLarge;
    if (!proxy->send(kOff, Json::array({dylib.toStdString()}),
                     [result](const Json&) { answerWaitingCall(result, MethodEnvelope::success({})); }, &tooLarge)) {
        result->error("xpc_connection_error", tooLarge.toStdString());
        return;
    }
    scheduleTimeOut("off", result);
}

void VPNPlugin::helperSettingCall(const std::string& method, const Result& result)
{
    ensureHelperConnection(&result, [this, method, result] { helperSettingOverConnection(method, result); }, {});
}

void VPNPlugin::helperSettingOverConnection(const std::string& method, const Result& result)
{
    const std::shared_ptr<HelperProxy> proxy = helperProxy([result](const QString& message) {
        answerWaitingCall(result, MethodEnvelope::failure("xpc_connection_error", message.toStdString()));
    });
    setUpHelperSession(
        proxy,
        [this, proxy, method, result] {
            if (result->answered())
                return;
            // The settings as they are now: a later call may have cleared a required one.
            const std::optional<SettingMessage> message = settingMessage(method, settings);
            if (!message) {
                answerWaitingCall(result, MethodEnvelope::success({}));
                return;
            }
            // Too large for the helper: this call fails alone, the connection stays up.
            QString tooLarge;
            if (!proxy->send(message->selector, afterLibrary(dylib, message->arguments),
                             [result](const Json&) { answerWaitingCall(result, MethodEnvelope::success({})); },
                             &tooLarge))
                result->error("xpc_connection_error", tooLarge.toStdString());
        },
        [result](const QString&) { answerWaitingCall(result, MethodEnvelope::success({})); });
    m_queue->postAfter(helperReady ? 5s : 15s, [result] { answerWaitingCall(result, MethodEnvelope::success({})); });
}

void VPNPlugin::stopHelperTunnel(std::function<void()> completion)
{
    vpnOn = false;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    const auto finish = [finished, completion = std::move(completion)] {
        if (!finished->exchange(true))
            completion();
    };
    // Quitting never installs the helper: without its file there is no tunnel to stop. With
    // it, the connection is there at once.
    if (!QFileInfo::exists(m_helperSettings.installedPath)) {
        finish();
        return;
    }
    ensureHelperConnection(
        nullptr,
        [this, finish] {
            // The main thread waits for the completion, so the reply and the error run it on
            // the connection's thread; the time-out below cannot run during that wait.
            if (!xpcConnection
                || !xpcConnection->send(
                    kOff, Json::array({dylib.toStdString()}), [finish](const Json&) { finish(); },
                    [finish](const QString&) { finish(); })) {
                finish();
                return;
            }
            m_queue->postAfter(kStopLimit, finish);
        },
        finish);
}

} // namespace velmor::runner
