#pragma once
// The requests behind the bought plans: the account's accesses, one order's access with
// its pending upgrade, the plan switch, the price of an upgrade and the cancelling of an
// upgrade being paid.
#include "app/account/model/user.h"
#include "app/account/model/user_model.h"
#include "app/foundation/text/json.h"
#include "app/store/records/access.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace velmor::app {

inline constexpr const char* kLegacyAccessesPath = "/light/dispatch/v2?cmd=accesses";
inline constexpr const char* kAccessesPath = "/api/v3/user/access/get";
inline constexpr const char* kLegacyOrderAccessPath = "/api/app/access";
inline constexpr const char* kOrderAccessPath = "/api/v3/access/get";
inline constexpr const char* kLegacyPlanSwitchPath = "/api/app/user_plan/switch";
inline constexpr const char* kPlanSwitchPath = "/api/v3/user/plan/switch";
inline constexpr const char* kLegacyUpgradeCancelPath = "/api/app/upgrade/cancel";
inline constexpr const char* kUpgradeCancelPath = "/api/v3/pay/cancel";
inline constexpr const char* kLegacyUpgradeDiscountPath = "/api/app/upgrade/discount";
inline constexpr const char* kUpgradeDiscountPath = "/api/v3/pay/discount";

// One order's access and its pending upgrade; each none when the reply holds no object.
struct OrderAccess {
    std::optional<Access> order;
    std::optional<Access> upgrade;
};

// The accesses of the account with `token`: the reply's data map when it says "ok".
// Fails with ApiException for an error reply, and with the service's reason as message
// for any other status.
QCoro::Task<Json> fetchAccesses(RequestRoutine request, QString token,
                                std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// The access of order `oid`, with its pending upgrade when `includeUpgrade`. Fails as
// fetchAccesses.
QCoro::Task<OrderAccess> fetchOrderAccess(RequestRoutine request, QString oid, bool includeUpgrade, QString token);

// Asks the service to make order `oid` the account's current plan: the session of the
// reply, whatever its status. Fails with ApiException for an error reply.
QCoro::Task<User> switchPlanRequest(RequestRoutine request, QString token, QString oid);

// Asks the service to cancel the upgrade being paid from order `fromOid`: true when it
// says "ok". Fails as fetchAccesses.
QCoro::Task<bool> cancelUpgradeRequest(RequestRoutine request, QString fromOid, QString token);

// The price of moving order `fromOid` to plan `pid` with `devices` in all: the reply's data
// map ("discount", "price", "dynamic") when it says "ok". "pid" goes only when given and
// "link" only for a count above 0. Fails as fetchAccesses.
QCoro::Task<Json> fetchUpgradeDiscount(RequestRoutine request, QString fromOid, qint64 devices,
                                       std::optional<QString> pid, QString token);

} // namespace velmor::app
