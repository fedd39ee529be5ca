/*
 * Sets up the tunnel model, derives the routing mode from its state and applies changes to it; it
 * sends no tunnel command itself. Construction fills gaps in the dependencies with defaults, then
 * seeds the routing choices from the stored preferences. The derived values are computed on
 * request from the tunnel flag, the global-mode flag, the split filter and the capability map, so
 * they follow a change without being refreshed. Setters update memory first and then pass the
 * value on to the preferences, the analytics defaults or the global status. Some of them emit
 * changed() and others leave that to their caller.
 */
#include "app/connection/model/connection_controller.h"

#include "app/foundation/async/completer.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/settings/deployment_settings.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/telemetry/remote_log_service.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/telemetry/global_status.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QSysInfo>

#include <utility>

namespace velmor::app {

namespace {

// The constructor reads the stored choices under these keys and the setters write under the same
// ones, so renaming a key drops the choice a user has already saved.
const char* const kGlobalModeKey = "globalMode";
const char* const kProxyPreferredKey = "proxyPreferred";
const char* const kDnsModeKey = "dnsMode";
const char* const kSplitModeFilterKey = "splitModeFilter";

// In force until setSplitCapabilities replaces the whole map. With these values split routing is
// available and configurable, so both the user's global-mode flag and the user's filter count.
std::map<QString, bool> defaultSplitCapabilities()
{
    return {
        {QStringLiteral("split_mode_available"), true},
        {QStringLiteral("split_app_mode_enabled"), true},
        {QStringLiteral("split_mode_default"), false},
        {QStringLiteral("split_domain_mode_enabled"), true},
        {QStringLiteral("split_domain_mode_dynamic"), true},
        {QStringLiteral("split_mode_configurable"), true},
    };
}

QCoro::Task<std::optional<QString>> lookUpWithSystem(QString host)
{
    Completer<std::optional<QString>> done;
    // The callback completes its own copy of the completer, which resumes the await below. The
    // application object is the context, so the callback runs on that object's thread and is not
    // called once the object is gone. An answer without addresses counts as a failed lookup, which
    // also keeps constFirst() off an empty list.
    QHostInfo::lookupHost(host, QCoreApplication::instance(), [done](const QHostInfo& info) mutable {
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
            done.complete(std::nullopt);
        else
            done.complete(info.addresses().constFirst().toString());
    });
    co_return co_await done;
}

std::shared_ptr<ApiClient> registeredApiClient()
{
    return serviceLocator().getIfReady<ApiClient>();
}

std::shared_ptr<RemoteLogService> registeredRemoteLog()
{
    return serviceLocator().getIfReady<RemoteLogService>();
}

// Starts from empty values, so settings that fail to load leave empty hosts and no STUN servers
// instead of an exception escaping from the controller's constructor.
ConnectionController::PublicIpServices deploymentPublicIpServices()
{
    ConnectionController::PublicIpServices services;
    try {
        const DeploymentSettings settings = DeploymentSettings::load();
        services.echoHost = settings.ipEchoHost();
        services.countryHost = settings.ipCountryHost();
        services.infoHost = settings.ipInfoHost();
        for (const QString& host : settings.builtInStunHosts())
            services.builtInStunServers.push_back(StunServer{host, kDefaultStunPort});
    } catch (const SettingsError&) {
        // Broken settings stop the app elsewhere; here the lookups simply find nothing.
    }
    return services;
}

} // namespace

QString packetTunnelBundlePath(const QString& executableDir)
{
    return QDir(executableDir).filePath(QStringLiteral("PlugIns/PacketTunnel.appex"));
}

bool hasPacketTunnelIn(const QString& executableDir)
{
    return QFileInfo(packetTunnelBundlePath(executableDir)).isDir();
}

// Needs the application object to exist already, because Qt derives the executable's folder from
// it.
bool hasPacketTunnelBesideExecutable()
{
    return hasPacketTunnelIn(QCoreApplication::applicationDirPath());
}

// The messenger is dereferenced at once and must not be null, while preferences may be. For the
// packet tunnel the test is whether a value was given, not what it is: an explicit false is kept
// and the folder is not looked for. The Windows 7 test ignores case and matches any part of the
// text, so "Windows 7 Professional" counts.
ConnectionController::ConnectionController(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      m_channel(*dependencies.messenger, kVpnChannelName),
      m_preferences(dependencies.preferences),
      m_analyticsLookup(std::move(dependencies.analytics)),
      m_globalStatus(dependencies.globalStatus),
      m_resolveHost(dependencies.resolveHost ? std::move(dependencies.resolveHost) : HostResolver(lookUpWithSystem)),
      m_securityVersionPropertyId(std::move(dependencies.securityVersionPropertyId)),
      m_signPropertyId(std::move(dependencies.signPropertyId)),
      m_hasPacketTunnel(dependencies.hasPacketTunnel ? *dependencies.hasPacketTunnel
                                                     : hasPacketTunnelBesideExecutable()),
      m_isWindows7(dependencies.osVersionText.value_or(QSysInfo::prettyProductName())
                       .toLower()
                       .contains(QLatin1String("windows 7"))),
      m_splitCapabilities(defaultSplitCapabilities()),
      m_apiClientLookup(dependencies.apiClient ? std::move(dependencies.apiClient)
                                               : std::function<std::shared_ptr<ApiClient>()>(registeredApiClient)),
      m_remoteLogLookup(dependencies.remoteLog ? std::move(dependencies.remoteLog)
                                               : std::function<std::shared_ptr<RemoteLogService>()>(registeredRemoteLog)),
      m_publicIpServices(dependencies.publicIpServices ? std::move(*dependencies.publicIpServices)
                                                       : deploymentPublicIpServices()),
      m_stunResolver(std::move(dependencies.stunResolver)),
      m_countries(dependencies.countries)
{
    m_storedSplitFilter = readPreferenceString(kSplitModeFilterKey);
    m_storedGlobalMode = readPreferenceBool(kGlobalModeKey);
    // Nothing stored means global routing. The stored optional is kept beside the value in use, so
    // "never chosen" stays distinct from a stored choice equal to the default.
    m_globalMode = m_storedGlobalMode.value_or(true);
    m_storedDnsMode = readPreferenceString(kDnsModeKey);
    m_dnsMode = m_storedDnsMode.value_or(QStringLiteral("hide"));
    m_storedProxyPreferred = readPreferenceBool(kProxyPreferredKey);
    m_proxyPreferred = m_storedProxyPreferred.value_or(false);
    // Without a stored filter the filter is decided at its first use, not here: the start-up
    // may still switch global mode off (the service's default routing mode) before anything
    // reads it.
    m_splitFilter = m_storedSplitFilter;
    // An empty stored filter still counts as stored; only an absent one leaves the decision open.
    m_splitFilterStored = m_storedSplitFilter.has_value();
    restoreIspFromCache();
    // First of the listeners: what they are told from now on.
    connect(this, &ConnectionController::changed, this, [this] { m_heardTunneled = m_tunneled; });
}

ConnectionController::~ConnectionController()
{
    // The handler refers to this object; the channel's messenger outlives it.
    if (m_listening)
        m_channel.setMethodCallHandler({});
    wakeStatusPoll();
}

void ConnectionController::setSessionReader(SessionReader reader) { m_sessionReader = std::move(reader); }

// The two optionals mean different things and must stay apart: the outer one is none while there
// is no session source, the inner one while nobody is signed in. The first gives no view at all,
// the second a view with an empty session.
void ConnectionController::readAccountSessionFrom(std::function<std::optional<std::optional<User>>()> reader)
{
    setSessionReader([reader = std::move(reader)]() -> std::optional<SessionView> {
        std::optional<std::optional<User>> session = reader();
        if (!session)
            return std::nullopt;
        return SessionView{std::move(*session)};
    });
}
void ConnectionController::setSelectionReader(SelectionReader reader) { m_selectionReader = std::move(reader); }
void ConnectionController::setIdentityReader(IdentityReader reader) { m_identityReader = std::move(reader); }
void ConnectionController::setRemoteValueReader(RemoteValueReader reader) { m_remoteValueReader = std::move(reader); }
void ConnectionController::setStartupProgressSink(ProgressSink sink) { m_progressSink = std::move(sink); }

QString ConnectionController::nodeKey() const
{
    const auto part = [this](const char* key) {
        const auto it = m_lastSetHive.find(key);
        return it != m_lastSetHive.end() && it->is_string() ? toQString(it->get<std::string>()) : QString();
    };
    return part("ip") + QLatin1Char('|') + part("hive") + QLatin1Char('|') + part("port");
}

// ---------------------------------------------------------------- neighbouring services

std::optional<bool> ConnectionController::readPreferenceBool(const char* key) const
{
    // Without a preference store this reads as "nothing stored", so the callers fall back to their
    // defaults.
    return m_preferences ? m_preferences->getBool(QLatin1String(key)) : std::nullopt;
}

std::optional<QString> ConnectionController::readPreferenceString(const char* key) const
{
    return m_preferences ? m_preferences->getString(QLatin1String(key)) : std::nullopt;
}

void ConnectionController::writePreferenceBool(const char* key, bool value)
{
    if (m_preferences)
        spawn(m_preferences->setBool(QLatin1String(key), value));
}

void ConnectionController::writePreferenceString(const char* key, const QString& value)
{
    if (m_preferences)
        spawn(m_preferences->setString(QLatin1String(key), value));
}

// Asks the lookup again on each call until it gives a service, then keeps that one for good. This
// is why the helpers below go through here rather than reading the member.
std::shared_ptr<AnalyticsService> ConnectionController::analytics()
{
    if (!m_analytics && m_analyticsLookup)
        m_analytics = m_analyticsLookup();
    return m_analytics;
}

// Also false while there is no analytics service. The setters take that as "not published yet" and
// do their work again even for an equal value.
bool ConnectionController::analyticsHasDefault(const char* key)
{
    const std::shared_ptr<AnalyticsService> service = analytics();
    return service && service->defaultParameters().contains(key);
}

void ConnectionController::setAnalyticsDefault(const char* key, Json value)
{
    if (const std::shared_ptr<AnalyticsService> service = analytics()) {
        Json parameters = Json::object();
        parameters[key] = std::move(value);
        spawn(service->setDefaultParameters(std::move(parameters)));
    }
}

bool ConnectionController::globalStatusHas(const char* key) const
{
    return m_globalStatus && m_globalStatus->values().contains(key);
}

// Merges a map with just this one key. Without a global status the value is dropped, and
// globalStatusHas keeps answering false.
void ConnectionController::mergeGlobalStatus(const char* key, Json value)
{
    if (!m_globalStatus)
        return;
    Json update = Json::object();
    update[key] = std::move(value);
    m_globalStatus->merge(update);
}

// ---------------------------------------------------------------- derived values

bool ConnectionController::isConnected() const
{
    // If a failed check may switch the tunnel off, an open tunnel is not yet reported as
    // connected: it takes level 1, too. Tunneled at level 0 is therefore connected with
    // disconnectOnFail off and not connected with it on.
    if (!m_disconnectOnFail)
        return m_tunneled;
    return m_tunneled && m_connectedLevel >= 1;
}

bool ConnectionController::isVerified() const { return m_tunneled && m_connectedLevel > 0; }

bool ConnectionController::isUnverified() const { return m_tunneled && m_connectedLevel < 1; }

// A capability missing from the map counts as unavailable, and global mode is then reported
// whatever the user chose. Code that needs the routing in effect must call this and not read
// m_globalMode.
bool ConnectionController::isGlobalMode() const
{
    const auto it = m_splitCapabilities.find(QStringLiteral("split_mode_available"));
    const bool splitAvailable = it != m_splitCapabilities.end() && it->second;
    return splitAvailable ? m_globalMode : true;
}

// Possible only in helper mode. There, split routing alone is enough to select the proxy, even if
// the user did not prefer it.
bool ConnectionController::proxyMode() const
{
    return helperMode() && (m_proxyPreferred || m_isWindows7 || !isGlobalMode());
}

// When the filter is not configurable the decided one is ignored and the mode dictates it: empty
// for global, "domain_included" for split.
QString ConnectionController::splitFilter() const
{
    const auto it = m_splitCapabilities.find(QStringLiteral("split_mode_configurable"));
    if (it != m_splitCapabilities.end() && it->second)
        return splitFilterInForce();
    return isGlobalMode() ? QString() : QStringLiteral("domain_included");
}

// Const, yet it may fix the filter through the mutable member. Once decided here the filter
// outlasts a return to global mode, so the answer can depend on whether someone asked while global
// mode was off.
QString ConnectionController::splitFilterInForce() const
{
    if (m_splitFilter)
        return *m_splitFilter;
    if (isGlobalMode())
        return QString();
    // First used with global mode off: the domain filter, kept from then on.
    m_splitFilter = QStringLiteral("domain_included");
    return *m_splitFilter;
}

// A non-empty filter makes the scope "split" even while global mode is on.
QString ConnectionController::routingScope() const
{
    return !isGlobalMode() || !splitFilter().isEmpty() ? QStringLiteral("split") : QStringLiteral("global");
}

// Joins scope, method and, if there is one, the filter. Helper mode with global routing, no filter
// and no reason for the proxy gives "global_tun"; switching global mode off there gives
// "split_proxy_domain_included", and with a packet tunnel "split_net_ext_domain_included".
QString ConnectionController::modeName() const
{
    const QString method = proxyMode() ? QStringLiteral("proxy")
                           : m_hasPacketTunnel ? QStringLiteral("net_ext")
                                               : QStringLiteral("tun");
    QString name = routingScope() + QLatin1Char('_') + method;
    const QString filter = splitFilter();
    if (!filter.isEmpty())
        name += QLatin1Char('_') + filter;
    return name;
}

// ---------------------------------------------------------------- setters

void ConnectionController::setTunneled(bool value)
{
    // An equal value is skipped only once analytics holds the key, so the first call publishes
    // even the initial false. No signal is emitted here; the caller has to notify the listeners.
    if (value == m_tunneled && analyticsHasDefault("tunneled"))
        return;
    m_tunneled = value;
    if (value)
        m_offByFailedCheck = false;
    setAnalyticsDefault("tunneled", value);
    // A tunnel that is down keeps no level, otherwise the next switch-on would start out as
    // verified.
    if (!value)
        setConnectedLevel(0);
}

void ConnectionController::setConnectedLevel(int level)
{
    // All three must hold to skip. While either the analytics key or the status key is missing, a
    // repeated level is published again, which lets a service that became ready late catch up.
    if (level == m_connectedLevel && analyticsHasDefault("connected") && globalStatusHas("connected"))
        return;
    m_connectedLevel = level;
    setAnalyticsDefault("connected", level);
    mergeGlobalStatus("connected", level);
}

void ConnectionController::setGlobalMode(bool value)
{
    if (value == m_globalMode && analyticsHasDefault("global_mode") && globalStatusHas("global_mode"))
        return;
    // Memory keeps the raw choice while the store and both reports get the effective one. With
    // split routing unavailable, setting false leaves m_globalMode false but writes true; the
    // false takes effect if the capability arrives later.
    m_globalMode = value;
    // The effective value: true whenever split routing is not available.
    const bool effective = isGlobalMode();
    writePreferenceBool(kGlobalModeKey, effective);
    setAnalyticsDefault("global_mode", effective);
    mergeGlobalStatus("global_mode", effective);
    emit changed();
}

void ConnectionController::setSplitModeFilter(const QString& filter)
{
    // An equal filter changes nothing, unless it was only decided by its first use and is
    // not stored yet: the first one set is stored.
    if (m_splitFilter == filter && m_splitFilterStored)
        return;
    m_splitFilterStored = true;
    m_splitFilter = filter;
    // Stores the effective filter, not the argument, so the member must be set first. If the
    // filter is not configurable, the preference gets what the mode dictates.
    writePreferenceString(kSplitModeFilterKey, splitFilter());
    emit changed();
}

void ConnectionController::setProxyPreferred(bool value)
{
    if (value == m_proxyPreferred)
        return;
    m_proxyPreferred = value;
    writePreferenceBool(kProxyPreferredKey, value);
    emit changed();
}

// Flags left out of the new map read as unavailable in the derived values. No signal is emitted,
// although the mode name and global mode may differ afterwards.
void ConnectionController::setSplitCapabilities(std::map<QString, bool> capabilities)
{
    m_splitCapabilities = std::move(capabilities);
}

// Changing disconnectOnFail can alter what isConnected() answers for a tunnel that is already up,
// and nothing is emitted here.
void ConnectionController::setInternetTestConfig(QStringList domains, bool enabled, bool disconnectOnFail)
{
    m_internetTestDomains = std::move(domains);
    m_internetTestEnabled = enabled;
    m_disconnectOnFail = disconnectOnFail;
}

std::shared_ptr<ConnectionController> createConnectionController(
    engine::BinaryMessenger& messenger, std::shared_ptr<Preferences> preferences,
    std::function<std::shared_ptr<AnalyticsService>()> analytics, ConnectionController::ProgressSink progress)
{
    ConnectionController::Dependencies dependencies;
    dependencies.messenger = &messenger;
    dependencies.preferences = std::move(preferences);
    dependencies.analytics = std::move(analytics);
    // Kept as a plain pointer, so the app-wide status must outlive the controller. Dependencies
    // not set here take the constructor's defaults.
    dependencies.globalStatus = &globalStatus();
    auto controller = std::make_shared<ConnectionController>(std::move(dependencies));
    // Installed only after construction, so the constructor itself cannot report progress to it.
    controller->setStartupProgressSink(std::move(progress));
    return controller;
}

} // namespace velmor::app
