// The app's model of the tunnel: what it believes about the tunnel, the user's routing
// choices, the last settings sent to the runner, and the two locks that keep the runner's
// commands from interleaving while each one waits for its answer.
//
// One instance per process, made by the service locator once Preferences is ready. Views
// listen to changed(). Everything runs on the UI thread; the locks exist only because every
// command awaits the runner and other commands may start meanwhile.
#pragma once

#include "app/account/model/account_tunnel.h"
#include "app/account/model/user.h"
#include "app/connection/model/node.h"
#include "app/connection/model/stun_client.h"
#include "app/connection/model/vpn_channel.h"
#include "app/foundation/async/async_mutex.h"
#include "app/foundation/async/completer.h"
#include "app/foundation/text/json.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmor::engine {
class BinaryMessenger;
}

namespace velmor::app {

class Preferences;
class AnalyticsService;
class ApiClient;
class CountrySelection;
class GlobalStatus;
class RemoteLogService;

// Where the packet-tunnel extension would sit for an app whose executable lives in
// `executableDir`: "<executableDir>/PlugIns/PacketTunnel.appex". Its presence as a folder
// puts both sides in packet-tunnel mode; without it the tunnel runs in the helper.
[[nodiscard]] QString packetTunnelBundlePath(const QString& executableDir);
// Whether that folder exists for `executableDir`, or beside the running executable.
[[nodiscard]] bool hasPacketTunnelIn(const QString& executableDir);
[[nodiscard]] bool hasPacketTunnelBesideExecutable();

class ConnectionController : public QObject, public AccountTunnel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionController)
    Q_PROPERTY(bool tunneled READ tunneled NOTIFY changed)
    Q_PROPERTY(int connectedLevel READ connectedLevel NOTIFY changed)
    Q_PROPERTY(bool connected READ isConnected NOTIFY changed)
    Q_PROPERTY(bool globalMode READ isGlobalMode NOTIFY changed)
    Q_PROPERTY(bool helperMode READ helperMode CONSTANT)
    Q_PROPERTY(QString modeName READ modeName NOTIFY changed)

public:
    // What the set_token step reads through the navigator's current view context: the
    // account model's session (none when nobody is signed in).
    struct SessionView {
        std::optional<User> session;
    };
    // What the set_hive step reads through the navigator's mounted view context: the node
    // catalogue's selected node, or none.
    struct SelectionView {
        std::optional<Node> selected;
    };
    // This app's identity as the app context holds it.
    struct AppIdentity {
        QString appId;
        QString deviceId;
        QString appVersion;
    };
    // Each reader answers none while its source does not exist (no view context yet, no app
    // context yet); the step then sends its last map again.
    using SessionReader = std::function<std::optional<SessionView>()>;
    using SelectionReader = std::function<std::optional<SelectionView>()>;
    using IdentityReader = std::function<std::optional<AppIdentity>()>;
    // A remote configuration value by key, as its text form; none when absent or null.
    using RemoteValueReader = std::function<std::optional<QString>(const QString& key)>;
    // Looks a host name up (any address family): the first address's text, or none when the
    // lookup failed or found nothing.
    using HostResolver = std::function<QCoro::Task<std::optional<QString>>(QString host)>;
    // Receives the start-up progress number.
    using ProgressSink = std::function<void(double)>;

    struct PublicIpServices {
        QString echoHost;
        QString countryHost;
        QString infoHost;
        std::vector<StunServer> builtInStunServers;
    };

    struct Dependencies {
        // The app's side of the engine; the controller opens the VPN channel on it.
        engine::BinaryMessenger* messenger = nullptr;
        std::shared_ptr<Preferences> preferences;
        // Looked up until it gives one: analytics may become ready after the controller.
        std::function<std::shared_ptr<AnalyticsService>()> analytics;
        GlobalStatus* globalStatus = nullptr;
        // Defaults to whether the packet-tunnel folder exists beside the executable.
        std::optional<bool> hasPacketTunnel;
        // Defaults to the operating system's pretty product name.
        std::optional<QString> osVersionText;
        // Defaults to the system resolver. Every lookup is bounded by kHostLookupBound; one
        // that takes longer leaves the address as it was.
        HostResolver resolveHost;
        // The two tunnel-core properties read once; the tunnel core knows the same ids.
        QString securityVersionPropertyId = QStringLiteral("5f0c9a3e7b1d46c28e4a0b7d93f1c625");
        QString signPropertyId = QStringLiteral("a83e1d07c4f25b96e0d7a4c1b8f3e952");

        // --- public IP, country and ISP. Each lookup may answer null while its service is
        // not there yet; the step that needs it then finds nothing.
        // The request routine the lookups go through; by default the service locator's.
        std::function<std::shared_ptr<ApiClient>()> apiClient;
        // By default the service locator's.
        std::function<std::shared_ptr<RemoteLogService>()> remoteLog;
        // The base URLs of the IP echo, IP-to-country and IP-information services and the
        // built-in STUN servers; by default those of the deployment settings.
        std::optional<PublicIpServices> publicIpServices;
        // Looks STUN server names up; by default the system's, bounded by 5 seconds.
        StunClient::Resolver stunResolver;
        // The app-wide country choice; by default countrySelection().
        CountrySelection* countries = nullptr;
    };

    static constexpr int kStatusPolls = 30;
    static constexpr std::chrono::milliseconds kStatusPollInterval{500};
    static constexpr std::chrono::seconds kHostLookupBound{10};

    explicit ConnectionController(Dependencies dependencies, QObject* parent = nullptr);
    ~ConnectionController() override;

    // Sources installed by the rooms that own them (the app root, the app context, the
    // remote configuration). Without them the steps behave as before those sources exist.
    void setSessionReader(SessionReader reader);
    // The account model's side of the session reader.
    void readAccountSessionFrom(std::function<std::optional<std::optional<User>>()> reader) override;
    void setSelectionReader(SelectionReader reader);
    void setIdentityReader(IdentityReader reader);
    void setRemoteValueReader(RemoteValueReader reader);
    void setStartupProgressSink(ProgressSink sink);

    // --- state
    [[nodiscard]] bool tunneled() const override { return m_tunneled; }
    [[nodiscard]] int connectedLevel() const { return m_connectedLevel; }
    [[nodiscard]] int runningInternetChecks() const { return m_runningInternetChecks; }
    [[nodiscard]] bool hasPacketTunnel() const { return m_hasPacketTunnel; }
    [[nodiscard]] bool helperMode() const override { return !m_hasPacketTunnel; }
    [[nodiscard]] bool isWindows7() const { return m_isWindows7; }
    [[nodiscard]] const std::optional<QString>& lastOnError() const { return m_lastOnError; }
    // turnOn's result when split routing needs rules the tunnel could not be given (past
    // kMaxTunnelRulesBytes): the tunnel stays off and "on" is not sent.
    static constexpr const char* kRulesTooLargeResult = "rules_too_large";
    // The size (tunnelRulesBytes) of the last rule text too large to be sent; none once a
    // text that fits was sent or the mode needs none.
    [[nodiscard]] std::optional<qint64> refusedRulesBytes() const { return m_refusedRulesBytes; }
    [[nodiscard]] const std::optional<QString>& accessResult() const { return m_accessResult; }
    [[nodiscard]] const QString& securityVersionProperty() const override { return m_securityVersionProperty; }
    [[nodiscard]] const QString& signProperty() const override { return m_signProperty; }
    [[nodiscard]] const Json& lastSetToken() const { return m_lastSetToken; }
    [[nodiscard]] const Json& lastSetHive() const { return m_lastSetHive; }
    [[nodiscard]] const Json& lastSetForceRouting() const { return m_lastSetForceRouting; }
    [[nodiscard]] const Json& lastSetRules() const { return m_lastSetRules; }
    [[nodiscard]] const QString& tlsMode() const { return m_tlsMode; }
    [[nodiscard]] const QString& dnsMode() const { return m_dnsMode; }
    [[nodiscard]] bool proxyPreferred() const { return m_proxyPreferred; }
    [[nodiscard]] bool restartPending() const { return m_restartPending; }
    [[nodiscard]] const std::map<QString, bool>& splitCapabilities() const { return m_splitCapabilities; }
    [[nodiscard]] bool internetTestEnabled() const { return m_internetTestEnabled; }
    [[nodiscard]] const QStringList& internetTestDomains() const { return m_internetTestDomains; }
    [[nodiscard]] bool disconnectOnFail() const { return m_disconnectOnFail; }
    // "<ip>|<hive>|<port>" of the last set_hive map: the node the tunnel runs through.
    [[nodiscard]] QString nodeKey() const;

    // --- derived values
    [[nodiscard]] bool isConnected() const;
    [[nodiscard]] bool isVerified() const;
    [[nodiscard]] bool isUnverified() const;
    [[nodiscard]] bool isGlobalMode() const;
    [[nodiscard]] bool proxyMode() const;
    [[nodiscard]] QString splitFilter() const;
    [[nodiscard]] QString routingScope() const;
    [[nodiscard]] QString modeName() const;

    // --- setters
    void setTunneled(bool value);
    void setConnectedLevel(int level);
    void setGlobalMode(bool value);
    void setSplitModeFilter(const QString& filter);
    // For the routing-mode page: stores a changed choice and notifies; the same value
    // changes nothing.
    void setProxyPreferred(bool value);
    // Replaced as a whole by the routing code when the configuration is applied.
    void setSplitCapabilities(std::map<QString, bool> capabilities);
    // Set by the internet-test configuration.
    void setInternetTestConfig(QStringList domains, bool enabled, bool disconnectOnFail);

    // --- the VPN channel
    [[nodiscard]] engine::MethodChannel& channel() { return m_channel; }
    [[nodiscard]] QCoro::Task<VpnCallResult> invokeVpnChannel(std::string method,
                                                              std::optional<Json> arguments = std::nullopt);
    QCoro::Task<void> logToNative(QString message);

    // --- commands on the command lock
    QCoro::Task<void> pushSessionToNative() override;
    // "on" and its status poll: "0", a failure code, or none (nothing sent, or no answer).
    QCoro::Task<std::optional<QString>> turnOn(bool markVerified = false);
    // "off" and its status poll; nothing at all while the tunnel is down. Without `notify`
    // the listeners hear of the switch-off from whoever goes on (a switch-on, or
    // announceTunnelState()).
    QCoro::Task<void> disconnectAndWait(bool notify = true) override;
    // The switch-off a failed internet check asks for (disconnectOnFail).
    QCoro::Task<void> disconnectAfterFailedCheck();
    // Tells the listeners when the tunnel is up or down other than they last heard: the
    // closing step of work that switched it off without notifying.
    void announceTunnelState();
    // The tunnel is down because a failed internet check switched it off (not the user, a
    // region choice or the runner), and has not been up since.
    [[nodiscard]] bool switchedOffByFailedCheck() const { return !m_tunneled && m_offByFailedCheck; }
    // --- on the outer lock
    // Tells the runner the selected node; with the tunnel up: "off", "set_hive", "on". Only
    // the speed test passes a node, which is sent once more ahead of the selection.
    QCoro::Task<void> setNode(std::optional<Node> node = std::nullopt);

    // --- no lock
    QCoro::Task<void> refreshStatus(std::optional<bool> fallback = std::nullopt, bool checkInternet = false,
                                    bool notify = false);
    QCoro::Task<void> requestAccess();
    [[nodiscard]] QCoro::Task<std::optional<QString>> tunnelProperty(QString key);
    QCoro::Task<void> loadTunnelProperties() override;
    [[nodiscard]] QCoro::Task<std::optional<QString>> tunnelVersion();
    // Installs the handler of the runner's calls; stays installed.
    void listenToNative();

    // --- public IP, country and ISP (public_ip.cpp). Nothing here measures the network
    // while the tunnel is up.
    [[nodiscard]] const QString& publicIp() const { return m_publicIp; }
    [[nodiscard]] const QString& isp() const { return m_isp; }
    [[nodiscard]] const QString& ispKeyword() const { return m_ispKeyword; }
    // The current value, or the last non-empty one while the current one is empty.
    [[nodiscard]] QString effectivePublicIp() const;
    [[nodiscard]] QString effectiveIsp() const;
    [[nodiscard]] QString effectiveIspKeyword() const;
    // The remote-log service of the controller's reports; null while there is none.
    [[nodiscard]] std::shared_ptr<RemoteLogService> remoteLog() const
    {
        return m_remoteLogLookup ? m_remoteLogLookup() : nullptr;
    }
    // Per IP: "isp", "isp_keyword", "isp_at", "country", "country_at" (times in milliseconds
    // since the epoch, from the clock service).
    struct IpMeta {
        std::optional<QString> isp;
        std::optional<QString> ispKeyword;
        std::optional<qint64> ispAt;
        std::optional<QString> country;
        std::optional<qint64> countryAt;
    };
    [[nodiscard]] const std::map<QString, IpMeta>& ipMeta() const { return m_ipMeta; }
    [[nodiscard]] bool publicIpLookupPending() const { return m_publicIpLookup.has_value(); }

    // The detection; a second caller while one runs joins it. Completes at once while the
    // tunnel is up. Never fails.
    QCoro::Task<void> lookUpPublicIp(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // The chain, then (with `retry`) up to three more rounds after 2, 4 and 6 seconds while
    // no IP was found; starts the ISP lookup of the IP and hands the country on.
    QCoro::Task<void> detectIpAndCountry(bool retry, std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // Two seconds after a network change: the detection with retries, kept as the pending one.
    QCoro::Task<void> refreshPublicIpAfterNetworkChange();
    // The network came back: refreshPublicIpAfterNetworkChange two seconds later, held as
    // the pending detection from now on. Nothing while the tunnel is up or a detection is
    // pending.
    void scheduleIpRefresh();
    static constexpr std::chrono::seconds kIpRefreshDelay{2};
    // STUN, the IP echo, the country service, the IP-information service: (country, IP).
    QCoro::Task<std::pair<QString, QString>> publicIpChain(std::optional<std::chrono::milliseconds> timeout);
    QCoro::Task<QString> ipEchoLookup(std::chrono::milliseconds timeout);
    QCoro::Task<QString> countryLookup(QString ip, std::chrono::milliseconds timeout);
    // {"ip", "country"} of the information service (an empty map on failure); its details
    // go into the global status.
    QCoro::Task<Json> ipInfoLookup(std::chrono::milliseconds timeout);
    QCoro::Task<QString> stunPublicIp();
    // The STUN servers: the remote "stun_servers", else the built-in ones.
    [[nodiscard]] std::vector<StunServer> stunServerList() const;

    QCoro::Task<void> lookUpIsp(QString ip);
    QCoro::Task<void> fetchIsp(QString ip);
    // The service's "data" map for the IP; throws with the service's reason.
    QCoro::Task<Json> requestIspLookup(QString ip);
    // The ISP of the current network, detecting the IP first when nothing is known.
    QCoro::Task<void> awaitIsp();

    void saveIpMetaCache(std::optional<QString> ip = std::nullopt);
    void restoreIspFromCache();
    void storeCountryForIp(const QString& ip, const QString& country);
    [[nodiscard]] std::optional<QString> cachedCountryForIp(const QString& ip) const;

    // --- routing modes and split rules (connection_routing.cpp)
    // The capability flags from the routing configuration map; a filter the configuration
    // no longer allows sends the user back to global routing.
    void loadSplitCapabilities(const Json& routingModes);
    // Mode name -> {global, method[, filter, available, default_translation_key]}, in the
    // routing-mode page's order, built afresh from the current flags.
    [[nodiscard]] Json routingModeTable() const;
    // On the outer lock: "set_force_routing" and "set_rules" when they changed; with
    // `restart` and the tunnel up, "off" first and "on" last. A mode changed meanwhile leaves
    // the tunnel off until the next application.
    QCoro::Task<void> applyRoutingState(bool restart = false);
    // On the command lock: sends {state: "on"} for global routing, else {state: "off"}.
    QCoro::Task<void> applyForceRouting(bool global);
    // No lock: builds the rules text for the current mode (the rule set when the list is too
    // long for one pattern) and sends it when it changed.
    QCoro::Task<void> applySplitRules();
    // The pattern text of `modeName` with the service's extra rules of its direction.
    [[nodiscard]] QString buildDomainRulesRegex(bool useExtra, const QStringList& patterns,
                                                const QString& modeName) const;
    // The service's extra rules of the mode's direction ("" when there are none).
    [[nodiscard]] QString extraRulesOf(const QString& modeName) const;
    // The per-mode rules, read from the preference "splitRouteRules" on first use (the
    // default map is written at once when there is none). The rules editor changes them
    // in place and calls saveSplitRouteRules.
    [[nodiscard]] Json& splitRouteRules();
    // Reads the rules from the preference again (the routing-mode page does so when it opens,
    // so that it works on the stored rules).
    void reloadSplitRouteRules();
    QCoro::Task<void> saveSplitRouteRules();

    // --- the internet check through the tunnel (internet_check.cpp)
    // Reads "internet_test_status"; with split routing and the tunnel down, the rules follow.
    void loadInternetTestConfig();
    // Times the configured test hosts through the tunnel: the fastest known host of this
    // node first, else every host one second apart. Only the check that ends last decides a
    // failure.
    QCoro::Task<void> checkInternet(bool force = false);
    // One unsigned GET of `host` (through the local proxy in proxy mode): {host, duration}
    // on any HTTP answer, the empty map on failure.
    QCoro::Task<Json> probeHost(QString host, std::function<void()> onAnswer = {});
    // Node key -> {host, duration} of the fastest test host seen through that node.
    [[nodiscard]] const Json& fastestTestHosts() const { return m_fastestTestHosts; }
    // An absolute GET without common fields, signature or retries, with the usual
    // certificate checks, through `proxy` ("PROXY host:port") when given: the reply
    // envelope. Set by the connection room's install function; without it every probe fails.
    using TestHostGetter = std::function<QCoro::Task<Json>(QString url, std::optional<QString> proxy)>;
    void setTestHostGetter(TestHostGetter getter);
    static constexpr const char* kLocalProxyRule = "PROXY 127.0.0.1:9876";
    static constexpr std::chrono::seconds kUnverifiedNoticeDelay{5};
    static constexpr std::chrono::seconds kTestHostSpacing{1};
    static constexpr std::chrono::milliseconds kFastPathDefaultDuration{2000};
    static constexpr std::chrono::seconds kFastPathGrace{1};

    // The command line's driver removal. There is no driver library on this platform, so
    // it only ends the process through `endProcess`, with exit code 0, before any interface
    // starts.
    static void uninstallDriver(const std::function<void(int code)>& endProcess);

signals:
    void changed();
    // turnOn refused to switch on with split rules of `bytes` (tunnelRulesBytes), past what
    // the tunnel takes: whatever asked for it (a tap, a routing change, a repair).
    void rulesRefused(qint64 bytes);

private:
    // The split filter as decided, or, while it is not, the one global mode implies.
    [[nodiscard]] QString splitFilterInForce() const;
    [[nodiscard]] std::optional<bool> readPreferenceBool(const char* key) const;
    [[nodiscard]] std::optional<QString> readPreferenceString(const char* key) const;
    // Started, not awaited: a setter never waits for the store.
    void writePreferenceBool(const char* key, bool value);
    void writePreferenceString(const char* key, const QString& value);
    [[nodiscard]] std::shared_ptr<AnalyticsService> analytics();
    [[nodiscard]] bool analyticsHasDefault(const char* key);
    void setAnalyticsDefault(const char* key, Json value);
    [[nodiscard]] bool globalStatusHas(const char* key) const;
    void mergeGlobalStatus(const char* key, Json value);
    [[nodiscard]] std::optional<QString> remoteValue(const QString& key) const;

    [[nodiscard]] Json hiveMapFor(const std::optional<Node>& node) const;
    [[nodiscard]] QString tlsModeFor(const std::optional<Node>& node) const;
    QCoro::Task<void> resolveIpInPlace(Json& map);

    // Bodies of the commands; the caller holds the command lock.
    QCoro::Task<void> sendSetHive(std::optional<Node> node);
    QCoro::Task<std::optional<QString>> turnOnHeld(bool markVerified);
    QCoro::Task<void> disconnectHeld(bool notify, bool failedCheck = false);
    QCoro::Task<void> setHiveThenTurnOn(std::optional<Node> node, bool up);
    QCoro::Task<void> checkAfterTurnOn();
    QCoro::Task<void> loadProperty(QString id, bool security);

    void setPublicIp(const QString& ip);
    void setIsp(const QString& isp, const QString& keyword);
    void clearIpState();
    void reportIpGeoError(const QString& url, const Json& reply);
    QCoro::Task<Json> getLookup(QString url, std::chrono::milliseconds timeout);
    // getLookup's reply; a failed request or an error reply is reported and gives none.
    QCoro::Task<std::optional<Json>> lookupReply(QString url, std::chrono::milliseconds timeout);
    QCoro::Task<void> runDetection(std::optional<std::chrono::milliseconds> timeout);
    QCoro::Task<void> runScheduledIpRefresh(Completer<void> done);
    QCoro::Task<void> runIspFetch(QString ip, Completer<void> done);
    [[nodiscard]] CountrySelection& countries() const;
    // Routing and the internet check.
    [[nodiscard]] bool capability(const char* name) const;
    [[nodiscard]] Json loadSplitRouteRules();
    QCoro::Task<void> applyForceRoutingHeld(bool global);
    QCoro::Task<void> notifyIfStillChecking();
    void keepFastest(const QString& key, const std::vector<Json>& results);

    void handleRunnerCall(const engine::MethodCall& call, std::shared_ptr<engine::MethodResult> result);
    // The wait between two status reads of a poll: up to kStatusPollInterval, cut short by
    // the runner's word that the tunnel's status changed (at once when it came after
    // `heard`, the count of such words taken before the last read).
    QCoro::Task<void> awaitStatusChangeOrPoll(quint64 heard);
    // Resumes the poll's wait and lets go of the waits that have timed out.
    void wakeStatusPoll();

    engine::MethodChannel m_channel;
    std::shared_ptr<Preferences> m_preferences;
    std::function<std::shared_ptr<AnalyticsService>()> m_analyticsLookup;
    std::shared_ptr<AnalyticsService> m_analytics;
    GlobalStatus* m_globalStatus;
    HostResolver m_resolveHost;
    QString m_securityVersionPropertyId;
    QString m_signPropertyId;
    SessionReader m_sessionReader;
    SelectionReader m_selectionReader;
    IdentityReader m_identityReader;
    RemoteValueReader m_remoteValueReader;
    ProgressSink m_progressSink;
    bool m_listening = false;
    // The runner's status-change words so far, and the wait a poll is in.
    quint64 m_statusChanges = 0;
    Completer<void> m_statusHeard;

    // Fixed for the process.
    bool m_hasPacketTunnel;
    bool m_isWindows7;

    std::optional<QString> m_storedSplitFilter;
    // None until it is decided: by the stored value, a setting, or its first use while global
    // mode is off ("domain_included"); until then the filter in force is the empty one.
    mutable std::optional<QString> m_splitFilter;
    // Whether the preference holds the filter (read at the start or written by a setting).
    bool m_splitFilterStored = false;
    std::optional<QString> m_lastOnError;
    std::optional<qint64> m_refusedRulesBytes;
    std::optional<QString> m_accessResult;
    QString m_securityVersionProperty;
    QString m_signProperty;
    bool m_tunneled = false;
    // The tunneled flag as the listeners last heard it (kept by the controller's own first
    // listener).
    bool m_heardTunneled = false;
    bool m_offByFailedCheck = false;
    int m_connectedLevel = 0;
    int m_runningInternetChecks = 0;
    Json m_lastSetToken = Json::object();
    Json m_lastSetHive = Json::object();
    Json m_lastSetForceRouting = Json::object();
    Json m_lastSetRules = Json::object();
    QString m_tlsMode = QStringLiteral("0");
    std::optional<bool> m_storedGlobalMode;
    bool m_globalMode = true;
    std::optional<QString> m_storedDnsMode;
    QString m_dnsMode = QStringLiteral("hide");
    std::optional<bool> m_storedProxyPreferred;
    bool m_proxyPreferred = false;
    bool m_restartPending = false;

    std::optional<Json> m_splitRouteRules;
    Json m_fastestTestHosts = Json::object();
    TestHostGetter m_testHostGetter;

    std::map<QString, bool> m_splitCapabilities;
    QStringList m_internetTestDomains;
    bool m_internetTestEnabled = false;
    bool m_disconnectOnFail = false;

    std::function<std::shared_ptr<ApiClient>()> m_apiClientLookup;
    std::function<std::shared_ptr<RemoteLogService>()> m_remoteLogLookup;
    PublicIpServices m_publicIpServices;
    StunClient::Resolver m_stunResolver;
    CountrySelection* m_countries = nullptr;
    QString m_publicIp;
    QString m_isp;
    QString m_ispKeyword;
    QString m_lastPublicIp;
    QString m_lastIsp;
    QString m_lastIspKeyword;
    std::map<QString, IpMeta> m_ipMeta;
    // The ISP lookup of m_publicIp, running or done.
    std::optional<Completer<void>> m_ispLookup;
    // The detection that callers share.
    std::optional<Completer<void>> m_publicIpLookup;

    // First-in-first-out, not re-entrant; the outer lock is always taken before the
    // command lock, never the other way round.
    AsyncMutex m_commandLock;
    AsyncMutex m_outerLock;
};

// The service locator's factory: the process's controller on the app's side of the engine,
// writing the app-wide status map and reporting start-up progress to `progress`.
[[nodiscard]] std::shared_ptr<ConnectionController> createConnectionController(
    engine::BinaryMessenger& messenger, std::shared_ptr<Preferences> preferences,
    std::function<std::shared_ptr<AnalyticsService>()> analytics, ConnectionController::ProgressSink progress);

} // namespace velmor::app
