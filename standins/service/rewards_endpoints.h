#pragma once
// The rewards endpoints of the stand-in service over the accounts' points ("score" of the
// account endpoints) and the rewards fixture (rewards.json). One path for every host kind:
//   agent status        /api/v3/user/agent/status
//   agent application   /api/v3/user/agent/apply
//   agent update        /api/v3/user/agent/update
//   withdrawal options  /api/v3/user/usdt/withdrawal-options
//   withdraw            /api/v3/user/usdt/withdraw
// and both path families of
//   points redemption   /api/v3/points/redeem, /light/dispatch/v2?cmd=exchange
//   points history      /api/v3/user/points_history, /api/app/user/points_history
//
// The fixture holds the agent records by uid ("agents": {uid: {email,
// usdt_wallet_address, status, activated_at}}), the points an application needs
// ("agent_apply_points") and the withdrawal options ("withdrawal_options", each as the
// service sends it: "points" and "amount" or "rmb" as texts or numbers).
//
// Points are the accounts' "score" in tenths, as the status reply carries them. Every call
// needs a session token (else "invalid token"). The status answers "ok" with
// the account's record, or "fail" with "not active agent" and no record. An application
// refuses an account that has a record ("already applied") or fewer points than the
// fixture asks ("not enough score"), else books a record "in_review" with the account's
// e-mail. An update refuses an account without an active record ("not active agent") and
// a wallet address that is no USDT wallet once trimmed, a TRON one ("T" and 33 base-58
// characters) or an Ethereum one ("0x" and 40 hexadecimal digits) ("invalid withdrawal
// info"), else keeps the trimmed address and the e-mail as sent. A withdrawal checks the
// option ("not found option"), an active record, a wallet address of that form, the
// option's points ("invalid option" unless they read as a whole number above 0) and the
// account's points in that order, then takes the option's points from the account.
//
// A redemption names a point plan of the store endpoints ("not found pid" otherwise) and a
// method, and costs the plan's "points" divided by 10, rounded down ("not enough score"
// when the account has fewer). "plan" books a paid order of the plan, which adds it to the
// account's accesses; "store_credit" issues a gift code and answers it as "card" and
// "cardno", and the code joins the account's credits when the credit endpoints are set
// (`setCredits`). The history answers the fixture's items of the account ("points_histories":
// {uid: [...]}, every item as the service sends it), an empty list for any other account,
// and after them what the account did since: each redemption ("redeem" or "redeem_sc", its
// plan's name and gift code in "desc"), withdrawal ("redeem_usdt", "pending", the option's
// amount and currency) and whatever other endpoints record (`recordHistory`).
// Safe to call from the service's worker threads.
#include "standins/service/endpoint_module.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace velmor::standins {

class AccountEndpoints;
class CreditEndpoints;
class StoreEndpoints;

class RewardsEndpoints final : public EndpointModule {
public:
    using Json = nlohmann::ordered_json;

    static constexpr const char* kAgentStatusPath = "/api/v3/user/agent/status";
    static constexpr const char* kAgentApplyPath = "/api/v3/user/agent/apply";
    static constexpr const char* kAgentUpdatePath = "/api/v3/user/agent/update";
    static constexpr const char* kWithdrawalOptionsPath = "/api/v3/user/usdt/withdrawal-options";
    static constexpr const char* kWithdrawPath = "/api/v3/user/usdt/withdraw";
    static constexpr const char* kRedeemPath = "/api/v3/points/redeem";
    static constexpr const char* kLegacyDispatchPath = "/light/dispatch/v2";
    static constexpr const char* kLegacyRedeemCmd = "exchange";
    static constexpr const char* kHistoryPath = "/api/v3/user/points_history";
    static constexpr const char* kLegacyHistoryPath = "/api/app/user/points_history";

    RewardsEndpoints(const Json& fixture, AccountEndpoints& accounts, StoreEndpoints& store);

    [[nodiscard]] bool handles(const std::string& path, const std::string& cmd) const override;
    [[nodiscard]] EndpointReply answer(const EndpointRequest& request) override
    {
        return EndpointReply::json(answer(request.path, request.cmd, request.fields));
    }

    // The reply's data map for a request to `path` with `fields`.
    [[nodiscard]] Json answer(const std::string& path, const std::string& cmd, const Json& fields);

    // The credits that a "store_credit" redemption issues its code into; none keeps the
    // code only in the reply.
    void setCredits(CreditEndpoints* credits) { m_credits = credits; }

    // Adds an item to the account's points history, numbered, dated now unless it has
    // "created".
    void recordHistory(const std::string& uid, Json item);

    // --- the state folder: the agent records, the points histories and the next numbers
    // (the points themselves are kept with the accounts).
    [[nodiscard]] std::string stateName() const override { return "rewards"; }
    [[nodiscard]] Json savedState() const override;
    void restoreState(const Json& state) override;

    // --- for tests
    // The record of a uid; null when it has none.
    [[nodiscard]] Json agent(const std::string& uid) const;
    // Replaces the record of a uid; null removes it.
    void setAgent(const std::string& uid, Json record);
    // The options served from now on.
    void setWithdrawalOptions(Json options);

private:
    [[nodiscard]] Json statusReply(const std::string& uid) const;
    [[nodiscard]] Json applyReply(const std::string& uid);
    [[nodiscard]] Json updateReply(const std::string& uid, const Json& fields);
    [[nodiscard]] Json withdrawReply(const std::string& uid, const Json& fields);
    [[nodiscard]] Json redeemReply(const std::string& uid, const Json& fields);
    [[nodiscard]] Json historyReply(const std::string& uid) const;
    [[nodiscard]] long long pointsOf(const std::string& uid) const;

    AccountEndpoints& m_accounts;
    StoreEndpoints& m_store;
    CreditEndpoints* m_credits = nullptr;
    Json m_fixture;
    mutable std::mutex m_mutex;
    std::map<std::string, Json> m_agents;
    Json m_options;
    // The points history per uid: the fixture's items, then what happened since.
    std::map<std::string, Json> m_history;
    long long m_nextHistory = 1001;
    long long m_nextAgent = 301;
    long long m_nextCard = 660001;
};

} // namespace velmor::standins
