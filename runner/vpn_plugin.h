#pragma once
// The runner's side of the VPN channel: one plugin per process that decodes each call, stores
// the tunnel settings it carries and answers it exactly once, by its reply or by its time-out.
//
// Its mode is fixed at construction: packet-tunnel mode when "PacketTunnel.appex" exists in
// the bundle's plug-ins folder, helper mode otherwise. In packet-tunnel mode the handlers
// drive the system VPN through `VPNManager`. In helper mode they reach the privileged helper
// over `HelperConnection` (installing it first when its file is missing); "on" and the setting
// calls first wait for the helper session, which repeats what the app set up (access, tunnel
// initialisation, the stored settings) whenever the runner has started over with the helper.
//
// Everything here runs on the main thread: helper replies are posted to the main queue, and so
// is every change of the plugin's state; time-outs run on the main queue and are never
// cancelled. The engine's `MethodResult` is each call's answered flag: the first answer wins.
//
// The runner's bundle is the folder of its executable (`runner::Bundle`): `Info.json` (the
// bundle id under "CFBundleIdentifier"), `Resources/Localizable.json` (its string table),
// `Frameworks/` and `PlugIns/`. The tunnel core `libcore.so` (standins/tunnel-core, its C
// functions in core.h) lies in `Frameworks/` and is linked at load time through the run path
// `$ORIGIN/Frameworks`; its property table is the stand-in service's fixture
// `tunnel_properties.json`, compiled in; VELMOR_CORE_JOURNAL names a file that gets one JSON
// line per call.
//
// Linux has no system VPN framework, so standins/packet-tunnel is one (`packet_tunnel`):
// `VpnPreferences` keeps the app's tunnel-provider configurations in `vpn_configurations.json`
// in the data folder (loads and saves on a worker thread, written through QSaveFile, 0600;
// hooks make a load or save fail, answer late or never), and each configuration has one
// `TunnelConnection` (six statuses, changed and announced by `VpnStatusCenter` on the main
// thread). Starting a connection runs `PlugIns/PacketTunnel.appex/packet-tunnel-provider
// <socket>`; the two talk over a private local socket (a 0700 folder in $XDG_RUNTIME_DIR,
// SO_PEERCRED same-user checks at both ends) in frames of a 4-byte big-endian length and one
// JSON object: "start" with the options, "status" back, "message"/"reply" with base64 data,
// "stop". The provider dying reads as disconnected and answers whatever waits without data. The
// provider program is built into `bin/standins/`, never `bin/PlugIns/` (that would put the
// default build in packet-tunnel mode); tests lay out bundles whose provider links to it and
// steer it with VELMOR_PROVIDER_SCRIPT (a JSON file: connect delay, refused start, never
// connecting, a drop, per-message ack/delay/silence, STUN answers) and read what it got from
// VELMOR_PROVIDER_STATE (tokens as a SHA-256 prefix). A connection's last reference may go
// inside the application's teardown (a posted call Qt destroys under its posted-event lock):
// its release then posts nothing, and the test main drops the work tests left posted before the
// application goes.
//
// `runner::VPNManager` sits on top: the configuration lookup by command word, the status
// observer, access/start/stop/status, the core wrappers, the setting messages and the STUN
// request. It is called on the main thread; its field changes and every completion run on the
// main queue (`runner::MainQueue`: post and post-after, never cancelled; tests use
// `VirtualMainQueue` from tests/support and drive races with the preferences' hooks).
//
// `runner::VPNPlugin` serves "com.zorvane.app/vpn": one per process (`VPNPlugin::shared()`,
// never destroyed), its mode fixed at construction by "<exe dir>/PlugIns/PacketTunnel.appex".
// The dispatcher walks one method table (name, keys and the setting each is stored into), reads
// arguments as a map of text (a value of another kind anywhere makes every key absent), stores
// them before the handler runs, and hands over. The engine's `MethodResult` is each call's
// answered flag; a call that waits gets its time-out from one table, posted on the main queue
// and never cancelled, and every continuation answers only if nobody has. Tests construct
// plugins on their own bundle and a `VirtualMainQueue` and bind them with
// `registerWithRegistrar(registrar, plugin)`; tests/runner/fake_runner_parity_test.cpp keeps
// the app's `FakeRunner` answering as the plugin does. The host keeps the engine and the app
// module to the end of the process (the app's objects hang on the application object), ends the
// loop on SIGTERM or SIGINT through a socket pair, closes the link socket, runs the quit-time
// tunnel stop, and then ends the process at once (`std::_Exit`): exchanges in flight at the
// quit are never resumed, and their network managers' threads would otherwise run into the
// application object's and the libraries' teardown. Nothing the client keeps waits for a
// destructor; every store writes as it changes.
#include "runner/bundle.h"
#include "runner/helper_connection.h"
#include "runner/helper_installation.h"
#include "runner/helper_proxy.h"
#include "runner/helper_settings.h"
#include "runner/main_queue.h"
#include "runner/vpn_manager.h"
#include "velmor/engine/method_channel.h"
#include "velmor/engine/plugin_registry.h"

namespace velmor::platform {
struct DesktopNotification;
}

#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmor::runner {

// The helper version the runner expects: {version, build}.
struct ZorvikXPC {
    QString ver;
    QString bld;

    friend bool operator==(const ZorvikXPC&, const ZorvikXPC&) = default;
};

// "HelperCFBundleShortVersionString" and "HelperCFBundleVersion" of the bundle's information
// dictionary; a missing key or a value that is not text gives "".
[[nodiscard]] ZorvikXPC readBundledHelperVersion(const Bundle& bundle = Bundle::main());

class VPNPlugin {
public:
    using OptionalText = std::optional<QString>;
    using Result = std::shared_ptr<engine::MethodResult>;
    // A call's arguments as read: the keys present with text; a missing key reads as absent.
    using Arguments = std::map<std::string, QString>;

    // The 22 tunnel settings, each written only by its channel call.
    struct Settings {
        OptionalText tlsMode, dnsMode;
        OptionalText ip, port, hive, dnsProtocol, uploadSpeedLimit, downloadSpeedLimit, ipv6Enable;
        OptionalText app, uid, token, device, version;
        OptionalText state;
        OptionalText rules;
        OptionalText deviceApp, deviceName, deviceBrand, deviceModel, deviceOsVersion;
        OptionalText property;
    };

    struct Dependencies {
        const Bundle* bundle = nullptr;
        // The manager's own; none: the running app's (its bundle, data folder and main queue).
        std::optional<VPNManager::Dependencies> manager;
        MainQueue* mainQueue = nullptr;
        // Where "print" writes its line; standard output when unset.
        std::function<void(const QString& line)> print;
        // Where the helper is and how it is installed; none: the runner settings
        // (VELMOR_RUNNER_CONFIG over the built-in values) and pkexec.
        std::optional<HelperSettings> helper;
        PrivilegeService* privileges = nullptr;
        // Where the helper-unavailable notice goes; none: the desktop's notification server.
        std::function<void(const platform::DesktopNotification&)> notify;
    };

    using ReadyAction = std::function<void()>;
    using FailureAction = std::function<void(const QString& code)>;

    // The process's one instance, made on first use from the running executable's bundle.
    [[nodiscard]] static VPNPlugin& shared();
    // Opens the channel on the registrar's messenger and binds the shared instance to it.
    static void registerWithRegistrar(engine::PluginRegistrar& registrar);
    // The same for a given instance (tests bind their own).
    static void registerWithRegistrar(engine::PluginRegistrar& registrar, VPNPlugin& plugin);

    explicit VPNPlugin(Dependencies dependencies);
    ~VPNPlugin();
    VPNPlugin(const VPNPlugin&) = delete;
    VPNPlugin& operator=(const VPNPlugin&) = delete;

    // The call entry: dispatches by the method table and answers through `result`.
    void handleMethodCall(const engine::MethodCall& call, Result result);

    // The handlers; each answers through `result`, now or later.
    void handleAccess(Result result);
    void handleInit(Result result);
    void handleGetStatus(Result result);
    void handleOn(Result result);
    void handleOff(Result result);
    void handleTunnelProperty(Result result);
    void handleSetHive(Result result);
    void handleSetToken(Result result);
    void handleSetForceRouting(Result result);
    void handleSetRules(Result result);
    void handleGetStunIp(OptionalText server, OptionalText port, bool preferIPv6, Result result);

    // The quit-time stop in helper mode; `completion` runs once, from any thread.
    void stopHelperTunnel(std::function<void()> completion);

    // Helper mode, on the main thread. Runs `connected` once `xpcConnection` exists: at once
    // when it does or the helper's file is there, otherwise once the helper is installed (off
    // the main thread, bounded; a call meanwhile waits for the same installation). When it
    // cannot be installed, answers `failure` (when given) with "xpc_connection_error" and the
    // error's description, and runs `failed`.
    void ensureHelperConnection(const Result* failure, std::function<void()> connected, std::function<void()> failed);
    // A connection to the helper whose invalidation drops it from the plugin (only while it is
    // still the plugin's connection).
    [[nodiscard]] std::shared_ptr<HelperConnection> openHelperConnection();
    // The invalidation step of `connection`: nothing unless it is the current connection.
    void dropHelperConnection(const HelperConnection* connection);
    // The version check's result (any thread): stored on the main queue; an outdated helper
    // is reinstalled on a worker thread.
    void applyHelperVersionOutcome(std::optional<bool> outdated);
    void reinstallHelper();

    // The helper session (main thread). Runs `ready` at once when the session is ready;
    // otherwise queues the pair and, unless one runs, starts a set-up over `proxy`: access, the
    // tunnel initialisation, then the replay of the stored settings. Exactly one of the two
    // runs later, or neither when the session is started over meanwhile.
    void setUpHelperSession(const std::shared_ptr<HelperProxy>& proxy, ReadyAction ready, FailureAction failure);
    // Ends the set-up that owns `once` with `code`, unless it has ended already.
    void failHelperSession(const std::shared_ptr<bool>& once, const QString& code);
    void replayHelperSettings(const std::shared_ptr<HelperProxy>& proxy);
    void completeHelperSession();
    // After an interruption or a reinstallation: a fresh session, and the tunnel back on when
    // it is meant to be; the user and the app are told when that cannot be.
    void reconnectHelper();
    // The connection's interruption: a reconnection, at once unless they come too often. Past
    // kReconnectsAtOnce reconnections within the last minute, each waits twice as long as the
    // one before (1 s after the last start, then 2 s, 4 s), and past kReconnectsPerMinute the
    // next waits until the oldest is a minute old.
    void reconnectAfterInterruption();
    static constexpr std::size_t kReconnectsAtOnce = 2;
    static constexpr std::size_t kReconnectsPerMinute = 6;
    // A reconnection waits for its turn.
    [[nodiscard]] bool reconnectWaiting() const { return m_reconnectWaiting; }
    void finishReconnect(const std::shared_ptr<bool>& once);
    void notifyHelperUnavailable();

    // Reads arguments as a map of text to optional text: anything else (a value of another
    // kind anywhere, or no map) makes every key absent; a null value is absent.
    [[nodiscard]] static Arguments readArguments(const engine::EncodableValue& arguments);

private:
    const Bundle* m_bundle;
    MainQueue* m_queue;
    std::function<void(const QString&)> m_print;
    HelperSettings m_helperSettings;
    PrivilegeService* m_privileges;
    // Work posted to the main queue or a worker thread holds this weakly, and does nothing
    // once the plugin is gone.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);

    std::function<void(const platform::DesktopNotification&)> m_notify;
    // Ended (set) when the session is started over, so that what a dropped set-up still has
    // under way (its time-out, its late replies) leaves the next one alone.
    std::shared_ptr<bool> m_setUpEnded = std::make_shared<bool>(true);
    std::shared_ptr<bool> m_replayEnded = std::make_shared<bool>(true);
    // When the reconnections of the last minute started (on the main queue's clock), and
    // whether one waits to start.
    std::deque<std::chrono::milliseconds> m_reconnectStarts;
    bool m_reconnectWaiting = false;
    // The running reconnection's end (set when it has ended).
    std::shared_ptr<bool> m_reconnectEnded = std::make_shared<bool>(true);

    // Schedules the time-out of `method` in this mode, as the time-out table gives it.
    void scheduleTimeOut(const std::string& method, const Result& result) const;
    // Back to no session: waiting callers are dropped without a call.
    void resetHelperSession();
    // A proxy of the current connection whose error action is `onError`.
    [[nodiscard]] std::shared_ptr<HelperProxy> helperProxy(HelperProxy::ErrorAction onError) const;
    // Helper mode: "on", "off" and the setting calls (whose required settings are present).
    void helperOn(const Result& result);
    void helperOff(const Result& result);
    void helperSettingCall(const std::string& method, const Result& result);
    // Their steps once the connection is there, and those of "access", "init" and a reconnection.
    void helperOnOverConnection(const Result& result);
    void helperOffOverConnection(const Result& result);
    void helperSettingOverConnection(const std::string& method, const Result& result);
    void helperAccess(const Result& result);
    void helperInit(const Result& result);
    void reconnectOverConnection(const std::shared_ptr<bool>& once);
    // The setting calls' common steps: null at once when a required setting is absent;
    // otherwise the manager's operation (packet-tunnel mode) with its time-out, or the helper's.
    void settingCall(const std::string& method, std::initializer_list<const OptionalText*> required,
                     const std::function<void(VPNManager::Completion)>& operation, const Result& result);

public:
    // The plugin's properties, in declaration order; read and written by the handlers.
    std::unique_ptr<engine::MethodChannel> methodChannel;
    const std::unique_ptr<VPNManager> vpn;
    const ZorvikXPC xpcService;
    std::shared_ptr<HelperConnection> xpcConnection;
    std::optional<bool> hasUpdate;
    bool helperReady = false;
    bool helperInitializing = false;
    std::vector<std::pair<std::function<void()>, std::function<void(const QString&)>>> pendingCompletions;
    bool reconnectInProgress = false;
    const QString dylib;
    bool vpnOn = false;
    bool useProxy = false;
    Settings settings;
    const bool hasPacketTunnel;
};

} // namespace velmor::runner
