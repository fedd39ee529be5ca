/*
 * Plays the runner's end of two method channels, so the app can be driven without a real tunnel or
 * helper. A call on the main channel is recorded and its settings stored; then a queued answer, a
 * standing one or the modelled behaviour replies, in that order of preference. Calls on the update
 * channel are answered from the chosen install outcome alone. Both ways end in one delivery step,
 * which answers at once or holds the result for a timer. The model keeps its tunnel, helper and
 * settings state between calls, so their order matters: a helper that answered "init" lets a later
 * "on" skip the access request.
 */
#include "tests/support/fake_runner/fake_runner.h"

#include <algorithm>
#include <utility>

namespace velmor::app {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodEnvelope;

namespace {

// Both names must equal the app's own to the letter, or its calls find no handler here.
const char* const kChannelName = "com.zorvane.app/vpn";
const char* const kUpdateChannelName = "com.zorvane.app/inAppUpdate";

// Argument names of each setting call and the names the runner keeps them under.
const std::map<std::string, std::map<std::string, std::string>>& settingNames()
{
    // All calls store into one map, so names must not clash: the "app" of "init" is kept as
    // deviceApp, or it and the "app" of "set_token" would overwrite each other.
    static const std::map<std::string, std::map<std::string, std::string>> names = {
        {"init",
         {{"app", "deviceApp"},
          {"device_name", "deviceName"},
          {"device_brand", "deviceBrand"},
          {"device_model", "deviceModel"},
          {"device_os_version", "deviceOsVersion"}}},
        {"set_token", {{"app", "app"}, {"uid", "uid"}, {"token", "token"}, {"device", "device"}, {"version", "version"}}},
        {"set_hive",
         {{"ip", "ip"},
          {"port", "port"},
          {"hive", "hive"},
          {"dnsProtocol", "dnsProtocol"},
          {"uploadSpeedLimit", "uploadSpeedLimit"},
          {"downloadSpeedLimit", "downloadSpeedLimit"},
          {"ipv6Enable", "ipv6Enable"}}},
        {"set_force_routing", {{"state", "state"}}},
        {"set_rules", {{"rules", "rules"}}},
        {"on", {{"tlsMode", "tlsMode"}, {"dnsMode", "dnsMode"}}},
        {"tunnel_property", {{"key", "property"}}},
    };
    return names;
}

// The settings each setting call needs; without one of them it is answered at once.
const std::map<std::string, std::vector<std::string>>& requiredSettings()
{
    // These are the names settings are stored under, after any renaming, because they are looked
    // up among the stored settings and not in the call's arguments.
    static const std::map<std::string, std::vector<std::string>> required = {
        {"set_hive", {"ip", "port", "hive"}},
        {"set_token", {"app", "uid", "token", "device", "version"}},
        {"set_force_routing", {"state"}},
        {"set_rules", {"rules"}},
    };
    return required;
}

// Every value must be text or null, or every field reads as absent; a null value is absent.
std::optional<std::map<std::string, std::string>> textArguments(const EncodableValue& arguments)
{
    std::map<std::string, std::string> fields;
    const auto* map = arguments.getIf<EncodableMap>();
    if (!map)
        return std::nullopt;
    // One bad entry spoils the whole map: {"state": "1", "rules": null} gives just state, while
    // {"state": "1", "rules": 5} gives nothing at all.
    for (const auto& [key, value] : *map) {
        const auto* name = key.getIf<std::string>();
        if (!name)
            return std::nullopt;
        // Tested before the type, or a null would count as a wrong value and void the other
        // fields.
        if (value.isNull())
            continue;
        const auto* text = value.getIf<std::string>();
        if (!text)
            return std::nullopt;
        fields[*name] = *text;
    }
    return fields;
}

// Empty for a missing or null field, for arguments that are no map, and also when some other entry
// of the map is not text.
std::optional<std::string> field(const EncodableValue& arguments, const std::string& name)
{
    const auto fields = textArguments(arguments);
    if (!fields)
        return std::nullopt;
    const auto it = fields->find(name);
    if (it == fields->end())
        return std::nullopt;
    return it->second;
}

} // namespace

// A reply not yet given. The list of pending replies owns it and its timer holds it only weakly,
// so clearing the list cancels what is still to come.
struct FakeRunner::Pending {
    std::shared_ptr<engine::MethodResult> result;
    TimerHandle timer;
    // Marks an answered entry, which stays in the list until the next call arrives and clears it
    // out.
    bool done = false;
};

FakeRunner::Answer FakeRunner::Answer::value(EncodableValue result, std::chrono::milliseconds delay)
{
    return Answer{MethodEnvelope::success(std::move(result)), delay, false};
}

// A success with an empty value, which a caller can tell from "not implemented".
FakeRunner::Answer FakeRunner::Answer::nothing(std::chrono::milliseconds delay)
{
    return Answer{MethodEnvelope::success({}), delay, false};
}

FakeRunner::Answer FakeRunner::Answer::error(std::string code, std::string message, std::chrono::milliseconds delay)
{
    return Answer{MethodEnvelope::failure(std::move(code), std::move(message)), delay, false};
}

FakeRunner::Answer FakeRunner::Answer::notImplemented(std::chrono::milliseconds delay)
{
    return Answer{MethodEnvelope::notImplemented(), delay, false};
}

// The envelope is only a filler: the last field withholds the answer, so it is not sent.
FakeRunner::Answer FakeRunner::Answer::never()
{
    return Answer{MethodEnvelope::success({}), {}, true};
}

// The handlers hold this object's address, so it must stay where it is until the destructor takes
// them off again.
FakeRunner::FakeRunner(engine::BinaryMessenger& hostMessenger, Mode mode)
    : m_mode(mode), m_channel(hostMessenger, kChannelName), m_updateChannel(hostMessenger, kUpdateChannelName)
{
    m_channel.setMethodCallHandler(
        [this](const engine::MethodCall& call, std::shared_ptr<engine::MethodResult> result) {
            handle(call, std::move(result));
        });
    m_updateChannel.setMethodCallHandler(
        [this](const engine::MethodCall& call, std::shared_ptr<engine::MethodResult> result) {
            handleUpdate(call, std::move(result));
        });
}

FakeRunner::~FakeRunner()
{
    // The handlers go first, so no new call can reach an object that is being taken down.
    m_channel.setMethodCallHandler({});
    m_updateChannel.setMethodCallHandler({});
    // Pending results go with us; the engine tells their callers that nobody answered.
    m_pending.clear();
}

// Queued answers are used once each, in the order they were added, and come before a standing
// answer.
void FakeRunner::queueAnswer(const std::string& method, Answer answer)
{
    m_queued[method].push_back(std::move(answer));
}

void FakeRunner::setAnswer(const std::string& method, Answer answer) { m_standing[method] = std::move(answer); }

// Brings back the modelled behaviour for the method; a delay set for it stays in force.
void FakeRunner::clearAnswer(const std::string& method)
{
    m_standing.erase(method);
    m_queued.erase(method);
}

// Applies to modelled answers only, since queued and standing ones carry their own delay. Where
// the model answers with a guard time, that time is used instead.
void FakeRunner::setDelay(const std::string& method, std::chrono::milliseconds delay) { m_delays[method] = delay; }

void FakeRunner::setTunnelRunning(bool running)
{
    m_running = running;
    // Drops any lag left over, so the next status read gives the new state at once.
    m_lagLeft = 0;
}

std::vector<std::string> FakeRunner::methods() const
{
    std::vector<std::string> names;
    names.reserve(m_calls.size());
    for (const Call& call : m_calls)
        names.push_back(call.method);
    return names;
}

std::vector<FakeRunner::Call> FakeRunner::callsOf(const std::string& method) const
{
    std::vector<Call> matching;
    std::copy_if(m_calls.begin(), m_calls.end(), std::back_inserter(matching),
                 [&](const Call& call) { return call.method == method; });
    return matching;
}

int FakeRunner::countOf(const std::string& method) const
{
    return static_cast<int>(std::count_if(m_calls.begin(), m_calls.end(),
                                          [&](const Call& call) { return call.method == method; }));
}

// Withheld answers count as well, and since they are never marked done they go on counting.
int FakeRunner::pendingAnswers() const
{
    return static_cast<int>(std::count_if(m_pending.begin(), m_pending.end(),
                                          [](const std::shared_ptr<Pending>& pending) { return !pending->done; }));
}

// Hands back the app's reply, whereas the two senders below discard theirs.
QCoro::Task<MethodEnvelope> FakeRunner::callApp(std::string method, EncodableValue arguments)
{
    return m_channel.invokeMethod(std::move(method), std::move(arguments));
}

void FakeRunner::sendHelperUnavailable()
{
    m_channel.invokeMethod("vpn_helper_unavailable", EncodableValue(), [](MethodEnvelope) {});
}

void FakeRunner::sendStatusChanged(bool connected)
{
    m_channel.invokeMethod("vpn_status_changed", EncodableValue(connected), [](MethodEnvelope) {});
}

void FakeRunner::handle(const engine::MethodCall& call, std::shared_ptr<engine::MethodResult> result)
{
    dropFinished();
    // Recorded before any answer is chosen, so calls that get no answer show up too, with the time
    // they came.
    m_calls.push_back(Call{call.method, call.arguments, clock().elapsed()});
    // Must come before the model runs, which checks whether the required settings are there. It
    // happens for calls with a scripted answer too.
    if (const auto names = settingNames().find(call.method); names != settingNames().end())
        store(call.arguments, names->second);
    // A print without a readable message adds an empty text, so there is one entry for each call.
    if (call.method == "print")
        m_printed.push_back(field(call.arguments, "message").value_or(std::string()));

    if (auto queued = m_queued.find(call.method); queued != m_queued.end() && !queued->second.empty()) {
        // Taken out of the queue before it is delivered, because an immediate answer may run the
        // caller's code, which could call or queue again.
        Answer answer = std::move(queued->second.front());
        queued->second.pop_front();
        deliver(std::move(result), std::move(answer));
        return;
    }
    if (auto standing = m_standing.find(call.method); standing != m_standing.end()) {
        deliver(std::move(result), standing->second);
        return;
    }
    // Reached only without a scripted answer. A scripted reply to "on" therefore leaves the
    // modelled tunnel as it was.
    deliver(std::move(result), modelled(call));
}

std::vector<std::string> FakeRunner::installerPaths() const
{
    return m_installerPaths;
}

void FakeRunner::handleUpdate(const engine::MethodCall& call, std::shared_ptr<engine::MethodResult> result)
{
    dropFinished();
    m_calls.push_back(Call{call.method, call.arguments, clock().elapsed()});
    deliver(std::move(result), installAnswer(call));
    // The path is noted whichever outcome is set, so a failing install can still be checked for
    // what it was asked to install.
    if (call.method == "inAppUpdate") {
        if (const auto path = field(call.arguments, "installerPath"))
            m_installerPaths.push_back(*path);
    }
}

// As the runner's updater plugin answers: only "inAppUpdate" with a map of texts (a null
// value counts as another kind here) holding "installerPath" goes on to the helper.
FakeRunner::Answer FakeRunner::installAnswer(const engine::MethodCall& call) const
{
    if (call.method != "inAppUpdate")
        return Answer::notImplemented();
    bool wellFormed = false;
    if (const auto* map = call.arguments.getIf<EncodableMap>()) {
        // Starts out true and can only be turned false, so one bad entry decides. An empty map
        // passes the loop but fails for want of a path.
        wellFormed = true;
        bool hasPath = false;
        for (const auto& [key, value] : *map) {
            const auto* name = key.getIf<std::string>();
            if (!name || !value.getIf<std::string>())
                wellFormed = false;
            else if (*name == "installerPath")
                hasPath = true;
        }
        wellFormed = wellFormed && hasPath;
    }
    if (!wellFormed)
        return Answer::error("INVALID_ARGUMENT", "Invalid arguments");
    switch (m_installOutcome) {
    case InstallOutcome::Installed:
        return Answer::nothing();
    case InstallOutcome::HelperNotInstallable:
        // This code and the next outcome's differ only in case, so they must not be merged into
        // one constant.
        return Answer::error("XPC_CONNECTION_ERROR", m_helperInstallError);
    case InstallOutcome::NoHelperProxy:
        return Answer::error("xpc_connection_error", "Failed to get XPC proxy");
    case InstallOutcome::InstallerFailed:
        // Put together by hand because the error helper has no place for details.
        return Answer{MethodEnvelope::failure("INSTALL_FAILED", "Installer failed", m_installFailureDetails), {}, false};
    case InstallOutcome::TimedOut:
        return Answer::error("TIMEOUT", "Installer operation timed out", kInstallerGuard);
    case InstallOutcome::NoAnswer:
        return Answer::never();
    case InstallOutcome::InstalledLate:
        // Comes one second before the two limits added together run out, so it is late but still
        // in time.
        return Answer::nothing(kHelperInstallLimit + kInstallerGuard - std::chrono::seconds(1));
    }
    // Not reached by the outcomes listed; it gives every path a return value.
    return Answer::nothing();
}

// State changes take effect when the call arrives, not when its answer does: after an "on" with a
// delay the tunnel already counts as running while the caller waits.
FakeRunner::Answer FakeRunner::modelled(const engine::MethodCall& call)
{
    const std::string& method = call.method;
    const auto delayIt = m_delays.find(method);
    const std::chrono::milliseconds delay = delayIt == m_delays.end() ? std::chrono::milliseconds(0) : delayIt->second;

    if (method == "print")
        return Answer::nothing(delay);
    if (method == "get_status") {
        if (m_mode == Mode::Helper)
            return Answer::notImplemented(delay);
        // Reports false after the guard time, whatever the tunnel's state and whatever delay was
        // set.
        if (m_statusSilent)
            return Answer::value(false, kStatusGuard);
        bool reported = m_running;
        // Each read uses up one step of lag and reports the opposite of the real state. With a lag
        // of 2, the reads after an "on" give false, false, then true.
        if (m_lagLeft > 0) {
            --m_lagLeft;
            reported = !m_running;
        }
        return Answer::value(reported, delay);
    }
    // The tunnel core inside the runner answers these in both modes.
    if (method == "tunnel_property") {
        const std::string key = field(call.arguments, "key").value_or(std::string());
        const auto it = m_properties.find(key);
        // An unknown property, or a call without a key, gives an empty text and not an error.
        return Answer::value(it == m_properties.end() ? std::string() : it->second, delay);
    }
    if (method == "get_tunnel_version")
        return Answer::value(m_tunnelVersion, delay);
    if (method == "access") {
        if (m_mode == Mode::PacketTunnel)
            return Answer::nothing(delay);
        return helperAnswer(method, Answer::value(m_accessGranted ? "0" : "2000", delay));
    }
    if (method == "on") {
        if (m_mode == Mode::PacketTunnel) {
            // The system accepts the start at once; whether the tunnel comes up shows later.
            if (!m_startFailsLater && !m_running) {
                // Only a real change starts the lag, so a second "on" while running does not make
                // the reads fall back to the old state.
                m_running = true;
                m_lagLeft = m_statusLagReads;
            }
            // The reply is the same when the start is set to fail later; that shows only in the
            // status reads.
            return Answer::value("0", delay);
        }
        // "on" waits for the helper session, which asks for access first unless the helper
        // has answered "init".
        const bool granted = m_helperReady || m_accessGranted;
        Answer answer = helperAnswer(method, Answer::value(granted ? "0" : "2000", delay));
        // Access alone is not enough: the helper must also be reachable and answering, or the
        // tunnel stays as it was.
        if (m_helperReachable && !m_helperSilent && granted)
            m_running = true;
        return answer;
    }
    if (method == "off") {
        if (m_mode == Mode::PacketTunnel) {
            if (m_running) {
                m_running = false;
                m_lagLeft = m_statusLagReads;
            }
            return Answer::nothing(delay);
        }
        Answer answer = helperAnswer(method, Answer::nothing(delay));
        // A helper that cannot be reached or stays silent cannot stop the tunnel, so it goes on
        // counting as running.
        if (m_helperReachable && !m_helperSilent)
            m_running = false;
        return answer;
    }
    if (method == "init") {
        Answer answer = Answer::nothing(delay);
        if (m_mode != Mode::Helper)
            return answer;
        // A helper that answers "init" counts as ready: later calls skip the access request.
        if (m_helperReachable && !m_helperSilent)
            m_helperReady = true;
        return helperAnswer(method, answer);
    }
    if (const auto required = requiredSettings().find(method); required != requiredSettings().end()) {
        // Stored either way and replayed to the helper later. Without a required setting the
        // runner answers nothing at once; otherwise in helper mode the call waits for the
        // helper session, and its failures answer nothing too.
        const bool complete = std::all_of(required->second.begin(), required->second.end(),
                                          [this](const std::string& name) { return m_settings.count(name) != 0; });
        if (m_mode == Mode::Helper && complete)
            return helperAnswer(method, Answer::nothing(delay));
        return Answer::nothing(delay);
    }
    // In packet tunnel mode this call falls through to "not implemented", as does any name the
    // model does not know.
    if (method == "get_stun_ip" && m_mode == Mode::Helper)
        return Answer::nothing(delay);
    return Answer::notImplemented(delay);
}

// Lets the given answer through only when the helper is reachable and responsive. Being
// unreachable is tested first and wins over silence; it keeps the caller's delay, while silence
// puts a guard time in its place.
FakeRunner::Answer FakeRunner::helperAnswer(const std::string& method, Answer whenAnswered)
{
    if (!m_helperReachable) {
        // These two report failure as a code in an ordinary success value, so their callers must
        // read the text and not wait for an error.
        if (method == "access" || method == "on")
            return Answer::value("1000", whenAnswered.delay);
        return Answer::error("xpc_connection_error", "the helper cannot be reached", whenAnswered.delay);
    }
    if (m_helperSilent) {
        if (method == "access")
            return Answer::value("3000", kHelperGuard);
        // Calls that wait for the helper session end with its set-up's time-out.
        if (method == "on")
            return Answer::value("1000", kHelperSetUpGuard);
        if (requiredSettings().count(method) != 0)
            return Answer::nothing(kHelperSetUpGuard);
        if (method == "off")
            return Answer::nothing(kHelperGuard);
        // Of the calls passed to this method, "init" is the one left to get here.
        return Answer::error("timeout", "Helper did not respond in time", kHelperGuard);
    }
    return whenAnswered;
}

// Replaces what the call covers and does not merge: an argument that is missing or null removes
// its setting, and arguments that cannot be read remove them all. After a "set_rules" with null
// rules, the required setting is missing again.
void FakeRunner::store(const EncodableValue& arguments, const std::map<std::string, std::string>& names)
{
    const auto fields = textArguments(arguments);
    for (const auto& [argument, setting] : names) {
        if (fields) {
            const auto it = fields->find(argument);
            if (it != fields->end()) {
                m_settings[setting] = it->second;
                continue;
            }
        }
        m_settings.erase(setting);
    }
}

void FakeRunner::deliver(std::shared_ptr<engine::MethodResult> result, Answer answer)
{
    // The withheld flag has to be tested too, since a withheld answer has a zero delay and would
    // otherwise go out at once.
    if (!answer.withheld && answer.delay <= std::chrono::milliseconds(0)) {
        result->answer(answer.envelope);
        return;
    }
    auto pending = std::make_shared<Pending>();
    pending->result = std::move(result);
    if (!answer.withheld) {
        // A strong pointer here would make a ring of entry, timer and callback that keeps itself
        // alive.
        std::weak_ptr<Pending> weak = pending;
        pending->timer = clock().singleShot(answer.delay, [weak, envelope = std::move(answer.envelope)] {
            if (auto still = weak.lock()) {
                // Set before answering, since the answer may run code that makes a new call, which
                // then clears this entry from the list. The locked pointer keeps it alive until
                // the callback ends.
                still->done = true;
                still->result->answer(envelope);
            }
        });
    }
    // Withheld results are kept here as well; letting go of one would tell its caller that nobody
    // answered.
    m_pending.push_back(std::move(pending));
}

// Runs at the start of each call on either channel. Withheld entries are never done, so they stay
// until the destructor.
void FakeRunner::dropFinished()
{
    std::erase_if(m_pending, [](const std::shared_ptr<Pending>& pending) { return pending->done; });
}

} // namespace velmor::app
