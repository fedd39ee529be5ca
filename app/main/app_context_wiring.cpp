/*
 * Connects AppContext to its readers and runs two start steps as coroutines. The hooks are lambdas
 * that ask AppContext at each call, so they hold no copy of its values. setUpAppContext fixes the
 * identity and gives the connection controller a reader for it; startNativeTunnel sends the
 * device's details over the controller's channel.
 */
#include "app/main/app_context_wiring.h"

#include "app/connection/model/connection_controller.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/services/startup_progress.h"
#include "app/shell/desktop/app_context.h"
#include "app/foundation/transport/api_host_seams.h"

namespace velmor::app {

void connectAppContextSeams()
{
    ConfigSeams& seams = configSeams();
    seams.identity = [] {
        AppIdentityView view;
        view.appId = AppContext::appId();
        view.source = AppContext::source();
        view.channel = AppContext::channel();
        view.bundleId = AppContext::bundleId();
        view.version = AppContext::version();
        view.build = AppContext::build();
        view.deviceId = AppContext::deviceId();
        view.osVersion = AppContext::osVersion();
        return view;
    };
    seams.language = [] { return AppContext::language(); };
    seams.setLanguage = [](const QString& code) { AppContext::setLanguage(code); };
    seams.startLanguageOverride = [] { return startLanguageOverride(); };
    seams.runningHeadless = [] { return runningHeadless(); };
    // The host report names the device by its model identifier.
    hostSeams().deviceModel = [] { return AppContext::deviceModel(); };
}

QCoro::Task<void> setUpAppContext()
{
    const auto controller = serviceLocator().get<ConnectionController>();
    // Checked before the identity work starts, so a missing controller fails with nothing begun.
    if (!controller)
        throw std::runtime_error("the connection controller is not registered");
    auto identifying = setUpDeviceIdentity();
    co_await std::move(identifying);
    // The reader gives no identity while AppContext is not set up, so the controller can tell "not
    // yet" from empty values. It is installed before the identity is announced below.
    controller->setIdentityReader([]() -> std::optional<ConnectionController::AppIdentity> {
        if (!AppContext::isSetUp())
            return std::nullopt;
        return ConnectionController::AppIdentity{AppContext::appId(), AppContext::deviceId(), AppContext::version()};
    });
    announceAppIdentity(controller->isGlobalMode());
}

// The controller is taken by value, so the coroutine's own shared pointer keeps it alive while the
// "init" call is awaited.
QCoro::Task<void> startNativeTunnel(std::shared_ptr<ConnectionController> controller)
{
    setStartupProgress(26);
    if (!controller)
        throw std::runtime_error("the connection controller is not registered");
    // The texts are lower-cased and go into the JSON as UTF-8.
    Json arguments = Json::object();
    arguments["app"] = AppContext::appId().toLower().toStdString();
    arguments["device_name"] = AppContext::deviceName().toLower().toStdString();
    arguments["device_brand"] = AppContext::deviceBrand().toLower().toStdString();
    arguments["device_model"] = AppContext::deviceModel().toLower().toStdString();
    arguments["device_os_version"] = AppContext::osVersion().toLower().toStdString();
    // The answer carries nothing; a failed call was logged by the channel wrapper.
    (void)co_await controller->invokeVpnChannel("init", std::move(arguments));
    // Started only once the "init" call has come back, and not awaited, so this task ends without
    // its result.
    spawn(controller->loadTunnelProperties());
}

} // namespace velmor::app
