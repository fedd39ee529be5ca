#pragma once
// The runner's side of the updater channel: "inAppUpdate" hands a downloaded installer to the
// privileged helper over a helper connection of the plugin's own. The helper is installed when
// its file is missing; its version is never checked and no helper session is set up. An
// interruption of the connection does nothing; its invalidation drops it, so that the next call
// opens a fresh one.
//
// The path is handed on as the app gives it: the helper, which runs as root, checks the file
// and the package itself and installs only a genuine, newer package of this client
// (standins/helper/helper_service.h); its refusal comes back as "INSTALL_FAILED" with the
// helper's reason as details, and the update popup then offers the web page.
//
// Calls, time-outs and every change of the plugin's state run on the main thread; the helper's
// replies are posted there.
#include "runner/bundle.h"
#include "runner/helper_connection.h"
#include "runner/helper_installation.h"
#include "runner/helper_settings.h"
#include "runner/main_queue.h"
#include "runner/vpn_plugin.h"
#include "velmor/engine/method_channel.h"
#include "velmor/engine/plugin_registry.h"

#include <functional>
#include <memory>
#include <optional>

namespace velmor::runner {

class InAppUpdate {
public:
    using Result = std::shared_ptr<engine::MethodResult>;

    struct Dependencies {
        const Bundle* bundle = nullptr;
        MainQueue* mainQueue = nullptr;
        // Where the helper is and how it is installed; none: the runner settings and pkexec.
        std::optional<HelperSettings> helper;
        PrivilegeService* privileges = nullptr;
    };

    // Opens the channel on the registrar's messenger with a new plugin that lives as long as
    // the process.
    static void registerWithRegistrar(engine::PluginRegistrar& registrar);
    // The same for a given plugin (tests bind their own).
    static void registerWithRegistrar(engine::PluginRegistrar& registrar, InAppUpdate& plugin);

    explicit InAppUpdate(Dependencies dependencies);
    ~InAppUpdate();
    InAppUpdate(const InAppUpdate&) = delete;
    InAppUpdate& operator=(const InAppUpdate&) = delete;

    void handleUpdaterCall(const engine::MethodCall& call, Result result);
    // Runs `connected` once the plugin has a connection: at once, or after the helper's
    // installation (off the main thread) when its file is missing; answers `result` instead
    // when there can be none.
    void ensureUpdaterConnection(const Result& result, std::function<void()> connected);
    // The call after its arguments were checked, and its step once the connection is there.
    void runInstaller(const QString& path, Result result);
    void sendInstaller(const QString& path, const Result& result);
    // The invalidation step of `connection`: nothing unless it is the plugin's connection.
    void dropUpdaterConnection(const HelperConnection* connection);

    // "installerPath" of arguments that are a map of text to text; none otherwise (a null
    // value, a value or key of another kind, no map, no such key).
    [[nodiscard]] static std::optional<QString> installerPath(const engine::EncodableValue& arguments);

private:
    MainQueue* m_queue;
    HelperSettings m_helperSettings;
    PrivilegeService* m_privileges;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);

public:
    std::unique_ptr<engine::MethodChannel> methodChannel;
    const ZorvikXPC xpcService;
    std::shared_ptr<HelperConnection> xpcConnection;
};

} // namespace velmor::runner
