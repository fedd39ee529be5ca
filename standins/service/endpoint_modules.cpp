#include "standins/service/account_endpoints.h"
#include "standins/service/endpoint_module.h"
#include "standins/service/standin_service.h"

namespace velmor::standins {

std::vector<std::unique_ptr<EndpointModule>> makeEndpointModules(const StandinService& service)
{
    std::vector<std::unique_ptr<EndpointModule>> modules;
    modules.push_back(std::make_unique<AccountEndpoints>(service.fixture("users.json")));
    return modules;
}

} // namespace velmor::standins
