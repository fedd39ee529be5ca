#pragma once
// The store endpoints of the stand-in service over the plans fixture (plans.json) and an
// order book. Both path families:
//   plans      /api/v3/plan/get, /light/dispatch/v2?cmd=price
//   link pay   /light/spy/pay/v2 (the legacy family's pay-link payment)
//   payment    /api/v3/pay (pay-link methods on current hosts, and "usdt")
//   receipts   /api/v3/pay/iap, /api/app/pay
//   coupons    /api/v3/coupons/validate, /api/v2/coupons/validate (the coupon check)
//   upgrade    /api/v3/pay/discount, /api/app/upgrade/discount (the price of an upgrade)
//
// The fixture lists the plans ("prices", price texts as the service sends them) and what
// a payment needs: the known "coupons" (code -> hundredths off), "refused_coupons" and
// "method_refusals" (code or method -> reason), the
// "qrcode_method" whose payments show a code, "usdt_rate" (hundredths of CNY per USDT),
// "usdt_address" and "expire_minutes". A plans request answers the plans of its method
// ("" all, "point" the point plans, anything else the others).
//
// A payment checks, in order, the "system busy" switch, the token (an account of the
// account endpoints, else "invalid token"), the pid ("not found pid"), the method's
// refusal, the coupons ("found duplicate coupon", a refused one's reason, "not found
// coupon"), then books an order {oid, uid, pid, method, amount, expire, payurl, mode,
// state "paying", link, app} and answers it with "status" "ok". The amount is what the
// client shows: the plan's price for all the devices ("link" extra ones beyond the plan's
// own, planTotalFor of upgrade_quote.h) less the coupons, never below 0; "link" of the
// order is the devices in all. A pay-link order's payurl is
// "<pay site>/pay/<oid>": a page on a plain-HTTP loopback listener of its own, whose
// buttons set the order paid ("enable"), failed ("disable") or expired ("timeout"). The
// qrcode method answers mode "qrcode"; "usdt" an amount in millionths of a USDT and the
// stand-in's address as payurl; "free" is enabled at once. An order that becomes "enable"
// gets its pay time (now) and its end (its plan's minutes later), and becomes its account's
// current plan as a switch to it would: the order id, the plan's access type, the order's
// end as the end time, its flow, and no "not time" refusal. A paid upgrade disables the
// order it replaces; the order of a redeemed gift code ("store_credit") is only added to the
// account's plans while the account has a current plan.
//
// The coupon check reads the coupons fixture (coupons.json, set by setCoupons): "codes"
// (code -> "discount" in hundredths and/or "extra_time" in minutes) and "refusals" (code ->
// reason, or {"reason", "minimum_order_amount"}). It checks the token and the pid as a
// payment does, then each code: a refused one answers its reason (a minimum with
// "invalid_coupons"), an unknown one "invalid coupon". Accepted codes answer "extra_time",
// "final_time" (the plan's minutes plus the extra), "discount_amounts" and "final_prices"
// under "rmb" (the total a payment charges before them, less the discounts, never below 0).
// A payment and a check take each other's codes: a code that checks also pays.
//
// An upgrade names the running order in "upgrading_from_oid" (an access of the account in
// the users fixture, or a booked order of its uid). Its price query answers the trade-in
// and the price of upgrade_quote.h for "pid" (the order's own plan when absent) and "link"
// devices in all (the plan's own when absent); an upgrade payment books an order for that
// difference, tied to the running order by "upgrading_from_oid", which the access
// endpoints report as the running order's "upgrade_access" while it is paying. An order
// that is not the account's answers "not found oid".
//
// Receipts are the stand-in app store's (base64 JSON {product, transaction, date, user}).
// One from a signed-in account whose product a plan sells (by "mappedPid", else by the
// product ids of the plans' "desc") is credited once: an order {oid, uid, pid, method,
// transaction, state "enable"} is booked and the plan given, and the reply is "ok". The
// same transaction again answers the error "receipt_verification_error_non_retryable"; a
// text that is no such receipt answers "fail" with "invalid receipt", an unknown product
// "fail" with "not found pid", an unknown token the error "invalid token". Scripted
// replies (a data map, or {"error": {...}}) come first: the queued ones, one per receipt,
// then the one set for every receipt. With the busy switch on, receipts get an error map
// with the message "system busy".
// Safe to call from the service's worker threads and the pay site's.
#include "standins/service/endpoint_module.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmor::standins {

class AccountEndpoints;

// A booked order as the access endpoints answer it: its plan's name, type, duration
// ("time", seconds) and data, the devices bought, its state, the paid amount and, once
// paid, its pay time and end; a paying order also its pay link. A fixture's own record of
// the order (its "access") fills in what no served plan says.
[[nodiscard]] nlohmann::ordered_json accessOfOrder(const nlohmann::ordered_json& order,
                                                   const std::optional<nlohmann::ordered_json>& plan);

class StoreEndpoints final : public EndpointModule {
public:
    using Json = nlohmann::ordered_json;

    static constexpr const char* kPlansPath = "/api/v3/plan/get";
    static constexpr const char* kLegacyDispatchPath = "/light/dispatch/v2";
    static constexpr const char* kLegacyPlansCmd = "price";
    static constexpr const char* kLegacyLinkPayPath = "/light/spy/pay/v2";
    static constexpr const char* kPayPath = "/api/v3/pay";
    static constexpr const char* kReceiptPath = "/api/v3/pay/iap";
    static constexpr const char* kLegacyReceiptPath = "/api/app/pay";
    static constexpr const char* kCouponValidatePath = "/api/v3/coupons/validate";
    static constexpr const char* kLegacyCouponValidatePath = "/api/v2/coupons/validate";
    static constexpr const char* kDiscountPath = "/api/v3/pay/discount";
    static constexpr const char* kLegacyDiscountPath = "/api/app/upgrade/discount";

    // Starts the pay site on an ephemeral loopback port.
    StoreEndpoints(const Json& fixture, AccountEndpoints& accounts);
    ~StoreEndpoints() override;
    StoreEndpoints(const StoreEndpoints&) = delete;
    StoreEndpoints& operator=(const StoreEndpoints&) = delete;

    [[nodiscard]] bool handles(const std::string& path, const std::string& cmd) const override;
    [[nodiscard]] EndpointReply answer(const EndpointRequest& request) override;

    // The reply body for a request to `path` with `fields`.
    [[nodiscard]] Json answer(const std::string& path, const std::string& cmd, const Json& fields);

    // --- knobs and the order book
    // "http://127.0.0.1:<port>", where the pay pages are served.
    [[nodiscard]] std::string paySiteUrl() const;
    // Every payment is refused with "system busy" while on.
    void setBusy(bool busy);
    // The plans served from now on, in place of the fixture's.
    void setPlans(Json prices);
    // The reply of every receipt from now on; none: the receipt is verified.
    void setReceiptOutcome(std::optional<Json> reply);
    // Replies for the next receipts, one each, before anything else answers them.
    void queueReceiptReplies(std::vector<Json> replies);
    // The transactions credited so far, in order.
    [[nodiscard]] std::vector<std::string> creditedTransactions() const;
    // Moves a paying order to "enable", "disable" or "timeout"; false for an unknown order
    // or one that is no longer paying.
    bool setOrderState(const std::string& oid, const std::string& state);
    // Pays every order this long after it was booked; none: orders wait for their page.
    void setAutoPay(std::optional<std::chrono::milliseconds> after);
    [[nodiscard]] Json order(const std::string& oid) const;
    [[nodiscard]] std::vector<Json> orders() const;
    [[nodiscard]] int plansRequests() const;
    // The coupons fixture the coupon check reads.
    void setCoupons(Json coupons);
    // The plan of `pid` as served; none when no plan has it.
    [[nodiscard]] std::optional<Json> plan(const std::string& pid) const;
    // Books the upgrade of the account's order `fromOid` that a users fixture lists as
    // being paid (`record`, an access map), so that it is answered, paid on its pay page
    // and cancelled as a booked upgrade is.
    void bookUpgrade(const std::string& uid, const std::string& fromOid, const Json& record);

    // --- the point plans, which the rewards endpoints redeem
    // The point plan ("method" "point") of `pid`, as served; none when no point plan has it.
    [[nodiscard]] std::optional<Json> pointPlan(const std::string& pid) const;
    // Books an order of the point plan for the account, paid at once ("enable"), which
    // gives the account the plan; the order id, or none for a pid that names no point plan.
    std::optional<std::string> bookPointPlan(const std::string& uid, const std::string& pid);
    // Books an order of any plan for the account, paid at once with the method
    // "store_credit" (a redeemed gift code), which gives the account the plan; the order id,
    // or none for a pid that names no plan.
    std::optional<std::string> bookGiftPlan(const std::string& uid, const std::string& pid);

    // --- the state folder: the order book (every order, paying or settled), the next
    // order number and the credited receipt transactions. A restored order that is still
    // paying keeps its pay link; auto-pay (a timer of this run) does not come back for it.
    [[nodiscard]] std::string stateName() const override { return "store"; }
    [[nodiscard]] Json savedState() const override;
    void restoreState(const Json& state) override;

private:
    struct PaySite;

    [[nodiscard]] Json plansReply(const Json& fields);
    [[nodiscard]] Json paymentReply(const Json& fields);
    [[nodiscard]] Json receiptReply(const Json& fields);
    // Under m_mutex: the plan that sells a store product.
    [[nodiscard]] std::optional<Json> planForProduct(const std::string& productId, const std::string& mappedPid) const;
    [[nodiscard]] Json couponReply(const Json& fields);
    [[nodiscard]] Json discountReply(const Json& fields);
    // Under m_mutex: the access `oid` of the account with `token`, from the users fixture
    // or the order book; none when the account has no such order.
    [[nodiscard]] std::optional<Json> runningOrder(const std::string& token, const std::string& uid,
                                                   const std::string& oid) const;
    [[nodiscard]] std::optional<Json> findPlan(const std::string& pid) const;
    [[nodiscard]] std::optional<std::string> couponRefusal(const std::vector<std::string>& coupons,
                                                           long long* discount) const;
    // Under m_mutex.
    bool moveOrder(const std::string& oid, const std::string& state);
    // Under m_mutex: a paid order's pay time and end, and the account's plan from now on.
    void settleOrder(Json& order);
    // Under m_mutex: an order of the plan paid at once; its id.
    std::string bookPaidOrder(const std::string& uid, const std::string& pid, const char* method);
    void runAutoPay();

    AccountEndpoints& m_accounts;
    Json m_fixture;
    Json m_prices;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Json> m_orders;
    std::map<std::string, std::chrono::steady_clock::time_point> m_dueAt;
    long long m_nextOrder = 880001;
    bool m_busy = false;
    std::optional<Json> m_receiptOutcome;
    std::vector<Json> m_queuedReceiptReplies;
    std::vector<std::string> m_creditedTransactions;
    std::optional<std::chrono::milliseconds> m_autoPay;
    int m_plansRequests = 0;
    Json m_coupons = Json::object();
    bool m_stopping = false;
    std::unique_ptr<PaySite> m_site;
    std::thread m_autoPayer;
};

} // namespace velmor::standins
