/*
 * Fills the hook tables of the configuration and the host report with lambdas that read the app
 * context at call time, so a later change of language or identity shows at the next call.
 */
#include "app/foundation/desktop/app_context_wiring.h"

#include "app/foundation/config/config_seams.h"
#include "app/foundation/desktop/app_context.h"
#include "app/foundation/transport/api_host_seams.h"

namespace velmor::app {

void connectAppContextSeams()
{
    ConfigSeams& seams = configSeams();
    // Builds a new view on each call; nothing is read while the hook is being installed.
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
    // Inside the lambda the name means the free function, not the hook it is assigned to.
    seams.startLanguageOverride = [] { return startLanguageOverride(); };
    seams.runningHeadless = [] { return runningHeadless(); };
    // The host report names the device by its model identifier.
    hostSeams().deviceModel = [] { return AppContext::deviceModel(); };
}

} // namespace velmor::app
