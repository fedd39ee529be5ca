// Plans read on a store build look up their store product ids under the app's identity.
#include "app/shell/desktop/app_context.h"
#include "app/store/records/plan.h"

namespace velmor::app {

Plan Plan::fromJson(const Json& map)
{
    std::optional<StoreIdentity> store;
    if (AppContext::isStoreBuild())
        store = StoreIdentity{AppContext::channel(), AppContext::bundleId()};
    return fromJson(map, store);
}

} // namespace velmor::app
