/*
 * Registers two record types with the route-extra codec, each under a name with a pair of
 * functions to and from its map. The names tag the stored objects, so changing one would stop
 * extras written earlier from being matched.
 */
#include "app/store/records/store_records_install.h"

#include "app/shell/router/route_extra_codec.h"
#include "app/store/records/access.h"
#include "app/store/records/store_credit.h"

namespace velmor::app {

void installStoreRecords()
{
    registerRouteObjectKind<Access>(
        QStringLiteral("Access"), [](const Access& access) { return access.toJson(); },
        [](const Json& map) { return Access::fromJson(map); }, [](const Access& access) { return access.toString(); });
    registerRouteObjectKind<StoreCredit>(
        QStringLiteral("StoreCredit"), [](const StoreCredit& credit) { return credit.toJson(); },
        [](const Json& map) { return StoreCredit::fromJson(map); });
}

} // namespace velmor::app
