/*
 * Stores the app's VPN settings and carries out its commands on the one configuration that bears
 * kServerAddress. Starting, stopping, access, setting messages and STUN requests go through
 * reload, which loads the configurations, moves to the main thread and lets lookUp pass on a
 * configuration or an error. m_settings is guarded by m_lock. m_connected mirrors the tunnel's
 * status, fed by onStatusChange and access, and decides whether a setting is sent at once or just
 * kept for the next start.
 */
#include "runner/vpn_manager.h"

#include "standins/tunnel-core/core.h"

#include <cstdio>

namespace velmor::runner {

using standins::TunnelConnection;
using standins::TunnelProviderManager;
using standins::VpnStatus;

namespace {

// These two commands may create a missing configuration or enable a disabled one; for the others,
// such as "stop" or "sethive", either case is an error.
bool mayCreate(const QString& command)
{
    return command == QLatin1String("access") || command == QLatin1String("start");
}

// An absent text becomes an empty one here, whereas settingMessage keeps the difference and writes
// null.
std::string utf8(const VPNManager::OptionalText& text) { return text ? text->toUtf8().toStdString() : std::string(); }

void logToStandardError(const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); }

} // namespace

VPNManager::VPNManager()
    : VPNManager(Dependencies{&Bundle::main(),
                              std::make_shared<standins::VpnPreferences>(standins::VpnPreferences::defaultFilePath(),
                                                                         Bundle::main().builtInPlugInsPath()),
                              &applicationMainQueue(), nullptr})
{
}

// A missing bundle, queue or log gets a default, but the preferences have none and must be given.
VPNManager::VPNManager(Dependencies dependencies)
    : m_bundle(dependencies.bundle ? dependencies.bundle : &Bundle::main()),
      m_preferences(std::move(dependencies.preferences)),
      m_queue(dependencies.mainQueue ? dependencies.mainQueue : &applicationMainQueue()),
      m_log(dependencies.log ? std::move(dependencies.log) : logToStandardError)
{
}

// Work still in the queue sees this flag and does nothing. The flag is tested on the main thread,
// so the manager should be destroyed there too; elsewhere, work could pass the test just before
// the members go.
VPNManager::~VPNManager() { *m_alive = false; }

void VPNManager::MainHop::operator()(std::function<void()> work) const
{
    // The flag is captured as a shared pointer, so it can still be read after the manager has
    // gone. It is tested when the work runs, not when it is posted, which covers a manager
    // destroyed in between.
    queue->post([alive = alive, work = std::move(work)] {
        if (*alive)
            work();
    });
}

Error VPNManager::managerError(const QString& description) const
{
    return Error{m_bundle->bundleIdentifier(), -1, description, {}};
}

VPNManager::Settings VPNManager::settings() const
{
    // Returns a copy, so the caller can use the settings without holding the lock.
    const std::lock_guard guard(m_lock);
    return m_settings;
}

// ---- configuration lookup -------------------------------------------------------------

void VPNManager::reload(const QString& command, ReloadHandler handler)
{
    // The hop is made now, while the manager exists. The callback may run later or on another
    // thread, so it leaves `this` alone until the hop has tested that the manager is still alive.
    m_preferences->loadAllFromPreferences(
        [this, hop = onMain(), command, handler = std::move(handler)](standins::VpnPreferences::Managers managers,
                                                                      std::optional<Error> error) mutable {
            hop([this, command, handler = std::move(handler), managers = std::move(managers),
                    error = std::move(error)]() mutable { lookUp(command, handler, std::move(managers), std::move(error)); });
        });
}

void VPNManager::lookUp(const QString& command, const ReloadHandler& handler,
                        standins::VpnPreferences::Managers managers, std::optional<Error> error)
{
    if (error) {
        handler(nullptr, std::move(error));
        return;
    }
    // The first configuration with our address settles the matter: each branch below ends in the
    // return, so a second one with the same address is not looked at. Entries without a protocol
    // or an address are skipped.
    for (const auto& configuration : managers) {
        if (!configuration->protocolConfiguration || !configuration->protocolConfiguration->serverAddress)
            continue;
        if (*configuration->protocolConfiguration->serverAddress != QLatin1String(kServerAddress))
            continue;
        if (configuration->enabled) {
            handler(configuration, std::nullopt);
        } else if (mayCreate(command)) {
            configuration->enabled = true;
            // The handler gets the configuration together with any error from saving, so handlers
            // must test the error before they use the configuration.
            m_preferences->saveToPreferences(configuration, [hop = onMain(), configuration, handler](std::optional<Error> saved) {
                hop([configuration, handler, saved = std::move(saved)] { handler(configuration, saved); });
            });
        } else {
            // Every caller waits for a configuration or an error: a disabled one answers at once.
            handler(nullptr, managerError(QStringLiteral("VPN Manager disabled")));
        }
        return;
    }
    if (mayCreate(command)) {
        createConfiguration(command, handler);
        return;
    }
    const Error notFound = managerError(QStringLiteral("VPN Manager not found"));
    m_log(QStringLiteral("[vpn] reload init ") + notFound.localizedDescription);
    handler(nullptr, notFound);
}

// Saves a new, enabled configuration and then continues with the handler. The server address set
// here is the mark by which lookUp and onStatusChange recognise it later.
void VPNManager::createConfiguration(const QString& command, const ReloadHandler& handler)
{
    auto configuration = m_preferences->makeManager();
    standins::TunnelProviderProtocol protocol;
    protocol.disconnectOnSleep = false;
    protocol.serverAddress = QString::fromLatin1(kServerAddress);
    configuration->enabled = true;
    configuration->protocolConfiguration = std::move(protocol);
    configuration->localizedDescription =
        m_bundle->localizedString(QString::fromLatin1(kServerAddress), QString::fromLatin1(kServerAddress));
    m_preferences->saveToPreferences(configuration, [this, hop = onMain(), command, configuration,
                                                      handler](std::optional<Error> saved) {
        hop([this, command, configuration, handler, saved = std::move(saved)] {
            // The first successful creation also starts the status observer. A "start" then goes
            // through reload once more, to work with the configuration as loaded from the
            // preferences. This cannot go round forever: on the second pass the observer exists,
            // so this branch is not taken again.
            if (!saved && !m_statusObserver) {
                statusChangeObserverInit();
                if (command == QLatin1String("start"))
                    reload(command, handler);
                else
                    handler(configuration, std::nullopt);
                return;
            }
            handler(configuration, saved);
        });
    });
}

// ---- status ----------------------------------------------------------------------------

void VPNManager::statusChangeObserverInit()
{
    // Called from several places; without this test each call would add a connection and every
    // status change would be handled more than once.
    if (m_statusObserver)
        return;
    // The object serves as the context of the connection, so destroying it with the manager also
    // ends the connection.
    m_statusObserver = std::make_unique<QObject>();
    QObject::connect(m_preferences->statusCenter(), &standins::VpnStatusCenter::statusDidChange, m_statusObserver.get(),
                     [this](TunnelConnection* connection) { onStatusChange(connection); });
}

void VPNManager::onStatusChange(TunnelConnection* connection)
{
    // The status centre is shared, so changes of connections with another server address are
    // ignored.
    if (!connection || connection->configuration().serverAddress != QLatin1String(kServerAddress))
        return;
    const VpnStatus status = connection->status();
    // When the tunnel leaves the connected state, the configuration is loaded again and
    // m_connected is set from its status. The outcome is of no interest here, hence the empty
    // completion.
    if (m_connected && status != VpnStatus::Connected)
        access([](const std::optional<Error>&) {});
    const bool connected = status == VpnStatus::Connected;
    // The exchange returns the old value, so the listener hears of transitions and not of each
    // status. Connecting, Connected, Disconnecting, Disconnected gives two calls: true at the
    // second, false at the third.
    const bool changed = m_connected.exchange(connected) != connected;
    if (changed && m_statusListener)
        m_statusListener(connected);
}

void VPNManager::access(Completion completion)
{
    reload(QStringLiteral("access"),
           [this, completion = std::move(completion)](std::shared_ptr<TunnelProviderManager> configuration,
                                                      std::optional<Error> error) {
               if (error) {
                   completion(std::move(error));
                   return;
               }
               // The observer comes before the status is read, so a change right after the reading
               // is still noticed.
               statusChangeObserverInit();
               // Sets the mirror without calling the listener; the caller can ask status() once
               // its completion has run.
               m_connected = configuration->connection()->status() == VpnStatus::Connected;
               completion(std::nullopt);
           });
}

// Answers at once from the mirror, without loading the configuration.
void VPNManager::status(const std::function<void(bool)>& completion) const { completion(m_connected); }

// ---- start and stop ----------------------------------------------------------------------

void VPNManager::start(OptionalText tlsMode, Completion completion)
{
    bool complete = true;
    {
        const std::lock_guard guard(m_lock);
        const Settings& s = m_settings;
        // Tests that the values are present, not that they hold text: an empty token passes, an
        // absent one does not.
        for (const OptionalText* required : {&s.app, &s.token, &s.uid, &s.device, &s.version, &s.ip, &s.hive, &s.port,
                                             &s.state})
            complete = complete && required->has_value();
    }
    // The lock has been released by now, so the completion may call methods that take it.
    if (!complete) {
        // Nothing is started without the account, node and routing settings.
        completion(std::nullopt);
        return;
    }
    {
        const std::lock_guard guard(m_lock);
        Settings& s = m_settings;
        // Without a new mode the one from an earlier start stays in force.
        if (tlsMode)
            s.tlsMode = std::move(tlsMode);
        // The fallbacks go into the stored settings and so remain for later starts. A value the
        // app has set is kept, while a null from setHive is replaced: an absent dnsProtocol
        // becomes "tls".
        const auto fill = [](OptionalText& value, const char* fallback) {
            if (!value)
                value = QString::fromLatin1(fallback);
        };
        fill(s.tlsMode, "0");
        fill(s.dnsProtocol, "tls");
        fill(s.uploadSpeedLimit, "6400");
        fill(s.downloadSpeedLimit, "0");
        fill(s.ipv6Enable, "off");
    }
    reload(QStringLiteral("start"),
           [this, completion = std::move(completion)](std::shared_ptr<TunnelProviderManager> configuration,
                                                      std::optional<Error> error) {
               if (error) {
                   completion(std::move(error));
                   return;
               }
               startConfiguration(configuration, completion);
           });
}

// Turns the stored settings into the options of the start and passes its immediate error, if any,
// to the completion. That the tunnel is up is learned later, through onStatusChange.
void VPNManager::startConfiguration(const std::shared_ptr<TunnelProviderManager>& configuration,
                                    const Completion& completion)
{
    // Taken after the configuration was loaded, so a setting that arrived meanwhile is included.
    // The entries below point into this copy, which therefore has to live until the options are
    // filled.
    const Settings s = settings();
    // Device strings the app has not handed over yet go as empty texts.
    const std::vector<std::pair<const char*, const OptionalText*>> entries{
        {"app", &s.app},
        {"ip", &s.ip},
        {"port", &s.port},
        {"hive", &s.hive},
        {"dnsProtocol", &s.dnsProtocol},
        {"uploadSpeedLimit", &s.uploadSpeedLimit},
        {"downloadSpeedLimit", &s.downloadSpeedLimit},
        {"ipv6Enable", &s.ipv6Enable},
        {"uid", &s.uid},
        {"token", &s.token},
        {"device", &s.device},
        {"version", &s.version},
        {"force", &s.state},
        {"rules", &s.rules},
        {"deviceApp", &s.deviceApp},
        {"deviceName", &s.deviceName},
        {"deviceBrand", &s.deviceBrand},
        {"deviceModel", &s.deviceModel},
        {"deviceOsVersion", &s.deviceOsVersion},
    };
    Json options = Json::object();
    // Absent rules go out as ".*", but rules that are present and empty stay empty. The key is
    // made a std::string because comparing the bare pointers would not compare the text.
    for (const auto& [key, value] : entries)
        options[key] = std::string(key) == "rules" && !*value ? std::string(".*") : utf8(*value);
    const std::shared_ptr<TunnelConnection>& connection = configuration->connection();
    // The mode is added just for a tunnel that is fully down: then the options have 20 members, in
    // any other state 19.
    if (connection->status() == VpnStatus::Disconnected)
        options["tlsMode"] = utf8(s.tlsMode);
    completion(connection->startVPNTunnel(options));
}

void VPNManager::stop(Completion completion)
{
    // "stop" is not among the commands that may create or enable, so without an enabled
    // configuration the caller gets an error.
    reload(QStringLiteral("stop"),
           [completion = std::move(completion)](std::shared_ptr<TunnelProviderManager> configuration,
                                                std::optional<Error> error) {
               if (error) {
                   completion(std::move(error));
                   return;
               }
               // This returns no result, so the completion says that the stop was requested, not
               // that the tunnel is down.
               configuration->connection()->stopVPNTunnel();
               completion(std::nullopt);
           });
}

// ---- tunnel core -------------------------------------------------------------------------

void VPNManager::tunnelInit(OptionalText app, OptionalText deviceName, OptionalText deviceBrand,
                            OptionalText deviceModel, OptionalText deviceOsVersion)
{
    {
        const std::lock_guard guard(m_lock);
        // Kept as well as passed to the core, because startConfiguration sends the same device
        // texts with each start. Absent values overwrite earlier ones.
        m_settings.deviceApp = app;
        m_settings.deviceName = deviceName;
        m_settings.deviceBrand = deviceBrand;
        m_settings.deviceModel = deviceModel;
        m_settings.deviceOsVersion = deviceOsVersion;
    }
    // The array owns the texts while the core reads the plain pointers taken from it; absent ones
    // are passed as empty strings.
    const std::string texts[] = {utf8(app), utf8(deviceName), utf8(deviceBrand), utf8(deviceModel),
                                 utf8(deviceOsVersion)};
    (void)TunnelInit(texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str(), texts[4].c_str());
}

QString VPNManager::getTunnelVersion() const { return QString::fromUtf8(TunnelVersion()); }

QString VPNManager::tunnelProperty(const OptionalText& key) const
{
    const std::string text = utf8(key);
    return QString::fromUtf8(TunnelProperty(text.c_str()));
}

// ---- setting messages and STUN -------------------------------------------------------------

void VPNManager::setHive(OptionalText ip, OptionalText port, OptionalText hive, OptionalText dnsProtocol,
                         OptionalText uploadSpeedLimit, OptionalText downloadSpeedLimit, OptionalText ipv6Enable,
                         Completion completion)
{
    // Each row names the key in the message, the member of Settings it is stored in and the new
    // value, so storing and sending work from the same list.
    storeAndSend("sethive",
                 {{"ip", &Settings::ip, std::move(ip)},
                  {"port", &Settings::port, std::move(port)},
                  {"hive", &Settings::hive, std::move(hive)},
                  {"dnsProtocol", &Settings::dnsProtocol, std::move(dnsProtocol)},
                  {"uploadSpeedLimit", &Settings::uploadSpeedLimit, std::move(uploadSpeedLimit)},
                  {"downloadSpeedLimit", &Settings::downloadSpeedLimit, std::move(downloadSpeedLimit)},
                  {"ipv6Enable", &Settings::ipv6Enable, std::move(ipv6Enable)}},
                 std::move(completion));
}

void VPNManager::setToken(OptionalText app, OptionalText uid, OptionalText token, OptionalText device,
                          OptionalText version, Completion completion)
{
    storeAndSend("settoken",
                 {{"app", &Settings::app, std::move(app)},
                  {"uid", &Settings::uid, std::move(uid)},
                  {"token", &Settings::token, std::move(token)},
                  {"device", &Settings::device, std::move(device)},
                  {"version", &Settings::version, std::move(version)}},
                 std::move(completion));
}

void VPNManager::setForce(OptionalText state, Completion completion)
{
    // The message calls this value "state", whereas the start options carry the same setting as
    // "force".
    storeAndSend("setforce", {{"state", &Settings::state, std::move(state)}}, std::move(completion));
}

void VPNManager::setRule(OptionalText rules, Completion completion)
{
    storeAndSend("setrule", {{"rules", &Settings::rules, std::move(rules)}}, std::move(completion));
}

// Stores the values first and then looks for the configuration. These commands may not create one,
// so before the first access or start the completion gets an error, yet the values are stored and
// the next start uses them.
void VPNManager::storeAndSend(const char* cmd, std::vector<SettingField> fields, Completion completion)
{
    std::vector<std::pair<QString, OptionalText>> members;
    {
        const std::lock_guard guard(m_lock);
        for (const SettingField& field : fields) {
            // An absent value clears the stored one: setHive without a port removes the earlier
            // port, and start then finds the settings incomplete.
            m_settings.*field.property = field.value;
            members.emplace_back(QString::fromLatin1(field.key), field.value);
        }
    }
    // The message is written from this call's values, not from the stored ones.
    const QByteArray message = settingMessage(QString::fromLatin1(cmd), members);
    reload(QString::fromLatin1(cmd), [this, message, completion = std::move(completion)](
                                         std::shared_ptr<TunnelProviderManager> configuration, std::optional<Error> error) {
        if (error) {
            completion(std::move(error));
            return;
        }
        // With no tunnel up there is nobody to tell, and that is no error: the stored values
        // travel with the options of the next start.
        if (!m_connected) {
            completion(std::nullopt);
            return;
        }
        // The content of the provider's answer is not looked at; its arrival alone completes the
        // call.
        auto refused = configuration->connection()->sendProviderMessage(
            message, [hop = onMain(), completion](const std::optional<QByteArray>&) {
                hop([completion] { completion(std::nullopt); });
            });
        // An error returned by the send itself is passed on here, already on the main thread, so
        // it needs no hop.
        if (refused)
            completion(std::move(refused));
    });
}

void VPNManager::sendStunRequest(OptionalText server, OptionalText port, bool preferIPv6, StunCompletion completion)
{
    // Tested before anything is loaded, so this error comes back within the call itself.
    if (!server || !port) {
        completion(std::nullopt, stunError(-6, QStringLiteral("Missing STUN server or port")));
        return;
    }
    reload(QStringLiteral("sendStunRequest"),
           [this, server = *server, port = *port, preferIPv6, completion = std::move(completion)](
               std::shared_ptr<TunnelProviderManager> configuration, std::optional<Error> error) {
               if (error) {
                   completion(std::nullopt, std::move(error));
                   return;
               }
               // Each request gets its own id, which the callback keeps to recognise the matching
               // answer. Unlike the setting messages, the request is sent whatever m_connected
               // says.
               const QString id = newStunRequestId();
               auto refused = configuration->connection()->sendProviderMessage(
                   stunRequest(id, server, port, preferIPv6),
                   [hop = onMain(), id, completion](const std::optional<QByteArray>& data) {
                       // Reading the answer uses nothing of the manager, so it is done on
                       // whichever thread delivers the data; the completion alone moves to the
                       // main thread, and is skipped if the manager has gone.
                       StunOutcome outcome = readStunAnswer(data, id);
                       hop([completion, outcome = std::move(outcome)] { completion(outcome.answer, outcome.error); });
                   });
               if (refused)
                   completion(std::nullopt, std::move(refused));
           });
}

} // namespace velmor::runner
