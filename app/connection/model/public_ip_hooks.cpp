// Joins the public-IP detection and the country selection to the rooms that read them: the
// node catalogue, the host registry, the app context and the account calls.
#include "app/account/model/account_seams.h"
#include "app/connection/model/connection_controller.h"
#include "app/connection/model/country_selection.h"
#include "app/connection/model/node_catalog.h"
#include "app/shell/desktop/desktop_seams.h"
#include "app/foundation/transport/api_host_seams.h"

#include <memory>

namespace velmor::app {

namespace {

// The weak pointer comes in by value, so it lives in the coroutine's own frame, which a capturing
// lambda coroutine would not give its captures. Once locked, the controller stays alive until the
// lookup ends; if it is already gone, the task ends at once.
QCoro::Task<void> lookUpThrough(std::weak_ptr<ConnectionController> weak, OptionalMs timeout)
{
    const std::shared_ptr<ConnectionController> connection = weak.lock();
    if (!connection)
        co_return;
    auto lookup = connection->lookUpPublicIp(timeout);
    co_await std::move(lookup);
}

} // namespace

// Each country hook asks countrySelection() when called, so a reader gets the selection as it is
// then.
void installPublicIpHooks(const std::shared_ptr<ConnectionController>& connection)
{
    NodeSeams& nodes = nodeSeams();
    nodes.effectiveCountry = [] { return countrySelection().effectiveCountry(); };
    nodes.detectedCountry = [] { return countrySelection().detectedCountry(); };
    nodes.countryChosenByHand = [] { return !countrySelection().autoCountry(); };

    DesktopSeams& desktop = desktopSeams();
    desktop.currentCountryCode = [] { return countrySelection().detectedCountry(); };
    desktop.manualCountryCode = [] { return countrySelection().effectiveCountry(); };

    ApiHostSeams& hosts = hostSeams();
    // Unlike the other hooks here, this one passes a value in.
    hosts.setDetectedCountry = [](const QString& code) { countrySelection().setDetectedCountry(code); };

    // A sign-up sends the detected country and the network's public IP.
    AccountSeams& account = accountSeams();
    account.detectedCountry = [] { return countrySelection().detectedCountry(); };

    // The hooks above need no controller, so they are set even for a null connection; the three
    // below are then left as they were.
    if (!connection)
        return;
    // The hooks hold only a weak pointer and so do not prolong the controller's life. After it is
    // gone they answer with an empty IP and "not tunneled".
    const std::weak_ptr<ConnectionController> weak = connection;
    account.effectivePublicIp = [weak] {
        const std::shared_ptr<ConnectionController> controller = weak.lock();
        return controller ? controller->effectivePublicIp() : QString();
    };
    nodes.lookUpPublicIp = [weak](OptionalMs timeout) { return lookUpThrough(weak, timeout); };
    hosts.tunneled = [weak] {
        const std::shared_ptr<ConnectionController> controller = weak.lock();
        return controller && controller->tunneled();
    };
}

} // namespace velmor::app
