/*
 * Answers the app's method-channel calls for the VPN. Each call is looked up in a table, its text
 * arguments are stored in the plugin's settings, and a handler reads them from there. The presence
 * of the packet-tunnel extension decides the route: with it the handlers go through the VPN
 * manager, without it they send messages to a helper over a connection that is opened, and if need
 * be installed, on demand. Answers come back on the main queue and race a time-out set after the
 * work was started; whichever is first answers the call, and the later one is ignored.
 */
#include "runner/vpn_plugin.h"

#include "runner/helper_version.h"
#include "velmor/engine/standard_codec.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include <chrono>
#include <cstdio>

namespace velmor::runner {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodEnvelope;
using namespace std::chrono_literals;

namespace {

using Settings = VPNPlugin::Settings;
using OptionalText = VPNPlugin::OptionalText;

// Reads one text entry of the bundle's info dictionary. A dictionary that is no object, a missing
// key and a value of another type all give a null string, so callers need no error path.
QString infoString(const Bundle& bundle, const char* key)
{
    const standins::Json& info = bundle.infoDictionary();
    if (!info.is_object())
        return QString();
    const auto found = info.find(key);
    return found != info.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

// Without dependencies the manager's default constructor chooses the running app's own bundle,
// configurations file and main queue; a caller that passes some replaces all of them together.
std::unique_ptr<VPNManager> makeManager(std::optional<VPNManager::Dependencies> dependencies)
{
    return dependencies ? std::make_unique<VPNManager>(std::move(*dependencies)) : std::make_unique<VPNManager>();
}

// Answers through the call's flag. A reply or time-out that comes second finds the call
// answered and does nothing.
void answerOnce(const VPNPlugin::Result& result, const MethodEnvelope& envelope)
{
    if (!result->answered())
        result->answer(envelope);
}

// Keeps null and empty apart: a null string reaches the app as null, an empty but non-null one as
// an empty string.
EncodableValue text(const QString& value) { return value.isNull() ? EncodableValue() : EncodableValue(value.toStdString()); }

// Converts a JSON value for the channel by recursion, so nested lists and maps keep their shape.
// {"a": [1, 2.5, null]} becomes a map holding a list of an integer, a double and a null. Kinds
// without a case of their own, JSON null among them, end in the default as null.
EncodableValue toEncodable(const standins::Json& value)
{
    switch (value.type()) {
    case standins::Json::value_t::boolean:
        return value.get<bool>();
    case standins::Json::value_t::number_integer:
    case standins::Json::value_t::number_unsigned:
        return value.get<std::int64_t>();
    case standins::Json::value_t::number_float:
        return value.get<double>();
    case standins::Json::value_t::string:
        return value.get<std::string>();
    case standins::Json::value_t::array: {
        EncodableList list;
        for (const auto& element : value)
            list.push_back(toEncodable(element));
        return list;
    }
    case standins::Json::value_t::object: {
        EncodableMap map;
        for (const auto& [key, element] : value.items())
            map.set(key, toEncodable(element));
        return map;
    }
    default:
        return EncodableValue();
    }
}

// The time-out table: after how long, in which mode, a call still unanswered gets which answer.
enum class Modes { PacketTunnel, Helper, Both };
struct TimeOut {
    const char* method;
    Modes modes;
    std::chrono::milliseconds after;
    MethodEnvelope answer;
};

const std::vector<TimeOut>& timeOuts()
{
    // Methods answered at once, such as "print" or "tunnel_property", need no row. "init" has one
    // for helper mode alone, because packet-tunnel mode answers it directly. Rows limited to
    // packet-tunnel mode give the helper's side of those calls no time-out from this table.
    static const std::vector<TimeOut> table = {
        {"access", Modes::Both, 5s, MethodEnvelope::success("3000")},
        {"get_status", Modes::PacketTunnel, 1s, MethodEnvelope::success(false)},
        {"on", Modes::PacketTunnel, 5s, MethodEnvelope::success("3000")},
        {"off", Modes::Both, 5s, MethodEnvelope::success({})},
        {"init", Modes::Helper, 5s, MethodEnvelope::failure("timeout", "Helper did not respond in time")},
        {"set_hive", Modes::PacketTunnel, 5s, MethodEnvelope::success({})},
        {"set_token", Modes::PacketTunnel, 5s, MethodEnvelope::success({})},
        {"set_force_routing", Modes::PacketTunnel, 5s, MethodEnvelope::success({})},
        {"set_rules", Modes::PacketTunnel, 5s, MethodEnvelope::success({})},
        {"get_stun_ip", Modes::PacketTunnel, 5s, MethodEnvelope::success({})},
    };
    return table;
}

// One row of the method table: the keys read and the setting each is stored into (none:
// read but not stored), and what answers the call.
struct Key {
    const char* name;
    OptionalText Settings::*setting;
};
using Dispatch = void (*)(VPNPlugin& plugin, const VPNPlugin::Arguments& arguments, VPNPlugin::Result result);
struct Row {
    const char* method;
    std::vector<Key> keys;
    Dispatch dispatch;
};

// An absent key gives an empty optional, which is not the same as a key sent with an empty string:
// settingCall stops at the first but lets the second through.
OptionalText value(const VPNPlugin::Arguments& arguments, const char* key)
{
    const auto found = arguments.find(key);
    return found == arguments.end() ? OptionalText() : OptionalText(found->second);
}

const std::vector<Row>& methodTable()
{
    // The handlers are plain function pointers, so the lambdas can't capture anything; whatever
    // they need has to come in through the plugin, the arguments or the result. That is what lets
    // one static table serve every plugin instance.
    static const std::vector<Row> table = {
        {"print", {{"message", nullptr}},
         [](VPNPlugin&, const VPNPlugin::Arguments&, VPNPlugin::Result result) { result->success(); }},
        {"access", {}, [](VPNPlugin& p, const VPNPlugin::Arguments&, VPNPlugin::Result r) { p.handleAccess(std::move(r)); }},
        {"init",
         {{"app", &Settings::deviceApp},
          {"device_name", &Settings::deviceName},
          {"device_brand", &Settings::deviceBrand},
          {"device_model", &Settings::deviceModel},
          {"device_os_version", &Settings::deviceOsVersion}},
         [](VPNPlugin& p, const VPNPlugin::Arguments&, VPNPlugin::Result r) { p.handleInit(std::move(r)); }},
        {"get_tunnel_version", {},
         [](VPNPlugin& p, const VPNPlugin::Arguments&, VPNPlugin::Result r) { r->success(text(p.vpn->getTunnelVersion())); }},
        {"get_status", {}, [](VPNPlugin& p, const VPNPlugin::Arguments&, VPNPlugin::Result r) { p.handleGetStatus(std::move(r)); }},
        {"on", {{"tlsMode", &Settings::tlsMode}, {"dnsMode", &Settings::dnsMode}, {"useProxy", nullptr}},
         [](VPNPlugin& p, const VPNPlugin::Arguments&, VPNPlugin::Result r) { p.handleOn(std::move(r)); }},
        {"off", {}, [](VPNPlugin& p, const VPNPlugin::Arguments&, VPNPlugin::Result r) { p.handleOff(std::move(r)); }},
        {"tunnel_property", {{"key", &Settings::property}},
         [](VPNPlugin& p, const VPNPlugin::Arguments&, VPNPlugin::Result r) { p.handleTunnelProperty(std::move(r)); }},
        {"set_hive",
         {{"ip", &Settings::ip},
          {"port", &Settings::port},
          {"hive", &Settings::hive},
          {"dnsProtocol", &Settings::dnsProtocol},
          {"uploadSpeedLimit", &Settings::uploadSpeedLimit},
          {"downloadSpeedLimit", &Settings::downloadSpeedLimit},
          {"ipv6Enable", &Settings::ipv6Enable}},
         [](VPNPlugin& p, const VPNPlugin::Arguments&, VPNPlugin::Result r) { p.handleSetHive(std::move(r)); }},
        {"set_token",
         {{"app", &Settings::app},
          {"uid", &Settings::uid},
          {"token", &Settings::token},
          {"device", &Settings::device},
          {"version", &Settings::version}},
         [](VPNPlugin& p, const VPNPlugin::Arguments&, VPNPlugin::Result r) { p.handleSetToken(std::move(r)); }},
        {"set_force_routing", {{"state", &Settings::state}},
         [](VPNPlugin& p, const VPNPlugin::Arguments&, VPNPlugin::Result r) { p.handleSetForceRouting(std::move(r)); }},
        {"set_rules", {{"rules", &Settings::rules}},
         [](VPNPlugin& p, const VPNPlugin::Arguments&, VPNPlugin::Result r) { p.handleSetRules(std::move(r)); }},
        {"get_stun_ip", {{"server", nullptr}, {"port", nullptr}, {"prefer_ipv6", nullptr}},
         [](VPNPlugin& p, const VPNPlugin::Arguments& arguments, VPNPlugin::Result r) {
             // The flag arrives as text, since readArguments accepts no other type. Just the exact
             // word "true" turns it on; "True", "1" and an absent key all compare unequal and give
             // false.
             p.handleGetStunIp(value(arguments, "server"), value(arguments, "port"),
                               value(arguments, "prefer_ipv6") == QStringLiteral("true"), std::move(r));
         }},
    };
    return table;
}

} // namespace

ZorvikXPC readBundledHelperVersion(const Bundle& bundle)
{
    return ZorvikXPC{infoString(bundle, "HelperCFBundleShortVersionString"), infoString(bundle, "HelperCFBundleVersion")};
}

// The empty entries select the defaults: the manager's default constructor, the runner's helper
// settings, pkexec for privileges and standard output for printed lines.
VPNPlugin& VPNPlugin::shared()
{
    // Never destroyed: it lives until the process ends, past the application object.
    static VPNPlugin* const plugin = new VPNPlugin(Dependencies{&Bundle::main(), std::nullopt, &applicationMainQueue(), {}, std::nullopt, nullptr, {}});
    return *plugin;
}

void VPNPlugin::registerWithRegistrar(engine::PluginRegistrar& registrar) { registerWithRegistrar(registrar, shared()); }

// The plugin owns the channel, and the channel's handler refers back to the plugin, so the plugin
// must outlive the handler; the destructor clears it for that reason. Registering again replaces
// the earlier channel.
void VPNPlugin::registerWithRegistrar(engine::PluginRegistrar& registrar, VPNPlugin& plugin)
{
    plugin.methodChannel = std::make_unique<engine::MethodChannel>(registrar.messenger(), registrar.name());
    plugin.methodChannel->setMethodCallHandler(
        [&plugin](const engine::MethodCall& call, Result result) { plugin.handleMethodCall(call, std::move(result)); });
}

// Chooses the mode by looking for PacketTunnel.appex in the bundle's plug-ins folder. The bundle
// pointer must not be null. Members are initialised in the order the class declares them, not the
// order of this list, so m_bundle has to stay declared ahead of the members that are worked out
// from it.
VPNPlugin::VPNPlugin(Dependencies dependencies)
    : m_bundle(dependencies.bundle),
      m_queue(dependencies.mainQueue),
      m_print(std::move(dependencies.print)),
      m_helperSettings(dependencies.helper ? *std::move(dependencies.helper) : runnerHelperSettings()),
      m_privileges(dependencies.privileges),
      m_notify(std::move(dependencies.notify)),
      vpn(makeManager(std::move(dependencies.manager))),
      xpcService(readBundledHelperVersion(*m_bundle)),
      dylib(m_bundle->privateFrameworksPath() + QStringLiteral("/libcore.so")),
      hasPacketTunnel(QFileInfo::exists(m_bundle->builtInPlugInsPath() + QStringLiteral("/PacketTunnel.appex")))
{
    // The app polls the status after "on" and "off"; this word lets it read at once.
    vpn->setStatusListener([this](bool connected) {
        // The status can change before a registrar has been attached. There is no channel then and
        // the change is not reported; the app still gets the state by asking with "get_status".
        if (methodChannel)
            methodChannel->invokeMethod("vpn_status_changed", engine::EncodableValue(connected), nullptr);
    });
}

VPNPlugin::~VPNPlugin()
{
    if (methodChannel)
        methodChannel->setMethodCallHandler({});
}

// Reads the arguments as all or nothing. One key or value that isn't text discards the whole set,
// including entries already read: {"app": "x", "uid": 7} gives no arguments at all, not just
// "app". Anything but a map also reads as empty.
VPNPlugin::Arguments VPNPlugin::readArguments(const EncodableValue& arguments)
{
    Arguments read;
    const auto* map = arguments.getIf<EncodableMap>();
    if (!map)
        return read;
    for (const auto& [key, entry] : *map) {
        const auto* name = key.getIf<std::string>();
        if (!name)
            return Arguments();
        // A null counts as a key that wasn't sent, so it clears the matching setting instead of
        // spoiling the whole set.
        if (entry.isNull())
            continue;
        const auto* textValue = entry.getIf<std::string>();
        if (!textValue)
            return Arguments();
        read[*name] = QString::fromStdString(*textValue);
    }
    return read;
}

// Runs on a fixed order: the settings are stored first and the handler is called last, because the
// handlers take their values from the settings and not from the arguments.
void VPNPlugin::handleMethodCall(const engine::MethodCall& call, Result result)
{
    for (const Row& row : methodTable()) {
        if (call.method != row.method)
            continue;
        // A row without keys never looks at the arguments, so a malformed set can't affect calls
        // such as "off" or "access".
        const Arguments arguments = row.keys.empty() ? Arguments() : readArguments(call.arguments);
        for (const Key& key : row.keys) {
            // An absent key overwrites the setting with nothing. A "set_hive" that leaves out
            // dnsProtocol therefore clears the one an earlier call stored; the app has to send the
            // full set each time.
            if (key.setting)
                settings.*key.setting = value(arguments, key.name);
        }
        if (call.method == "on") {
            const OptionalText proxy = value(arguments, "useProxy");
            // Just the presence of non-empty text counts, not what it says. Leaving the key out of
            // a later "on" switches the proxy off again.
            useProxy = proxy && !proxy->isEmpty();
        } else if (call.method == "print") {
            const QString line = value(arguments, "message").value_or(QString());
            if (m_print) {
                m_print(line);
            } else {
                std::fprintf(stdout, "%s\n", line.toUtf8().constData());
                // Standard output is usually buffered in blocks when it goes to a pipe or a file;
                // the flush makes each line appear when it is printed.
                std::fflush(stdout);
            }
        }
        row.dispatch(*this, arguments, std::move(result));
        return;
    }
    result->notImplemented();
}

// Posts the first row that fits both method and mode; when none fits, no time-out is set. The
// timer is not cancelled when the call is answered earlier: it holds its copy of the result until
// it fires and then finds the call answered.
void VPNPlugin::scheduleTimeOut(const std::string& method, const Result& result) const
{
    for (const TimeOut& timeOut : timeOuts()) {
        if (method != timeOut.method || (timeOut.modes == Modes::PacketTunnel && !hasPacketTunnel)
            || (timeOut.modes == Modes::Helper && hasPacketTunnel))
            continue;
        m_queue->postAfter(timeOut.after, [result, answer = timeOut.answer] { answerOnce(result, answer); });
        return;
    }
}

// Runs connected once a helper connection exists. With an open connection or an installed helper
// that happens before this method returns; otherwise it waits for an installation, so callers must
// not rely on either timing. A null failure means the caller gives its own answer in failed;
// otherwise the error goes to that result.
void VPNPlugin::ensureHelperConnection(const Result* failure, std::function<void()> connected,
                                       std::function<void()> failed)
{
    if (xpcConnection) {
        connected();
        return;
    }
    resetHelperSession();
    // Copies the result out of the pointer here. The pointer may refer to a handler's parameter,
    // which is gone by the time a background installation ends.
    const auto fail = [answer = failure ? *failure : Result(), failed = std::move(failed)](const XPCError& error) {
        if (answer && !answer->answered())
            answer->error("xpc_connection_error", error.description().toStdString());
        if (failed)
            failed();
    };
    if (QFileInfo::exists(m_helperSettings.installedPath)) {
        xpcConnection = openHelperConnection();
        connected();
        return;
    }
    // Checked before any background work, so a missing installer fails the call without asking the
    // user to approve anything.
    if (const std::optional<XPCError> missing = installerMissing(m_helperSettings.installer)) {
        fail(*missing);
        return;
    }
    // The installation waits for the user's approval: never on the main thread.
    installHelperInBackground(m_privileges ? *m_privileges : pkexecPrivileges(), m_helperSettings.installer, *m_queue,
                              m_lifetime,
                              [this, fail, connected = std::move(connected)](std::optional<XPCError> error) {
                                  if (error) {
                                      fail(*error);
                                      return;
                                  }
                                  // The first call the installation answers opens the connection.
                                  if (!xpcConnection) {
                                      resetHelperSession();
                                      xpcConnection = openHelperConnection();
                                  }
                                  // Runs for every call that waited, also when an earlier one has
                                  // already opened the connection; each has its own message to
                                  // send over it.
                                  connected();
                              });
}

std::shared_ptr<HelperConnection> VPNPlugin::openHelperConnection()
{
    return openRunnerHelperConnection(
        m_helperSettings, *m_queue, m_lifetime,
        [this](const HelperConnection* connection) { dropHelperConnection(connection); },
        [this] { reconnectAfterInterruption(); });
}

// The pointer serves as an identity, compared with the current connection and not dereferenced, so
// a late notice from a replaced connection has no effect on its successor.
void VPNPlugin::dropHelperConnection(const HelperConnection* connection)
{
    // A connection that was replaced (after a reinstallation) no longer drops anything.
    if (!connection || connection != xpcConnection.get())
        return;
    // Moving the connection out empties the member before invalidate() runs. If invalidating leads
    // back into this method, the check above no longer matches and it returns. The local copy
    // keeps the connection alive until the session is reset.
    const std::shared_ptr<HelperConnection> dropped = std::move(xpcConnection);
    dropped->invalidate();
    resetHelperSession();
}

// Moves the outcome of the version check to the main queue. The weak pointer lets the posted work
// notice that the plugin has gone by then without keeping anything alive.
void VPNPlugin::applyHelperVersionOutcome(std::optional<bool> outdated)
{
    m_queue->post([this, alive = std::weak_ptr<int>(m_lifetime), outdated] {
        if (!alive.lock())
            return;
        // An outcome that could not be determined puts hasUpdate back to unknown, so the next
        // "access" checks again. False is kept and ends the checking; true starts a
        // reinstallation.
        hasUpdate = outdated;
        if (outdated.value_or(false))
            reinstallHelper();
    });
}

void VPNPlugin::reinstallHelper()
{
    installHelperInBackground(m_privileges ? *m_privileges : pkexecPrivileges(), m_helperSettings.installer, *m_queue,
                              m_lifetime, [this](std::optional<XPCError> error) {
                                  if (error) {
                                      // Forgets the outcome after a failed installation, so that
                                      // the next "access" repeats the check and can offer the
                                      // installation again.
                                      hasUpdate.reset();
                                      return;
                                  }
                                  // Released, not invalidated: its late invalidation drops nothing.
                                  xpcConnection.reset();
                                  // A reconnection still under way went over the released
                                  // connection: it no longer counts, and the fresh one starts now.
                                  *m_reconnectEnded = true;
                                  reconnectInProgress = false;
                                  reconnectHelper();
                              });
}

void VPNPlugin::handleAccess(Result result)
{
    if (!hasPacketTunnel) {
        // No result is passed for failures, because "access" reports a failed connection as the
        // success value "1000" and not as a channel error. The time-out is left to helperAccess,
        // once its message is sent, so the five seconds don't run while the user is still
        // approving an installation.
        ensureHelperConnection(nullptr, [this, result] { helperAccess(result); },
                               [result] { answerOnce(result, MethodEnvelope::success("1000")); });
        return;
    }
    // Answers null whether or not the manager reports an error; of the two outcomes in this mode,
    // the time-out is the one that can be told apart, by its "3000".
    vpn->access([result](const std::optional<Error>&) { answerOnce(result, MethodEnvelope::success({})); });
    scheduleTimeOut("access", result);
}

// Needs an open connection, which ensureHelperConnection provides before calling it. The version
// check it may start runs beside the access request and does not change this call's answer.
void VPNPlugin::helperAccess(const Result& result)
{
    if (!hasUpdate) {
        // Set before the check starts, so further "access" calls made while it is running don't
        // start a second one.
        hasUpdate = false;
        checkHelperVersion(xpcConnection.get(), xpcService.bld, *m_queue,
                           [this, alive = std::weak_ptr<int>(m_lifetime)](std::optional<bool> outdated) {
                               if (alive.lock())
                                   applyHelperVersionOutcome(outdated);
                           });
    }
    // The callbacks below take the queue pointer and the result instead of the plugin, so a late
    // reply doesn't touch the plugin.
    MainQueue* queue = m_queue;
    const bool sent = xpcConnection->send(
        QStringLiteral("access:completion:"), standins::Json::array({dylib.toStdString()}),
        [queue, result](const standins::Json& values) {
            // Just a boolean true in first place grants access. An empty reply or a value of
            // another type, such as the number 1 or the text "true", counts as refused and gives
            // "2000".
            const bool granted = !values.empty() && values[0].is_boolean() && values[0].get<bool>();
            queue->post([result, granted] { answerOnce(result, MethodEnvelope::success(granted ? "0" : "2000")); });
        },
        [queue, result](const QString&) { queue->post([result] { answerOnce(result, MethodEnvelope::success("1000")); }); });
    if (!sent) {
        result->success("1000");
        return;
    }
    scheduleTimeOut("access", result);
}

// In packet-tunnel mode the call is finished once the core inside the runner is initialised. In
// helper mode the helper must initialise its own as well, and the answer waits for that.
void VPNPlugin::handleInit(Result result)
{
    // The tunnel core inside the runner is initialised in both modes.
    vpn->tunnelInit(settings.deviceApp.value_or(QString()), settings.deviceName.value_or(QString()),
                    settings.deviceBrand.value_or(QString()), settings.deviceModel.value_or(QString()),
                    settings.deviceOsVersion.value_or(QString()));
    if (!hasPacketTunnel) {
        ensureHelperConnection(&result, [this, result] { helperInit(result); }, {});
        return;
    }
    result->success();
}

void VPNPlugin::helperInit(const Result& result)
{
    const std::weak_ptr<int> alive = m_lifetime;
    MainQueue* queue = m_queue;
    // The message carries its values by position, so an absent setting has to travel as an empty
    // string; leaving it out would shift the ones behind it into the wrong places.
    const auto arg = [](const OptionalText& value) { return value.value_or(QString()).toStdString(); };
    std::size_t bytes = 0;
    const bool sent = xpcConnection->send(
        QStringLiteral("tunnelInit:deviceApp:deviceName:deviceBrand:deviceModel:deviceOsVersion:completion:"),
        standins::Json::array({dylib.toStdString(), arg(settings.deviceApp), arg(settings.deviceName),
                               arg(settings.deviceBrand), arg(settings.deviceModel), arg(settings.deviceOsVersion)}),
        [this, alive, queue, result](const standins::Json&) {
            queue->post([this, alive, result] {
                // A reply that comes after the call was answered is dropped entirely. One arriving
                // after six seconds finds the five-second time-out already given, so it doesn't
                // set helperReady either.
                if (!alive.lock() || result->answered())
                    return;
                helperReady = true;
                result->success();
            });
        },
        [queue, result](const QString& message) {
            queue->post([result, message] {
                answerOnce(result, MethodEnvelope::failure("xpc_connection_error", message.toStdString()));
            });
        },
        &bytes);
    // A message that wasn't sent will bring no reply, so the call is answered here, with the size
    // that send() wrote to bytes, and gets no time-out.
    if (!sent) {
        result->error("xpc_connection_error", helperMessageTooLarge(bytes).toStdString());
        return;
    }
    scheduleTimeOut("init", result);
}

// The status is known just from the system's tunnel, so helper mode answers "not implemented". A
// status that doesn't arrive within a second is reported as not connected.
void VPNPlugin::handleGetStatus(Result result)
{
    if (!hasPacketTunnel) {
        result->notImplemented();
        return;
    }
    vpn->status([result](bool connected) { answerOnce(result, MethodEnvelope::success(connected)); });
    scheduleTimeOut("get_status", result);
}

void VPNPlugin::handleOn(Result result)
{
    if (!hasPacketTunnel) {
        helperOn(result);
        return;
    }
    // "0" whether or not the start went through: whether the tunnel comes up shows in the status.
    vpn->start(settings.tlsMode,
               [result](const std::optional<Error>&) { answerOnce(result, MethodEnvelope::success("0")); });
    scheduleTimeOut("on", result);
}

void VPNPlugin::handleOff(Result result)
{
    // Cleared before the modes part, so it holds in both and doesn't depend on whether the stop
    // succeeds.
    vpnOn = false;
    if (!hasPacketTunnel) {
        helperOff(result);
        return;
    }
    vpn->stop([result](const std::optional<Error>&) { answerOnce(result, MethodEnvelope::success({})); });
    scheduleTimeOut("off", result);
}

void VPNPlugin::handleTunnelProperty(Result result)
{
    // Both modes ask the manager. Without a key the lookup is made with an empty string, and a
    // null property reaches the app as null.
    result->success(text(vpn->tunnelProperty(settings.property.value_or(QString()))));
}

// Shared path of the four setting calls. The operation is run before this method returns and must
// not be kept for later: the callers' lambdas capture their locals by reference.
void VPNPlugin::settingCall(const std::string& method, std::initializer_list<const OptionalText*> required,
                            const std::function<void(VPNManager::Completion)>& operation, const Result& result)
{
    // A missing required setting ends the call with null and nothing is sent on. The values that
    // did arrive stay stored: "set_token" without "device" still replaces the app, uid, token and
    // version held here. An empty string counts as present.
    for (const OptionalText* setting : required) {
        if (!*setting) {
            result->success();
            return;
        }
    }
    if (!hasPacketTunnel) {
        helperSettingCall(method, result);
        return;
    }
    operation([result](const std::optional<Error>&) { answerOnce(result, MethodEnvelope::success({})); });
    scheduleTimeOut(method, result);
}

void VPNPlugin::handleSetHive(Result result)
{
    const Settings& s = settings;
    // Without the address, port and hive nothing is sent. The DNS protocol, the speed limits and
    // the IPv6 switch may be absent and are passed on that way.
    settingCall("set_hive", {&s.ip, &s.port, &s.hive},
                [&](VPNManager::Completion done) {
                    vpn->setHive(s.ip, s.port, s.hive, s.dnsProtocol, s.uploadSpeedLimit, s.downloadSpeedLimit,
                                 s.ipv6Enable, std::move(done));
                },
                result);
}

void VPNPlugin::handleSetToken(Result result)
{
    const Settings& s = settings;
    settingCall("set_token", {&s.app, &s.uid, &s.token, &s.device, &s.version},
                [&](VPNManager::Completion done) { vpn->setToken(s.app, s.uid, s.token, s.device, s.version, std::move(done)); },
                result);
}

void VPNPlugin::handleSetForceRouting(Result result)
{
    settingCall("set_force_routing", {&settings.state},
                [&](VPNManager::Completion done) { vpn->setForce(settings.state, std::move(done)); }, result);
}

void VPNPlugin::handleSetRules(Result result)
{
    settingCall("set_rules", {&settings.rules},
                [&](VPNManager::Completion done) { vpn->setRule(settings.rules, std::move(done)); }, result);
}

// The server, port and preference belong to this one request and are not kept in the settings.
// Helper mode has no such request and answers null at once.
void VPNPlugin::handleGetStunIp(OptionalText server, OptionalText port, bool preferIPv6, Result result)
{
    if (!hasPacketTunnel) {
        result->success();
        return;
    }
    vpn->sendStunRequest(std::move(server), std::move(port), preferIPv6,
                         [result](const std::optional<Json>& answer, const std::optional<Error>& error) {
                             // The error is tested first, so it wins over an answer that comes
                             // with it. Just this path gives the app a STUN_ERROR; a missing
                             // answer and the time-out both read as null.
                             if (error)
                                 answerOnce(result, MethodEnvelope::failure(
                                                        "STUN_ERROR", error->localizedDescription.toStdString()));
                             else
                                 answerOnce(result, MethodEnvelope::success(answer ? toEncodable(*answer)
                                                                                   : EncodableValue()));
                         });
    scheduleTimeOut("get_stun_ip", result);
}

} // namespace velmor::runner
