#pragma once
// The store-credit (gift code) endpoints of the stand-in service, over the accounts of the
// users fixture and the credits fixture (credits.json). One path for every host kind:
//   credit list         /api/v3/store_credit/get          {token}
//   poster text update  /api/v3/store_credit/poster/update {token, cardno, sender_name, message}
//   e-mailed poster     /api/v3/email/poster              {token, to, pass_type, sender_name,
//                                                          message, redeem_code?, qr_link?}
//
// The fixture holds the plan names by pid ("plan_names": {pid: a language map or a text})
// and the credits by the uid that holds them ("credits": {uid: [{number, pid, state,
// issuer, redeemer, sender_name?, message?, time?, redeem_time?, expiration_date?}]}); a
// credit without "issuer" was issued by the uid that holds it, one without "plan_name"
// takes the name of its pid. Every credit is kept as one `Credit`: its holder, its plan's
// pid and the record as the service sends it.
//
// Every call needs a session token (else "invalid token"). The list answers the credits the
// account holds or redeemed, in the order they were issued. A text update changes only a
// credit the account holds ("record not found" otherwise) and keeps both texts as sent. An
// e-mail refuses a malformed address ("invalid email") and otherwise is kept, unsent, in
// `sentPosters`. Credits issued by a points redemption (`issueCredit`) join the holder's
// list; `redeemCredit` marks a credit used by another account and names the plan it gives.
//
// The module also serves, in both path families,
//   code redemption     /api/v3/store_credit/redeem, /light/dispatch/v2?cmd=card {token, cardno}
// and in one path
//   user coupons        /api/v3/user/coupon/get                                   {token}
// A redemption marks the credit used by the account and books the credit's plan for it
// through the store endpoints (`setStore`), so it shows among the account's plans; it
// answers "ok" with the credit as "card" and the order as "oid". An unknown code is refused
// with "record not found" on the current path and "not found" on the legacy one, a credit
// that is no longer enabled with "card used". The coupons come from the fixture's
// "user_coupons" ({uid: {"unused_coupons": [...], "used_coupons": [...]}}, each coupon as the
// service sends it); an account without an entry has two empty lists.
#include "standins/service/endpoint_module.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmor::standins {

class AccountEndpoints;
class StoreEndpoints;

class CreditEndpoints final : public EndpointModule {
public:
    using Json = nlohmann::ordered_json;

    static constexpr const char* kListPath = "/api/v3/store_credit/get";
    static constexpr const char* kPosterTextPath = "/api/v3/store_credit/poster/update";
    static constexpr const char* kEmailPosterPath = "/api/v3/email/poster";
    static constexpr const char* kRedeemPath = "/api/v3/store_credit/redeem";
    static constexpr const char* kLegacyDispatchPath = "/light/dispatch/v2";
    static constexpr const char* kLegacyRedeemCmd = "card";
    static constexpr const char* kUserCouponsPath = "/api/v3/user/coupon/get";

    // A credit as kept: the uid that holds it, the pid of the plan it gives, and the record
    // as served ("number", "plan_name", "state", "issuer", "redeemer", then the optional keys).
    struct Credit {
        std::string holder;
        std::string pid;
        Json record;
    };

    // An e-mailed poster as the request carried it.
    struct SentPoster {
        std::string uid;
        Json fields;
    };

    CreditEndpoints(const Json& fixture, AccountEndpoints& accounts);

    [[nodiscard]] bool handles(const std::string& path, const std::string& cmd) const override;
    [[nodiscard]] EndpointReply answer(const EndpointRequest& request) override
    {
        return EndpointReply::json(answer(request.path, request.fields, request.cmd));
    }
    // The reply's data map for a request to `path` (and its "cmd") with `fields`.
    [[nodiscard]] Json answer(const std::string& path, const Json& fields, const std::string& cmd = {});

    // Where a redeemed credit's plan is booked; none: a redemption only marks the credit.
    void setStore(StoreEndpoints* store) { m_store = store; }

    // --- the credits, which the rewards and coupon endpoints change
    // Issues a new enabled credit of the plan `pid` (named `planName`) to the account,
    // dated now; its record as served.
    Json issueCredit(const std::string& uid, const std::string& pid, const Json& planName);
    // Marks the credit `number` used by `uid`, dated now. The credit as it now is, or the
    // reason of a refusal: "record not found" (no such number) or "card used" (not enabled).
    [[nodiscard]] std::variant<Credit, std::string> redeemCredit(const std::string& uid, const std::string& number);
    // The records an account's list answers.
    [[nodiscard]] Json creditsOf(const std::string& uid) const;
    // The credit with that number; none when no credit has it.
    [[nodiscard]] std::optional<Credit> credit(const std::string& number) const;
    // The plan name of a pid in the fixture; null when it names none.
    [[nodiscard]] Json planName(const std::string& pid) const;

    // --- the state folder: every credit (issued, redeemed, as its texts now are) and the
    // next code number; e-mailed posters are not kept.
    [[nodiscard]] std::string stateName() const override { return "credits"; }
    [[nodiscard]] Json savedState() const override;
    void restoreState(const Json& state) override;

    // --- for tests
    // Every poster e-mailed, oldest first.
    [[nodiscard]] std::vector<SentPoster> sentPosters() const;

private:
    [[nodiscard]] Json listReply(const std::string& uid) const;
    [[nodiscard]] Json posterTextReply(const std::string& uid, const Json& fields);
    [[nodiscard]] Json emailReply(const std::string& uid, const Json& fields);
    [[nodiscard]] Json redeemReply(const std::string& uid, const Json& fields, bool legacy);
    [[nodiscard]] Json userCouponsReply(const std::string& uid) const;
    // Under m_mutex.
    [[nodiscard]] Credit* find(const std::string& number);
    [[nodiscard]] Json listOf(const std::string& uid) const;

    AccountEndpoints& m_accounts;
    StoreEndpoints* m_store = nullptr;
    Json m_planNames;
    Json m_userCoupons;
    mutable std::mutex m_mutex;
    // In the order of issue.
    std::vector<Credit> m_credits;
    std::vector<SentPoster> m_sent;
    long long m_nextCard = 770001;
};

} // namespace velmor::standins
