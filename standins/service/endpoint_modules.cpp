/*
 * Builds the service's endpoint modules from its JSON fixtures and links those that work on each
 * other's data. Ownership ends up in the returned vector, while the links between modules are
 * plain references and pointers. These stay valid because moving a unique_ptr, or growing the
 * vector, does not move the module it points to. The modules must therefore live as long as the
 * vector's other members use them.
 */
#include "standins/service/access_endpoints.h"
#include "standins/service/account_endpoints.h"
#include "standins/service/checkin_endpoints.h"
#include "standins/service/content_proxy_endpoints.h"
#include "standins/service/credit_endpoints.h"
#include "standins/service/device_endpoints.h"
#include "standins/service/download_endpoints.h"
#include "standins/service/endpoint_module.h"
#include "standins/service/guest_endpoints.h"
#include "standins/service/host_report_endpoints.h"
#include "standins/service/in_app_message_endpoints.h"
#include "standins/service/internet_test_endpoint.h"
#include "standins/service/ip_lookup_endpoints.h"
#include "standins/service/needle_page_endpoints.h"
#include "standins/service/node_endpoints.h"
#include "standins/service/outbox_endpoint.h"
#include "standins/service/rewards_endpoints.h"
#include "standins/service/standin_service.h"
#include "standins/service/store_endpoints.h"
#include "standins/service/web_content_endpoints.h"
#include "standins/service/web_logo_endpoints.h"

namespace velmor::standins {

// The order of the push_back calls matters: the service asks the modules in this order and the
// first that takes a request answers it.
std::vector<std::unique_ptr<EndpointModule>> makeEndpointModules(const StandinService& service)
{
    std::vector<std::unique_ptr<EndpointModule>> modules;
    auto accounts = std::make_unique<AccountEndpoints>(service.fixture("users.json"));
    // Taken before the move below, which leaves `accounts` null. Despite its name, `store` is the
    // account module; the StoreEndpoints object is `plans`.
    AccountEndpoints& store = *accounts;
    modules.push_back(std::move(accounts));
    // Without the outbox the module is left out altogether, so its paths are not taken by it.
    if (service.servesOutbox())
        modules.push_back(std::make_unique<OutboxEndpoint>(store));
    modules.push_back(std::make_unique<NeedlePageEndpoints>(service.settings().appKey().toStdString()));
    modules.push_back(std::make_unique<DeviceEndpoints>());
    modules.push_back(std::make_unique<HostReportEndpoints>(service, service.fixture("host_report.json")));
    modules.push_back(std::make_unique<NodeEndpoints>(service.fixture("nodes.json")));
    modules.push_back(std::make_unique<GuestEndpoints>(service.fixture("guest.json")));
    modules.push_back(std::make_unique<IpLookupEndpoints>(service.fixture("ip_lookup.json")));
    modules.push_back(std::make_unique<ContentProxyEndpoints>());
    modules.push_back(std::make_unique<WebContentEndpoints>(service.fixture("web_contents.json")));
    modules.push_back(std::make_unique<WebLogoEndpoints>());
    modules.push_back(std::make_unique<InAppMessageEndpoints>(service.fixture("in_app_messages.json")));
    modules.push_back(std::make_unique<DownloadEndpoints>());
    modules.push_back(std::make_unique<InternetTestEndpoint>());
    auto orders = std::make_unique<StoreEndpoints>(service.fixture("plans.json"), store);
    orders->setCoupons(service.fixture("coupons.json"));
    StoreEndpoints& plans = *orders;
    // Uses `orders` while it still owns the module, and places the access endpoints ahead of the
    // store's in the search order.
    modules.push_back(std::make_unique<AccessEndpoints>(store, *orders, service.fixture("users.json")));
    modules.push_back(std::move(orders));
    auto credits = std::make_unique<CreditEndpoints>(service.fixture("credits.json"), store);
    // Without this link a redeemed code would be marked used but no plan would be booked.
    credits->setStore(&plans);
    auto rewards = std::make_unique<RewardsEndpoints>(service.fixture("rewards.json"), store, plans);
    // A non-owning pointer; `credits` keeps ownership until it is moved into the vector below.
    rewards->setCredits(credits.get());
    auto checkIn = std::make_unique<CheckInEndpoints>(service.fixture("checkin.json"), store);
    // The raw pointer is captured now, while `rewards` still holds the module. Capturing it after
    // the move below would store null, and the callback would then fail at the first check-in it
    // records.
    checkIn->setHistory([history = rewards.get()](const std::string& uid, CheckInEndpoints::Json item) {
        history->recordHistory(uid, std::move(item));
    });
    // Moved in only after the linking above is done, since these three locals are null from here
    // on.
    modules.push_back(std::move(rewards));
    modules.push_back(std::move(credits));
    modules.push_back(std::move(checkIn));
    return modules;
}

} // namespace velmor::standins
