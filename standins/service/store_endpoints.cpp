/*
 * Sells plans against an order book in memory: it answers plan lists, coupon checks, upgrade
 * quotes, payments and store receipts, and runs a small pay site on loopback. A payment books an
 * order as "paying"; the pay page, setOrderState() or the auto-pay thread then moves it through
 * moveOrder(), which has settleOrder() give the account its plan. One mutex guards orders, prices,
 * coupons and due times. Helpers such as findPlan(), moveOrder() and settleOrder() take no lock
 * themselves and need the caller to hold it.
 */
#include "standins/service/store_endpoints.h"

#include "standins/service/account_endpoints.h"
#include "standins/service/http_listening.h"
#include "standins/service/loopback_site.h"
#include "standins/service/upgrade_quote.h"
#include "standins/store/standin_store.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <sstream>
#include <stdexcept>

namespace velmor::standins {
namespace {

using Json = StoreEndpoints::Json;

// Strings come out without quotes, null as empty text and other values as their JSON text, so an
// id sent as 12 and one sent as "12" compare equal.
std::string textOf(const Json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return {};
    return value.dump();
}

// A missing key, a null and a body that is no object all read as empty text, so callers need to
// test for nothing else.
std::string field(const Json& fields, const char* key)
{
    return fields.is_object() ? textOf(fields.value(key, Json())) : std::string();
}

Json refusal(const std::string& reason)
{
    return Json{{"status", "fail"}, {"reason", reason}};
}

// A plan's price map: sent as the JSON text of an object, or (by some plans) as the object.
Json priceOf(const Json& plan)
{
    const Json price = plan.value("price", Json());
    if (price.is_object())
        return price;
    if (price.is_string()) {
        // Parsed without exceptions: bad text gives a discarded value, which is no object and so
        // ends in the empty map below.
        const Json parsed = Json::parse(price.get<std::string>(), nullptr, false);
        if (parsed.is_object())
            return parsed;
    }
    return Json::object();
}

// The coupons of a request: a list, or the legacy family's text joined by ",".
std::vector<std::string> couponsOf(const Json& fields)
{
    std::vector<std::string> coupons;
    const Json value = fields.is_object() ? fields.value("coupons", Json()) : Json();
    if (value.is_array()) {
        for (const Json& item : value)
            coupons.push_back(textOf(item));
    } else if (value.is_string()) {
        std::stringstream text(value.get<std::string>());
        std::string item;
        // Empty pieces are dropped, so "A,,B" gives A and B, and an empty text gives no coupon.
        while (std::getline(text, item, ','))
            if (!item.empty())
                coupons.push_back(item);
    }
    return coupons;
}

// Writes the time in UTC, with no zone in the text: 0 gives "1970-01-01 00:00:00".
std::string serviceTime(std::time_t seconds)
{
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

// Hundredths of a yuan as the pay page shows them: "CNY 21.53".
std::string yuanText(long long hundredths)
{
    char text[40];
    // The sign is written apart from the digits, because -50 / 100 is 0 and would lose it: -50
    // gives "CNY -0.50".
    std::snprintf(text, sizeof text, "CNY %s%lld.%02lld", hundredths < 0 ? "-" : "", std::llabs(hundredths) / 100,
                  std::llabs(hundredths) % 100);
    return text;
}

// The forms post to the pay site's state routes. All three buttons are shown whatever state the
// order is in, and moveOrder() turns down a move that comes too late.
std::string payPage(const Json& order)
{
    const std::string oid = siteEscapedHtml(textOf(order["oid"]));
    std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Order " + oid
        + "</title></head><body><h1>Order " + oid + "</h1><p id=\"state\">" + siteEscapedHtml(textOf(order["state"]))
        + "</p><p id=\"amount\">" + siteEscapedHtml(yuanText(fixtureNumber(order.value("amount", Json())))) + "</p>";
    static const char* const kButtons[][2] = {{"enable", "Pay"}, {"disable", "Fail"}, {"timeout", "Expire"}};
    for (const auto& [state, label] : kButtons) {
        page += std::string("<form method=\"post\" action=\"/pay/") + oid + "/" + state + "\"><button id=\"" + state
            + "\" type=\"submit\">" + label + "</button></form>";
    }
    return page + "</body></html>";
}

} // namespace

// Builds an access in layers: the record the order was booked with, then the plan's terms if there
// is a plan, then the order's own values, so a later layer wins. Without a plan the record's name,
// type, time and flow stay. The order itself is not changed.
Json accessOfOrder(const Json& order, const std::optional<Json>& plan)
{
    const Json record = order.value("access", Json::object());
    Json access = record.is_object() ? record : Json::object();
    access.erase("pending_upgrade");
    const std::string app = textOf(order.value("app", Json()));
    if (!app.empty())
        access["app"] = app;
    else if (!access.contains("app"))
        access["app"] = "brello";
    access["oid"] = order.value("oid", Json());
    access["pid"] = order.value("pid", Json());
    if (plan) {
        access["name"] = plan->value("name", Json());
        access["type"] = plan->value("type", Json()) == "vip" ? "vip" : "regular";
        // Plans count minutes and an access counts seconds: 1440 becomes 86400.
        access["time"] = fixtureNumber(plan->value("time", Json())) * 60;
        access["flow"] = fixtureNumber(plan->value("flow", Json()));
        access["link"] = fixtureNumber(plan->value("link", Json()));
    }
    // The order's device count wins because it includes devices bought on top of the plan's.
    // Without it the plan's or the record's count stays, and 1 is the last resort.
    if (order.contains("link"))
        access["link"] = order["link"];
    else if (!access.contains("link"))
        access["link"] = 1;
    access["state"] = order.value("state", Json());
    access["payno"] = "P" + textOf(order.value("oid", Json()));
    // An order that is not settled yet has no payment time or end of its own, so the record's
    // values are kept, or null if it has none.
    access["paytime"] = order.value("paytime", access.value("paytime", Json()));
    access["end"] = order.value("end", access.value("end", Json()));
    // This field carries JSON inside a string, hence the dump: an amount of 2153 becomes the text
    // {"rmb":2153}.
    access["payamount"] = Json{{"rmb", order.value("amount", Json(0))}}.dump();
    const std::string payurl = textOf(order.value("payurl", Json()));
    if (order.value("state", Json()) == "paying" && !payurl.empty())
        access["payurl"] = payurl;
    return access;
}

// The pay page's own plain HTTP server with the thread it listens on. The port stays at -1 until
// the constructor binds one.
struct StoreEndpoints::PaySite {
    httplib::Server http;
    std::thread thread;
    int port = -1;
};

// A fixture that is no object counts as empty and leaves no plans and no coupons. m_prices is read
// from m_fixture, so m_fixture must stay declared before it. The routes are set up before the
// server starts to listen.
StoreEndpoints::StoreEndpoints(const Json& fixture, AccountEndpoints& accounts)
    : m_accounts(accounts)
    , m_fixture(fixture.is_object() ? fixture : Json::object())
    , m_prices(m_fixture.value("prices", Json::array()))
    , m_site(std::make_unique<PaySite>())
{
    httplib::Server& http = m_site->http;
    // The pattern takes ids of letters, digits, "_" and "-" only, so an order with other
    // characters in its id has no page.
    http.Get(R"(/pay/([A-Za-z0-9_-]+))", [this](const httplib::Request& request, httplib::Response& response) {
        const Json found = order(request.matches[1]);
        if (found.is_null()) {
            response.status = 404;
            response.set_content("no such order", "text/plain");
            return;
        }
        response.set_content(payPage(found), "text/html; charset=utf-8");
    });
    http.Post(R"(/pay/([A-Za-z0-9_-]+)/(enable|disable|timeout))",
              [this](const httplib::Request& request, httplib::Response& response) {
                  const std::string oid = request.matches[1];
                  // A failed move is told apart by looking the order up again: 404 for an unknown
                  // id, 409 for an order that is no longer "paying".
                  if (!setOrderState(oid, request.matches[2]))
                      response.status = order(oid).is_null() ? 404 : 409;
                  const Json found = order(oid);
                  response.set_content(found.is_null() ? std::string("no such order") : payPage(found),
                                       "text/html; charset=utf-8");
              });
    // Bound before the thread starts, so that paySiteUrl() names the right port as soon as the
    // constructor is done. If no port can be bound, the thread is not started, but orders can
    // still be booked.
    m_site->port = http.bind_to_any_port("127.0.0.1");
    if (m_site->port > 0)
        m_site->thread = listenOnThread(http);
    m_autoPayer = std::thread([this] { runAutoPay(); });
}

StoreEndpoints::~StoreEndpoints()
{
    {
        // The flag is set under the mutex. Without it the auto-pay thread could test the flag,
        // miss the notification that follows and then wait for good, and the join would hang.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_autoPayer.joinable())
        m_autoPayer.join();
    // Makes the listening call return so that the thread can be joined. A page handler still
    // running may need m_mutex, so it must not be held here.
    m_site->http.stop();
    if (m_site->thread.joinable())
        m_site->thread.join();
}

// Must agree with the branches of answer(), which takes whatever it does not recognise for a
// payment: a path added here alone would be answered by paymentReply().
bool StoreEndpoints::handles(const std::string& path, const std::string& cmd) const
{
    return path == kPlansPath || (path == kLegacyDispatchPath && cmd == kLegacyPlansCmd) || path == kLegacyLinkPayPath
        || path == kPayPath || path == kReceiptPath || path == kLegacyReceiptPath || path == kCouponValidatePath
        || path == kLegacyCouponValidatePath || path == kDiscountPath || path == kLegacyDiscountPath;
}

EndpointReply StoreEndpoints::answer(const EndpointRequest& request)
{
    return EndpointReply::json(answer(request.path, request.cmd, request.fields));
}

Json StoreEndpoints::answer(const std::string& path, const std::string& cmd, const Json& fields)
{
    if (path == kPlansPath || (path == kLegacyDispatchPath && cmd == kLegacyPlansCmd))
        return plansReply(fields);
    if (path == kReceiptPath || path == kLegacyReceiptPath)
        return receiptReply(fields);
    if (path == kCouponValidatePath || path == kLegacyCouponValidatePath)
        return couponReply(fields);
    if (path == kDiscountPath || path == kLegacyDiscountPath)
        return discountReply(fields);
    return paymentReply(fields);
}

// Finds the order an upgrade starts from, first among the account's accesses, then in the order
// book, where it must belong to the same uid. An access is returned as the account holds it; a
// booked order is cut down to its id, plan, state and amount. An empty id, or one found in neither
// place, gives nullopt. The caller holds m_mutex.
std::optional<Json> StoreEndpoints::runningOrder(const std::string& token, const std::string& uid,
                                                 const std::string& oid) const
{
    if (oid.empty())
        return std::nullopt;
    const Json accesses = m_accounts.user(token).value("accesses", Json::array());
    if (accesses.is_array()) {
        for (const Json& access : accesses) {
            if (access.is_object() && textOf(access.value("oid", Json())) == oid)
                return access;
        }
    }
    for (const Json& booked : m_orders) {
        if (booked["oid"] == oid && textOf(booked["uid"]) == uid) {
            Json access{{"oid", oid}, {"pid", booked["pid"]}, {"state", booked["state"]}};
            access["payamount"] = Json{{"rmb", booked.value("amount", Json(0))}};
            return access;
        }
    }
    return std::nullopt;
}

Json StoreEndpoints::discountReply(const Json& fields)
{
    const std::string token = field(fields, "token");
    const std::optional<std::string> uid = m_accounts.uidOf(token);
    std::lock_guard lock(m_mutex);
    if (!uid)
        return refusal("invalid token");
    const std::optional<Json> running = runningOrder(token, *uid, field(fields, "upgrading_from_oid"));
    if (!running)
        return refusal("not found oid");
    // Without a "pid" the quote is for the plan of the running order. One that was sent is used
    // even when it is empty, and is then not found.
    const std::string pid = fields.contains("pid") ? field(fields, "pid") : textOf(running->value("pid", Json()));
    const std::optional<Json> plan = findPlan(pid);
    if (!plan)
        return refusal("not found pid");
    const long long devices = fixtureNumber(fields.value("link", Json()), 0);
    return upgradeDiscountReply(*plan, upgradeQuoteOf(*plan, *running, devices, std::time(nullptr)));
}

std::string StoreEndpoints::paySiteUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_site->port);
}

// While this is set, payments and receipts are refused with "system busy"; plan lists, coupon
// checks and upgrade quotes are still answered.
void StoreEndpoints::setBusy(bool busy)
{
    std::lock_guard lock(m_mutex);
    m_busy = busy;
}

// Booked orders keep their pid but not a copy of the plan. If the new list lacks it, an order paid
// later settles by the seconds in its own record.
void StoreEndpoints::setPlans(Json prices)
{
    std::lock_guard lock(m_mutex);
    m_prices = std::move(prices);
}

// Gives the same reply to every receipt until it is cleared with nullopt. The busy refusal and
// queued replies still come first.
void StoreEndpoints::setReceiptOutcome(std::optional<Json> reply)
{
    std::lock_guard lock(m_mutex);
    m_receiptOutcome = std::move(reply);
}

// Each reply is used once, in order, behind those still waiting from earlier calls.
void StoreEndpoints::queueReceiptReplies(std::vector<Json> replies)
{
    std::lock_guard lock(m_mutex);
    m_queuedReceiptReplies.insert(m_queuedReceiptReplies.end(), std::make_move_iterator(replies.begin()),
                                  std::make_move_iterator(replies.end()));
}

std::vector<std::string> StoreEndpoints::creditedTransactions() const
{
    std::lock_guard lock(m_mutex);
    return m_creditedTransactions;
}

// Counts for payments made from now on. Orders that already have a due time keep it, even when
// auto-pay is turned off.
void StoreEndpoints::setAutoPay(std::optional<std::chrono::milliseconds> after)
{
    {
        std::lock_guard lock(m_mutex);
        m_autoPay = after;
    }
    m_wake.notify_all();
}

int StoreEndpoints::plansRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_plansRequests;
}

// Returns a copy, which stays valid after the lock is released, or null for an unknown id. It
// takes m_mutex itself, so code that holds the mutex must search m_orders directly.
Json StoreEndpoints::order(const std::string& oid) const
{
    std::lock_guard lock(m_mutex);
    for (const Json& booked : m_orders) {
        if (booked["oid"] == oid)
            return booked;
    }
    return Json();
}

std::vector<Json> StoreEndpoints::orders() const
{
    std::lock_guard lock(m_mutex);
    return m_orders;
}

bool StoreEndpoints::setOrderState(const std::string& oid, const std::string& state)
{
    std::lock_guard lock(m_mutex);
    return moveOrder(oid, state);
}

// Moves an order out of "paying" once, so a second click or a late auto-pay cannot settle it
// again. False for a state other than the three, an unknown id or an order that has already moved.
// The caller holds m_mutex.
bool StoreEndpoints::moveOrder(const std::string& oid, const std::string& state)
{
    if (state != "enable" && state != "disable" && state != "timeout")
        return false;
    for (Json& booked : m_orders) {
        if (booked["oid"] != oid)
            continue;
        if (booked["state"] != "paying")
            return false;
        booked["state"] = state;
        // Any move takes the order off the schedule, so the auto-pay thread does not come back to
        // one that was paid or failed by hand.
        m_dueAt.erase(oid);
        if (state == "enable")
            settleOrder(booked);
        return true;
    }
    return false;
}

// Stamps the order with its payment time and end, ends the order it replaces, then writes the new
// plan into the account. The account store is called with m_mutex held, so the callback must not
// use this class's locking methods.
void StoreEndpoints::settleOrder(Json& order)
{
    // The order's own term starts when it is paid and runs for its plan's minutes (an order
    // of a plan the fixture does not sell, for its record's seconds).
    const std::optional<Json> plan = findPlan(textOf(order["pid"]));
    const Json record = order.value("access", Json::object());
    // A plan of 43200 minutes gives 2592000 seconds, an end 30 days after the payment.
    const long long seconds = plan ? fixtureNumber(plan->value("time", Json())) * 60
                                   : fixtureNumber(record.value("time", Json()));
    const std::time_t now = std::time(nullptr);
    order["paytime"] = serviceTime(now);
    order["end"] = serviceTime(now + static_cast<std::time_t>(seconds));
    std::string type = textOf(record.value("type", Json("regular")));
    long long flow = fixtureNumber(record.value("flow", Json()));
    if (plan) {
        type = plan->value("type", Json()) == "vip" ? "vip" : "regular";
        flow = fixtureNumber(plan->value("flow", Json()));
    }
    const std::string oid = textOf(order["oid"]);
    const std::string end = textOf(order["end"]);
    const std::string replaced = textOf(order.value("upgrading_from_oid", Json()));
    // A paid upgrade replaces its order: that one ends now, wherever the book keeps it.
    const auto endReplaced = [&](Json& access) {
        access["state"] = "disable";
        // Ending at the new order's payment time leaves neither a gap nor an overlap between the
        // two terms.
        access["end"] = order["paytime"];
    };
    if (!replaced.empty()) {
        for (Json& booked : m_orders) {
            // The uid must match as well, so naming another account's order id ends nothing in the
            // book.
            if (booked["oid"] == replaced && booked["uid"] == order["uid"])
                endReplaced(booked);
        }
    }
    // The plan of a redeemed code is added to the account's plans; a current plan keeps
    // running. Any other paid order becomes the current plan, as a switch to it would.
    const bool gift = order.value("method", Json()) == "store_credit";
    m_accounts.changeAccount(textOf(order["uid"]), [&](Json& account) {
        // The replaced order may also stand among the account's accesses, a separate copy that the
        // loop over the book does not reach.
        if (!replaced.empty() && account.contains("accesses") && account["accesses"].is_array()) {
            for (Json& access : account["accesses"]) {
                if (access.is_object() && textOf(access.value("oid", Json())) == replaced)
                    endReplaced(access);
            }
        }
        // If the account has no "user", this creates it as null, and the first assignment below
        // turns it into an object.
        Json& user = account["user"];
        // An account without a current order id takes even a redeemed plan as its current one. The
        // return skips the switch below, but a replaced access has already been ended.
        if (gift && user.is_object() && !textOf(user.value("oid", Json())).empty())
            return;
        user["oid"] = oid;
        user["access"] = Json{{"type", type}};
        user["endtime"] = end;
        // A plan without flow leaves the account's former "allflow" in place.
        if (flow > 0)
            user["allflow"] = std::to_string(flow);
        account.erase("status");
        account.erase("reason");
    });
}

// Sleeps until the earliest due time, pays that order and looks again. The mutex is held except
// while waiting, so m_dueAt cannot change between the search and the payment. A notification on
// m_wake makes the loop test the stop flag and choose afresh.
void StoreEndpoints::runAutoPay()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_dueAt.empty()) {
            m_wake.wait(lock);
            continue;
        }
        const auto next = std::min_element(m_dueAt.begin(), m_dueAt.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        if (std::chrono::steady_clock::now() < next->second) {
            // An order due earlier may be booked during the wait, for example after the delay was
            // shortened, so the loop searches again after waking and does not simply pay this one.
            m_wake.wait_until(lock, next->second);
            continue;
        }
        // Copied first, because the erase on the next line destroys the entry that holds the id.
        const std::string oid = next->first;
        // Erased here although moveOrder() does it too: that one leaves the entry alone when the
        // order is unknown or has already moved, and the loop would then find it due again without
        // end.
        m_dueAt.erase(next);
        moveOrder(oid, "enable");
    }
}

// Compares ids as text, so a plan whose pid is the number 7 is found by "7"; of several with one
// pid the first wins. An empty pid finds nothing, which makes a missing one the same as an unknown
// one. The plan is returned as a copy, and the caller holds m_mutex.
std::optional<Json> StoreEndpoints::findPlan(const std::string& pid) const
{
    if (pid.empty() || !m_prices.is_array())
        return std::nullopt;
    for (const Json& plan : m_prices) {
        if (plan.is_object() && textOf(plan.value("pid", Json())) == pid)
            return plan;
    }
    return std::nullopt;
}

Json StoreEndpoints::plansReply(const Json& fields)
{
    const std::string method = field(fields, "method");
    std::lock_guard lock(m_mutex);
    ++m_plansRequests;
    Json prices = Json::array();
    if (m_prices.is_array()) {
        for (const Json& plan : m_prices) {
            const bool point = plan.is_object() && plan.value("method", Json()) == "point";
            // No method lists everything, "point" lists the point plans alone, and any other
            // method lists all the rest.
            if (method.empty() || (method == "point") == point)
                prices.push_back(plan);
        }
    }
    return Json{{"status", "ok"}, {"prices", std::move(prices)}};
}

// Adds the coupons' discounts to *discount and returns the reason of the first one refused, or
// nullopt when all pass. After a refusal *discount holds just the part summed so far, so it must
// not be used.
std::optional<std::string> StoreEndpoints::couponRefusal(const std::vector<std::string>& coupons,
                                                         long long* discount) const
{
    std::set<std::string> seen;
    const Json known = m_fixture.value("coupons", Json::object());
    const Json refused = m_fixture.value("refused_coupons", Json::object());
    for (const std::string& coupon : coupons) {
        // The insertion fails at the second occurrence, so "A,A" is refused even where A alone
        // would pay.
        if (!seen.insert(coupon).second)
            return std::string("found duplicate coupon");
        if (refused.contains(coupon))
            return textOf(refused[coupon]);
        // The coupon check's codes pay as they check.
        const Json checked = m_coupons.value("codes", Json::object());
        const Json checkRefusals = m_coupons.value("refusals", Json::object());
        if (checkRefusals.contains(coupon)) {
            const Json& reason = checkRefusals[coupon];
            return textOf(reason.is_object() ? reason.value("reason", Json()) : reason);
        }
        // When both sources know a code, the fixture's amount counts; the codes given to
        // setCoupons() are used where the fixture has none.
        if (!known.contains(coupon) && checked.contains(coupon)) {
            *discount += fixtureNumber(checked[coupon].value("discount", Json()));
            continue;
        }
        if (!known.contains(coupon))
            return std::string("not found coupon");
        *discount += fixtureNumber(known[coupon]);
    }
    return std::nullopt;
}

// The first check that fails answers, in this order: busy, token, plan, method, coupons and the
// order an upgrade names. Nothing is booked and no order number is used up before all have passed.
Json StoreEndpoints::paymentReply(const Json& fields)
{
    const std::string method = field(fields, "method");
    const std::string pid = field(fields, "pid");
    const std::optional<std::string> uid = m_accounts.uidOf(field(fields, "token"));
    std::lock_guard lock(m_mutex);
    if (m_busy)
        return refusal("system busy");
    if (!uid)
        return refusal("invalid token");
    const std::optional<Json> plan = findPlan(pid);
    if (!plan)
        return refusal("not found pid");
    const Json methodRefusals = m_fixture.value("method_refusals", Json::object());
    if (methodRefusals.contains(method))
        return refusal(textOf(methodRefusals[method]));
    long long discount = 0;
    if (const std::optional<std::string> refused = couponRefusal(couponsOf(fields), &discount))
        return refusal(*refused);

    // The "link" sent counts devices on top of the plan's own, and a negative one counts as 0: a
    // plan for 2 devices with 3 sent is priced for 5.
    const long long extra = std::max(0LL, fixtureNumber(fields.value("link", Json()), 0));
    const long long devices = fixtureNumber(plan->value("link", Json())) + extra;
    // A discount above the total gives 0 and not a negative amount: 1000 less 1500 is 0.
    long long amount = std::max(0LL, planTotalFor(*plan, devices) - discount);
    const std::string fromOid = field(fields, "upgrading_from_oid");
    if (!fromOid.empty()) {
        // An upgrade pays the difference: the plan for all its devices less the trade-in.
        const std::optional<Json> running = runningOrder(field(fields, "token"), *uid, fromOid);
        if (!running)
            return refusal("not found oid");
        amount = upgradeQuoteOf(*plan, *running, devices, std::time(nullptr)).due();
    }
    const std::string oid = "SO" + std::to_string(m_nextOrder++);
    Json order = Json::object();
    order["oid"] = oid;
    order["uid"] = *uid;
    order["pid"] = pid;
    order["method"] = method;
    order["amount"] = amount;
    order["expire"] = fixtureNumber(m_fixture.value("expire_minutes", Json()), 15);
    order["payurl"] = "";
    order["mode"] = "link";
    order["state"] = "paying";
    // Stored as the total of the plan's devices and the extra ones, which accessOfOrder() then
    // shows in place of the plan's count.
    order["link"] = devices;
    order["app"] = field(fields, "app");
    if (!fromOid.empty())
        order["upgrading_from_oid"] = fromOid;
    if (method == "usdt") {
        // Kept at 1 or more because the next line divides by it.
        const long long rate = std::max(1LL, fixtureNumber(m_fixture.value("usdt_rate", Json()), 720));
        // Multiplied before the division to keep the digits that whole numbers would lose: 1000 at
        // a rate of 720 gives 1388888, while dividing first would give 1000000.
        order["amount"] = amount * 1000000 / rate;
        order["payurl"] = textOf(m_fixture.value("usdt_address", Json()));
        order["mode"] = "address";
    } else if (method != "free") {
        order["payurl"] = paySiteUrl() + "/pay/" + oid;
        if (method == textOf(m_fixture.value("qrcode_method", Json())))
            order["mode"] = "qrcode";
    }
    m_orders.push_back(order);
    if (method == "free") {
        moveOrder(oid, "enable");
        // moveOrder() settled the copy in the book, so the local one is fetched again. Otherwise
        // the reply would still say "paying" and lack the payment time and end.
        order = m_orders.back();
    } else if (m_autoPay) {
        // Set under the same lock that booked the order, so the thread cannot meet a due time
        // without its order. The thread may be waiting without a limit or for a later order, hence
        // the wake-up.
        m_dueAt[oid] = std::chrono::steady_clock::now() + *m_autoPay;
        m_wake.notify_all();
    }
    Json reply{{"status", "ok"}};
    // The whole order goes out beside "status", so a field added to the order above also reaches
    // the client.
    for (const auto& [key, value] : order.items())
        reply[key] = value;
    return reply;
}

std::optional<Json> StoreEndpoints::pointPlan(const std::string& pid) const
{
    std::lock_guard lock(m_mutex);
    std::optional<Json> plan = findPlan(pid);
    if (!plan || plan->value("method", Json()) != "point")
        return std::nullopt;
    return plan;
}

// Tests the plan under the same lock that books it, since setPlans() may have replaced the prices
// after an earlier pointPlan(). It takes no points from the account itself.
std::optional<std::string> StoreEndpoints::bookPointPlan(const std::string& uid, const std::string& pid)
{
    std::lock_guard lock(m_mutex);
    const std::optional<Json> plan = findPlan(pid);
    if (!plan || plan->value("method", Json()) != "point")
        return std::nullopt;
    return bookPaidOrder(uid, pid, "point");
}

// Any plan in the list can be given, point plans included. settleOrder() recognises "store_credit"
// and then leaves a current plan running.
std::optional<std::string> StoreEndpoints::bookGiftPlan(const std::string& uid, const std::string& pid)
{
    std::lock_guard lock(m_mutex);
    if (!findPlan(pid))
        return std::nullopt;
    return bookPaidOrder(uid, pid, "store_credit");
}

// Books the order as "paying" and moves it at once, so that it is settled in the same way as a
// paid one. The caller holds m_mutex for both steps, so no other thread sees the order unpaid.
std::string StoreEndpoints::bookPaidOrder(const std::string& uid, const std::string& pid, const char* method)
{
    const std::string oid = "SO" + std::to_string(m_nextOrder++);
    Json order = Json::object();
    order["oid"] = oid;
    order["uid"] = uid;
    order["pid"] = pid;
    order["method"] = method;
    order["amount"] = 0;
    order["expire"] = 0;
    order["payurl"] = "";
    order["mode"] = method;
    order["state"] = "paying";
    if (const std::optional<Json> plan = findPlan(pid))
        order["link"] = fixtureNumber(plan->value("link", Json()));
    m_orders.push_back(order);
    moveOrder(oid, "enable");
    return oid;
}

// A mapped pid that names a plan wins. Otherwise the plans are searched in list order, and the
// first whose "desc" lists the product is taken.
std::optional<Json> StoreEndpoints::planForProduct(const std::string& productId, const std::string& mappedPid) const
{
    if (std::optional<Json> mapped = findPlan(mappedPid))
        return mapped;
    if (!m_prices.is_array())
        return std::nullopt;
    for (const Json& plan : m_prices) {
        if (!plan.is_object())
            continue;
        // "desc" maps store keys to lists of product ids, as JSON text or as the object.
        Json desc = plan.value("desc", Json());
        if (desc.is_string())
            desc = Json::parse(desc.get<std::string>(), nullptr, false);
        if (!desc.is_object())
            continue;
        for (const auto& [key, ids] : desc.items()) {
            // Compared as JSON strings, so a product id listed as a number does not match.
            if (ids.is_array() && std::find(ids.begin(), ids.end(), Json(productId)) != ids.end())
                return plan;
        }
    }
    return std::nullopt;
}

// Scripted answers come first, the busy refusal, then the queue, then the fixed outcome, all
// before the token is looked at. Otherwise the receipt is decoded, refused if its transaction was
// credited before, matched to a plan and booked as paid.
Json StoreEndpoints::receiptReply(const Json& fields)
{
    const std::optional<std::string> uid = m_accounts.uidOf(field(fields, "token"));
    std::lock_guard lock(m_mutex);
    if (m_busy)
        return Json{{"error", {{"message", "system busy"}, {"reason", "system busy"}}}};
    if (!m_queuedReceiptReplies.empty()) {
        Json reply = std::move(m_queuedReceiptReplies.front());
        m_queuedReceiptReplies.erase(m_queuedReceiptReplies.begin());
        return reply;
    }
    if (m_receiptOutcome)
        return *m_receiptOutcome;
    if (!uid)
        return Json{{"error", {{"message", "invalid token"}, {"reason", "invalid token"}}}};
    const std::optional<StandinStorePurchases::Receipt> receipt =
        StandinStorePurchases::decodeReceipt(QString::fromStdString(field(fields, "verificationData")));
    if (!receipt)
        return refusal("invalid receipt");
    const std::string transaction = receipt->transaction.toStdString();
    // A transaction counts once whichever account sends it, as the list is not kept per uid.
    // savedState() includes the list, so this also holds after a restore.
    if (std::find(m_creditedTransactions.begin(), m_creditedTransactions.end(), transaction)
        != m_creditedTransactions.end())
        return Json{{"error",
                     {{"message", "receipt_verification_error_non_retryable"},
                      {"reason", "receipt_verification_error_non_retryable"}}}};
    const std::optional<Json> plan = planForProduct(receipt->product.toStdString(), field(fields, "mappedPid"));
    if (!plan)
        return refusal("not found pid");
    // Noted only after a plan was found, so a receipt refused for want of one can be sent again.
    m_creditedTransactions.push_back(transaction);
    Json order = Json::object();
    order["oid"] = "SO" + std::to_string(m_nextOrder++);
    order["uid"] = *uid;
    order["pid"] = textOf(plan->value("pid", Json()));
    order["method"] = field(fields, "method");
    order["amount"] = fixtureNumber(priceOf(*plan).value("rmb", Json()));
    order["expire"] = 0;
    order["payurl"] = "";
    order["mode"] = "iap";
    order["transaction"] = transaction;
    // Settled directly, since moveOrder() handles only orders that are in the book and "paying".
    // The order is added after settleOrder() so that the book's copy has the payment time and end.
    order["state"] = "enable";
    order["link"] = fixtureNumber(plan->value("link", Json()));
    settleOrder(order);
    m_orders.push_back(order);
    return Json{{"status", "ok"}, {"oid", order["oid"]}, {"pid", order["pid"]}};
}

// Payments and the coupon check both read "codes" and "refusals" from here. Anything but an object
// clears them.
void StoreEndpoints::setCoupons(Json coupons)
{
    std::lock_guard lock(m_mutex);
    m_coupons = coupons.is_object() ? std::move(coupons) : Json::object();
}

std::optional<Json> StoreEndpoints::plan(const std::string& pid) const
{
    std::lock_guard lock(m_mutex);
    return findPlan(pid);
}

// Books an upgrade under the id its record already has, not under a new number. A second call with
// the same id changes nothing, so the first order keeps its state. A record that is no object or
// has no id is ignored.
void StoreEndpoints::bookUpgrade(const std::string& uid, const std::string& fromOid, const Json& record)
{
    if (!record.is_object())
        return;
    const std::string oid = textOf(record.value("oid", Json()));
    std::lock_guard lock(m_mutex);
    if (oid.empty() || std::any_of(m_orders.begin(), m_orders.end(), [&oid](const Json& o) { return o["oid"] == oid; }))
        return;
    Json order = Json::object();
    order["oid"] = oid;
    order["uid"] = uid;
    order["pid"] = record.value("pid", Json());
    order["method"] = "";
    // "payamount" is wrapped as a price so that priceOf() can read it in either form: {"rmb":2153}
    // gives 2153 both as text and as an object.
    order["amount"] = fixtureNumber(priceOf(Json{{"price", record.value("payamount", Json())}}).value("rmb", Json()));
    order["expire"] = fixtureNumber(m_fixture.value("expire_minutes", Json()), 15);
    order["payurl"] = paySiteUrl() + "/pay/" + oid;
    order["mode"] = "link";
    // A record without a state counts as unpaid. No due time is set here, so auto-pay leaves the
    // order to the pay page or setOrderState().
    order["state"] = textOf(record.value("state", Json("paying")));
    order["link"] = fixtureNumber(record.value("link", Json()), 1);
    order["upgrading_from_oid"] = fromOid;
    // Kept whole, because accessOfOrder() starts from it and settleOrder() falls back on it when
    // the plan is not in the price list.
    order["access"] = record;
    m_orders.push_back(std::move(order));
}

// Prices a plan with its coupons and books nothing. The first refused code ends the check, so
// "invalid_coupons" names that one alone.
Json StoreEndpoints::couponReply(const Json& fields)
{
    const std::optional<std::string> uid = m_accounts.uidOf(field(fields, "token"));
    std::lock_guard lock(m_mutex);
    if (!uid)
        return refusal("invalid token");
    const std::optional<Json> plan = findPlan(field(fields, "pid"));
    if (!plan)
        return refusal("not found pid");
    const Json codes = m_coupons.value("codes", Json::object());
    const Json refusals = m_coupons.value("refusals", Json::object());
    long long discount = 0;
    long long extraTime = 0;
    for (const std::string& code : couponsOf(fields)) {
        if (refusals.contains(code)) {
            const Json& refused = refusals[code];
            // A refusal kept as plain text gives just the reason; one kept as an object also
            // reports its minimum order amount, an empty object when it has none.
            if (!refused.is_object())
                return refusal(textOf(refused));
            Json reply = refusal(textOf(refused.value("reason", Json())));
            reply["invalid_coupons"] = Json::array(
                {Json{{"code", code}, {"minimum_order_amount", refused.value("minimum_order_amount", Json::object())}}});
            return reply;
        }
        // The payments' own discount codes check as they pay.
        const Json paid = m_fixture.value("coupons", Json::object());
        // These codes bring a discount but no extra time, which only the codes of setCoupons() can
        // add.
        if (!codes.contains(code) && paid.contains(code)) {
            discount += fixtureNumber(paid[code]);
            continue;
        }
        if (!codes.contains(code))
            return refusal("invalid coupon");
        discount += fixtureNumber(codes[code].value("discount", Json()));
        extraTime += fixtureNumber(codes[code].value("extra_time", Json()));
    }
    const long long extra = std::max(0LL, fixtureNumber(fields.value("link", Json()), 0));
    const long long total = planTotalFor(*plan, fixtureNumber(plan->value("link", Json())) + extra);
    Json reply{{"status", "ok"}};
    reply["extra_time"] = extraTime;
    reply["final_time"] = fixtureNumber(plan->value("time", Json())) + extraTime;
    // Cut to the total so that discount and final price add up to it: a total of 1000 with coupons
    // worth 1500 gives 1000 and 0.
    reply["discount_amounts"] = Json{{"rmb", std::min(discount, total)}};
    reply["final_prices"] = Json{{"rmb", std::max(0LL, total - discount)}};
    return reply;
}

// Due times are left out, as steady-clock points mean nothing in another process. An order unpaid
// at the time of saving therefore comes back as "paying" and waits for a move by hand.
StoreEndpoints::Json StoreEndpoints::savedState() const
{
    const std::lock_guard lock(m_mutex);
    return Json{{"orders", m_orders}, {"next_order", m_nextOrder}, {"credited_transactions", m_creditedTransactions}};
}

// Reads everything into locals before it changes a member. A missing or mistyped field throws
// there, and the current orders stay as they were.
void StoreEndpoints::restoreState(const Json& state)
{
    std::vector<Json> orders;
    for (const Json& order : state.at("orders")) {
        if (!order.is_object() || !order.contains("oid"))
            throw std::invalid_argument("an order without an id");
        orders.push_back(order);
    }
    const auto nextOrder = state.at("next_order").get<long long>();
    auto credited = state.at("credited_transactions").get<std::vector<std::string>>();

    const std::lock_guard lock(m_mutex);
    m_orders = std::move(orders);
    // Restored together with the orders, so that new ids go on from the saved count and do not
    // repeat theirs.
    m_nextOrder = nextOrder;
    m_creditedTransactions = std::move(credited);
    // The due times belong to the orders just replaced; a restored order with the same id would
    // otherwise be paid by them.
    m_dueAt.clear();
}

} // namespace velmor::standins
