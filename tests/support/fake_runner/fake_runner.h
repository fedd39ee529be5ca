// A scriptable runner on the VPN channel and the update channel, on the host side of a real
// engine: calls arrive
// through the engine's messenger and codec exactly as the real runner would get them.
//
// Out of the box it answers every method the way the runner does in its mode (packet tunnel
// or helper). Tests then script what matters: one-off or standing answers per method, answer
// delays on the virtual clock, an unreachable or silent helper (with the runner's own
// time-out answers), status reads that lag behind "on"/"off", and the runner's calls
// towards the app.
//
//     FakeRunner runner(engine.hostMessenger(), FakeRunner::Mode::PacketTunnel);
//     runner.setStatusLagReads(3);              // "on" shows up at the 4th status read
//     runner.queueAnswer("on", FakeRunner::Answer::value("2000"));
#pragma once

#include "velmor/engine/binary_messenger.h"
#include "velmor/engine/encodable_value.h"
#include "velmor/engine/method_channel.h"
#include "velmor/engine/standard_codec.h"

#include "app/foundation/time/clock.h"

#include <QCoroTask>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmor::app {

class FakeRunner {
public:
    enum class Mode { PacketTunnel, Helper };

    // One scripted answer: an envelope, sent after `delay` on clock(); or no answer at all
    // (the call is left pending until the runner is destroyed).
    struct Answer {
        engine::MethodEnvelope envelope = engine::MethodEnvelope::success({});
        std::chrono::milliseconds delay{0};
        bool withheld = false;

        [[nodiscard]] static Answer value(engine::EncodableValue result, std::chrono::milliseconds delay = {});
        [[nodiscard]] static Answer nothing(std::chrono::milliseconds delay = {});
        [[nodiscard]] static Answer error(std::string code, std::string message = {},
                                          std::chrono::milliseconds delay = {});
        [[nodiscard]] static Answer notImplemented(std::chrono::milliseconds delay = {});
        [[nodiscard]] static Answer never();
    };

    struct Call {
        std::string method;
        engine::EncodableValue arguments;
        // clock().elapsed() when the call arrived.
        std::chrono::milliseconds at{0};
    };

    // The runner's own guard time-outs (their answers are the ones it gives on expiry).
    static constexpr std::chrono::seconds kHelperGuard{5};
    // The helper session's set-up limit, which "on" and the setting calls wait for.
    static constexpr std::chrono::seconds kHelperSetUpGuard{12};
    static constexpr std::chrono::seconds kStatusGuard{1};

    FakeRunner(engine::BinaryMessenger& hostMessenger, Mode mode);
    ~FakeRunner();
    FakeRunner(const FakeRunner&) = delete;
    FakeRunner& operator=(const FakeRunner&) = delete;

    [[nodiscard]] Mode mode() const { return m_mode; }

    // --- scripting
    // Answers the next call of `method` with `answer` (FIFO), before any standing answer.
    void queueAnswer(const std::string& method, Answer answer);
    // Answers every later call of `method` with `answer`, until cleared.
    void setAnswer(const std::string& method, Answer answer);
    void clearAnswer(const std::string& method);
    // Delays the modelled answers of `method` (scripted answers carry their own delay).
    void setDelay(const std::string& method, std::chrono::milliseconds delay);

    // Packet-tunnel mode: after "on" started (or "off" stopped) the tunnel, this many status
    // reads still report the old state.
    void setStatusLagReads(int reads) { m_statusLagReads = reads; }
    // Packet-tunnel mode: "on" answers "0" but the tunnel never comes up.
    void setStartFailsLater(bool fails) { m_startFailsLater = fails; }
    // Packet-tunnel mode: the system does not answer status reads; each one answers false
    // after the runner's 1-second guard.
    void setSystemStatusSilent(bool silent) { m_statusSilent = silent; }
    // Helper mode: no helper connection can be made ("1000", "xpc_connection_error").
    void setHelperReachable(bool reachable) { m_helperReachable = reachable; }
    // Helper mode: the helper takes calls but never answers; the runner's guards answer:
    // "access" "3000", "init" "timeout", "off" nothing after 5 seconds; "on" "1000" and the
    // setting calls nothing after the session set-up's 12 seconds.
    void setHelperSilent(bool silent) { m_helperSilent = silent; }
    // Helper mode: the helper refuses access ("2000" for "access" and "on").
    void setAccessGranted(bool granted) { m_accessGranted = granted; }

    void setTunnelRunning(bool running);
    // The tunnel core's two fixed property ids and the test values the runner answers for
    // them until a test sets others.
    static constexpr const char* kSecurityVersionPropertyId = "5f0c9a3e7b1d46c28e4a0b7d93f1c625";
    static constexpr const char* kSignPropertyId = "a83e1d07c4f25b96e0d7a4c1b8f3e952";
    static constexpr const char* kTestSecurityVersion = "test-security-version-7";
    static constexpr const char* kTestSign = "test-tunnel-sign-3f9a";
    void setProperty(const std::string& key, std::string value) { m_properties[key] = std::move(value); }
    void setTunnelVersion(std::string version) { m_tunnelVersion = std::move(version); }

    // --- what happened
    [[nodiscard]] bool tunnelRunning() const { return m_running; }
    [[nodiscard]] const std::vector<Call>& calls() const { return m_calls; }
    [[nodiscard]] std::vector<std::string> methods() const;
    [[nodiscard]] std::vector<Call> callsOf(const std::string& method) const;
    [[nodiscard]] int countOf(const std::string& method) const;
    void clearCalls() { m_calls.clear(); }
    // The tunnel settings as the runner stores them, under the runner's names ("hive",
    // "dnsProtocol", "deviceApp", "deviceName", "property", ...). A call whose arguments are
    // not all text (or null, which reads as absent) reads every field as absent, so the
    // settings it carries become absent.
    [[nodiscard]] const std::map<std::string, std::string>& settings() const { return m_settings; }
    [[nodiscard]] const std::vector<std::string>& printed() const { return m_printed; }
    // Calls that have not been answered yet (delayed or withheld).
    [[nodiscard]] int pendingAnswers() const;

    // --- the update channel ("inAppUpdate" {"installerPath"})
    // What the runner and its helper make of a well-formed hand-over; arguments that are not
    // a map of texts with "installerPath" get "INVALID_ARGUMENT" whatever is set.
    enum class InstallOutcome {
        Installed,            // no value
        HelperNotInstallable, // "XPC_CONNECTION_ERROR" with the installation's error
        NoHelperProxy,        // "xpc_connection_error" "Failed to get XPC proxy"
        InstallerFailed,      // "INSTALL_FAILED" "Installer failed", the helper's error as details
        TimedOut,             // "TIMEOUT" "Installer operation timed out" after 40 seconds
        NoAnswer,             // nothing, ever (a runner that broke its promise)
        // No value, as late as the runner can answer: once it has installed its helper (at
        // most kHelperInstallLimit, the user's approval included) and the helper has taken
        // nearly the whole of kInstallerGuard.
        InstalledLate,
    };
    static constexpr std::chrono::seconds kInstallerGuard{40};
    static constexpr std::chrono::seconds kHelperInstallLimit{120};
    void setInstallOutcome(InstallOutcome outcome) { m_installOutcome = outcome; }
    // The helper's error description that "INSTALL_FAILED" carries.
    void setInstallFailureDetails(std::string details) { m_installFailureDetails = std::move(details); }
    // The installation error's description that "XPC_CONNECTION_ERROR" carries.
    void setHelperInstallError(std::string description) { m_helperInstallError = std::move(description); }
    // The installer paths handed over, in order.
    [[nodiscard]] std::vector<std::string> installerPaths() const;

    // --- the runner's call towards the app
    [[nodiscard]] QCoro::Task<engine::MethodEnvelope> callApp(std::string method,
                                                              engine::EncodableValue arguments = {});
    void sendHelperUnavailable();
    // Packet-tunnel mode: the system's status of the tunnel changed ("vpn_status_changed").
    void sendStatusChanged(bool connected);

private:
    struct Pending;
    void handle(const engine::MethodCall& call, std::shared_ptr<engine::MethodResult> result);
    void handleUpdate(const engine::MethodCall& call, std::shared_ptr<engine::MethodResult> result);
    [[nodiscard]] Answer installAnswer(const engine::MethodCall& call) const;
    [[nodiscard]] Answer modelled(const engine::MethodCall& call);
    [[nodiscard]] Answer helperAnswer(const std::string& method, Answer whenAnswered);
    void store(const engine::EncodableValue& arguments, const std::map<std::string, std::string>& names);
    void deliver(std::shared_ptr<engine::MethodResult> result, Answer answer);
    void dropFinished();

    Mode m_mode;
    engine::MethodChannel m_channel;
    engine::MethodChannel m_updateChannel;
    InstallOutcome m_installOutcome = InstallOutcome::Installed;
    std::string m_installFailureDetails = "The installer could not be installed";
    std::string m_helperInstallError = "Helper installation error. Unable to get a valid loading authorization "
                                       "reference to load Helper daemon";
    std::vector<std::string> m_installerPaths;
    std::map<std::string, std::deque<Answer>> m_queued;
    std::map<std::string, Answer> m_standing;
    std::map<std::string, std::chrono::milliseconds> m_delays;
    std::vector<Call> m_calls;
    std::map<std::string, std::string> m_settings;
    std::map<std::string, std::string> m_properties{{kSecurityVersionPropertyId, kTestSecurityVersion},
                                                    {kSignPropertyId, kTestSign}};
    std::vector<std::string> m_printed;
    std::string m_tunnelVersion = "1.0.0";

    bool m_running = false;
    // Status reads left that still show the state from before the last start or stop.
    int m_lagLeft = 0;
    int m_statusLagReads = 0;
    bool m_startFailsLater = false;
    bool m_statusSilent = false;
    bool m_helperReachable = true;
    bool m_helperSilent = false;
    bool m_accessGranted = true;
    bool m_helperReady = false;

    std::vector<std::shared_ptr<Pending>> m_pending;
};

} // namespace velmor::app
