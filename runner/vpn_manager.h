#pragma once
// The runner's control of the system VPN in packet-tunnel mode: finds, creates and enables
// the app's configuration (server address "Zorvane"), starts and stops its tunnel with the
// settings the app has sent as start options, sends setting messages and STUN requests to
// the running provider, and tracks whether the tunnel is connected. Also the way to the
// tunnel core library, in both modes.
//
// Call it on the main thread. Every completion runs on the main queue, and so does every
// change of its fields; each completion is called at most once (a load or save that never
// answers leaves it uncalled: the callers bound their waits).
#include "runner/bundle.h"
#include "runner/main_queue.h"
#include "runner/provider_messages.h"
#include "standins/packet-tunnel/vpn_preferences.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velmor::runner {

class VPNManager {
public:
    using OptionalText = std::optional<QString>;
    using Completion = std::function<void(std::optional<Error> error)>;
    using ReloadHandler =
        std::function<void(std::shared_ptr<standins::TunnelProviderManager> configuration, std::optional<Error> error)>;
    using StunCompletion = std::function<void(std::optional<Json> answer, std::optional<Error> error)>;

    // The tunnel settings kept for the next start, as the app last sent them.
    struct Settings {
        OptionalText tlsMode;
        OptionalText ip, port, hive, dnsProtocol, uploadSpeedLimit, downloadSpeedLimit, ipv6Enable;
        OptionalText app, token, uid, device, version;
        OptionalText state;
        OptionalText rules;
        OptionalText deviceApp, deviceName, deviceBrand, deviceModel, deviceOsVersion;
    };

    struct Dependencies {
        const Bundle* bundle = nullptr;
        std::shared_ptr<standins::VpnPreferences> preferences;
        MainQueue* mainQueue = nullptr;
        // Where the runner's log lines go; standard error when unset.
        std::function<void(const QString& line)> log;
    };

    static constexpr const char* kServerAddress = "Zorvane";

    // The running app's bundle, its configurations file, the application's main queue.
    VPNManager();
    explicit VPNManager(Dependencies dependencies);
    ~VPNManager();
    VPNManager(const VPNManager&) = delete;
    VPNManager& operator=(const VPNManager&) = delete;

    void reload(const QString& command, ReloadHandler handler);
    void statusChangeObserverInit();
    void access(Completion completion);
    void start(OptionalText tlsMode, Completion completion);
    void stop(Completion completion);
    void status(const std::function<void(bool connected)>& completion) const;

    void tunnelInit(OptionalText app, OptionalText deviceName, OptionalText deviceBrand, OptionalText deviceModel,
                    OptionalText deviceOsVersion);
    [[nodiscard]] QString getTunnelVersion() const;
    [[nodiscard]] QString tunnelProperty(const OptionalText& key) const;

    void setHive(OptionalText ip, OptionalText port, OptionalText hive, OptionalText dnsProtocol,
                 OptionalText uploadSpeedLimit, OptionalText downloadSpeedLimit, OptionalText ipv6Enable,
                 Completion completion);
    void setToken(OptionalText app, OptionalText uid, OptionalText token, OptionalText device, OptionalText version,
                  Completion completion);
    void setForce(OptionalText state, Completion completion);
    void setRule(OptionalText rules, Completion completion);
    void sendStunRequest(OptionalText server, OptionalText port, bool preferIPv6, StunCompletion completion);

    // Called on the main queue whenever the tunnel's connected state changes, after
    // status() reads the new one.
    void setStatusListener(std::function<void(bool connected)> listener) { m_statusListener = std::move(listener); }

    [[nodiscard]] Settings settings() const;
    [[nodiscard]] bool hasStatusObserver() const { return m_statusObserver != nullptr; }

private:
    void lookUp(const QString& command, const ReloadHandler& handler, standins::VpnPreferences::Managers managers,
                std::optional<Error> error);
    void createConfiguration(const QString& command, const ReloadHandler& handler);
    void onStatusChange(standins::TunnelConnection* connection);
    void startConfiguration(const std::shared_ptr<standins::TunnelProviderManager>& configuration,
                            const Completion& completion);
    struct SettingField {
        const char* key;
        OptionalText Settings::*property;
        OptionalText value;
    };
    // Stores each value in its property (an absent one clears it), then sends the message
    // while the tunnel is connected.
    void storeAndSend(const char* cmd, std::vector<SettingField> fields, Completion completion);
    [[nodiscard]] Error managerError(const QString& description) const;
    // Hands work from any thread to the main queue, where it runs unless this manager has
    // gone by then. Copied into worker-side callbacks, which must not touch the manager.
    struct MainHop {
        MainQueue* queue;
        std::shared_ptr<bool> alive;
        void operator()(std::function<void()> work) const;
    };
    [[nodiscard]] MainHop onMain() const { return MainHop{m_queue, m_alive}; }

    const Bundle* m_bundle;
    std::shared_ptr<standins::VpnPreferences> m_preferences;
    MainQueue* m_queue;
    std::function<void(const QString&)> m_log;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    std::atomic<bool> m_connected{false};
    mutable std::mutex m_lock;
    Settings m_settings;
    std::unique_ptr<QObject> m_statusObserver;
    std::function<void(bool connected)> m_statusListener;
};

} // namespace velmor::runner
