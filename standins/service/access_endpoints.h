#pragma once
// The bought-plan endpoints of the stand-in service, over the accounts' "accesses" in the
// users fixture and the store's order book. Both path families:
//   accesses      /api/v3/user/access/get, /light/dispatch/v2?cmd=accesses
//   order access  /api/v3/access/get, /api/app/access
//   plan switch   /api/v3/user/plan/switch, /api/app/user_plan/switch
//   upgrade cancel /api/v3/pay/cancel, /api/app/upgrade/cancel
//
// An account's accesses are its fixture list (each an access map as the service sends
// it; "time" in seconds) followed by the booked orders of its uid, each as accessOfOrder
// (store_endpoints.h) gives it. Any of them, an upgrade's own order included, answers an
// order request by its id. A booked upgrade of the order that is still paying is answered
// as the order's "upgrade_access" when "include_upgrade_access" is "true". A fixture access
// may carry "pending_upgrade" (an upgrade being paid, as an access map): it is booked into
// the store's order book when the endpoints are made, with a pay page of its own.
//
// A switch to an enabled access of the account makes it the current plan: the order id,
// its access type, its end and its flow; a plan without traffic left ("flow" 0) gives the
// account the refusal "not flow", one whose end has passed "not time". The reply is the
// account's status with its devices. An unknown token answers "invalid token"; an order id
// the account has no enabled access for answers status "fail" with "not found oid".
//
// Cancelling the upgrade of "upgrading_from_oid" fails its booked upgrade that is paying
// and answers "ok"; an order without one answers "fail" with "not found upgrade".
#include "standins/service/endpoint_module.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace velmor::standins {

class AccountEndpoints;
class StoreEndpoints;

class AccessEndpoints final : public EndpointModule {
public:
    using Json = nlohmann::ordered_json;

    static constexpr const char* kAccessesPath = "/api/v3/user/access/get";
    static constexpr const char* kLegacyDispatchPath = "/light/dispatch/v2";
    static constexpr const char* kLegacyAccessesCmd = "accesses";
    static constexpr const char* kOrderAccessPath = "/api/v3/access/get";
    static constexpr const char* kLegacyOrderAccessPath = "/api/app/access";
    static constexpr const char* kSwitchPath = "/api/v3/user/plan/switch";
    static constexpr const char* kLegacySwitchPath = "/api/app/user_plan/switch";
    static constexpr const char* kCancelPath = "/api/v3/pay/cancel";
    static constexpr const char* kLegacyCancelPath = "/api/app/upgrade/cancel";

    // `users`: the users fixture, whose upgrades being paid are booked into `store`.
    AccessEndpoints(AccountEndpoints& accounts, StoreEndpoints& store, const Json& users = Json());

    [[nodiscard]] bool handles(const std::string& path, const std::string& cmd) const override;
    [[nodiscard]] EndpointReply answer(const EndpointRequest& request) override;
    // The reply body for a request to `path` with `fields`.
    [[nodiscard]] Json answer(const std::string& path, const std::string& cmd, const Json& fields);

private:
    // Every access of the account with that token, pending upgrades included; null for an
    // unknown token.
    [[nodiscard]] Json accessesOf(const std::string& token) const;
    [[nodiscard]] Json accessOf(const Json& order) const;
    [[nodiscard]] Json listReply(const Json& fields) const;
    [[nodiscard]] Json orderReply(const Json& fields) const;
    [[nodiscard]] Json switchReply(const Json& fields);
    [[nodiscard]] Json cancelReply(const Json& fields);
    // The booked upgrade of order `oid` that is still paying.
    [[nodiscard]] std::optional<Json> pendingUpgradeOrder(const std::string& oid) const;

    AccountEndpoints& m_accounts;
    StoreEndpoints& m_store;
};

} // namespace velmor::standins
