/*
 * Connects one connection controller to the function slots through which configuration, start-up
 * and shell code call it, and gives it the HTTP getter for its internet check. The slots hold the
 * controller weakly, so they do not keep it alive. Once it is gone, the configuration and start-up
 * slots do nothing when called.
 */
#include "app/main/connection_hooks.h"

#include "app/connection/model/network_repair.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/transport/api_client.h"
#include "app/shell/router/shell_seams.h"
#include "app/startup/startup_seams.h"

#include <utility>

namespace velmor::app {

namespace {

// The parameters are taken by value so that the coroutine's frame owns them: the client stays
// alive until the answer arrives, even if the getter that started the request is destroyed
// meanwhile.
QCoro::Task<Json> getTestHost(std::shared_ptr<ApiClient> client, QString url, std::optional<QString> proxy)
{
    GetOptions options;
    options.commonFields = false;
    options.sign = false;
    options.absolute = true;
    options.retries = 0;
    // The rule ignores the URL it is asked about, so one proxy serves the whole request. Without a
    // proxy the option keeps its default.
    if (proxy)
        options.proxyRule = [rule = *proxy](const QUrl&) { return rule; };
    auto getting = client->get(std::move(url), std::move(options));
    Json envelope = co_await std::move(getting);
    co_return envelope;
}

} // namespace

ConnectionController::TestHostGetter testHostGetterFor(std::shared_ptr<ApiClient> client)
{
    return [client = std::move(client)](QString url, std::optional<QString> proxy) {
        return getTestHost(client, std::move(url), std::move(proxy));
    };
}

void installConnectionHooks(const std::shared_ptr<ConnectionController>& controller)
{
    if (!controller)
        return;
    // The client is looked up once, here. The getter then holds it strongly, so a client
    // registered later does not replace it. With none registered, the controller's getter stays as
    // it was.
    if (const std::shared_ptr<ApiClient> client = serviceLocator().get<ApiClient>())
        controller->setTestHostGetter(testHostGetterFor(client));

    const std::weak_ptr<ConnectionController> weak = controller;
    ConfigSeams& config = configSeams();
    config.loadSplitCapabilities = [weak] {
        if (const auto connection = weak.lock())
            connection->loadSplitCapabilities(RemoteConfig::routingModes());
    };
    config.loadInternetTestConfig = [weak] {
        if (const auto connection = weak.lock())
            connection->loadInternetTestConfig();
    };
    startupSeams().applyRoutingState = [weak] {
        if (const auto connection = weak.lock())
            spawn(connection->applyRoutingState());
    };
    ShellSeams& shell = shellSeams();
    shell.showRepairNetworkDialog = repairConfirmDialog;
    // Unlike the slots above, this one has to return a result, so it calls repairNetwork even when
    // the controller is gone and then passes a null pointer.
    shell.repairNetwork = [weak](NavigationContext context) { return repairNetwork(weak.lock(), std::move(context)); };
}

} // namespace velmor::app
