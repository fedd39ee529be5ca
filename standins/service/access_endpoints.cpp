/*
 * Answers requests about an account's bought plans: listing them, fetching one, switching to one
 * and cancelling an upgrade. A request is routed by its path, its token is resolved to an account,
 * and the account's own list is joined with the orders booked under its uid. Nothing is stored
 * here: switches change the account, cancellations change the order book, and later replies are
 * built from those two. Construction first moves upgrades being paid from the fixture into the
 * order book, which leaves one source for them.
 */
#include "standins/service/access_endpoints.h"

#include "standins/service/account_endpoints.h"
#include "standins/service/store_endpoints.h"

#include <cstdio>
#include <ctime>
#include <optional>

namespace velmor::standins {

namespace {

using Json = AccessEndpoints::Json;

// Brings ids and amounts to one form for comparing: the number 42 and the string "42" both give
// "42", and the boolean true gives "true". Null, which stands for a missing key at the callers,
// gives an empty string.
std::string accessText(const Json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return {};
    return value.dump();
}

std::string accessField(const Json& fields, const char* key)
{
    return fields.is_object() ? accessText(fields.value(key, Json())) : std::string();
}

Json accessRefusal(const char* reason)
{
    return Json{{"status", "fail"}, {"reason", reason}};
}

// "yyyy-MM-dd HH:mm:ss" as UTC; none when unreadable.
std::optional<std::time_t> parseAccessTime(const std::string& text)
{
    // All six numbers must be read. "2024-03-05 10:20:30" ends up as year 124 and month 2, because
    // tm counts years from 1900 and months from 0.
    std::tm fields{};
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &fields.tm_year, &fields.tm_mon, &fields.tm_mday,
                    &fields.tm_hour, &fields.tm_min, &fields.tm_sec)
        != 6)
        return std::nullopt;
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    // Reads the fields as UTC; mktime would shift the result by the machine's time zone.
    return timegm(&fields);
}

} // namespace

AccessEndpoints::AccessEndpoints(AccountEndpoints& accounts, StoreEndpoints& store, const Json& users)
    : m_accounts(accounts)
    , m_store(store)
{
    // An upgrade being paid that the users fixture lists becomes a booked upgrade of the
    // order book, answered, paid and cancelled as any other.
    const Json list = users.is_object() ? users.value("users", Json::array()) : Json::array();
    for (const Json& entry : list) {
        if (!entry.is_object())
            continue;
        const std::string uid = accessText(entry.value("user", Json::object()).value("uid", Json()));
        const Json accesses = entry.value("accesses", Json::array());
        if (uid.empty() || !accesses.is_array())
            continue;
        for (const Json& access : accesses) {
            if (access.is_object() && access.contains("pending_upgrade"))
                m_store.bookUpgrade(uid, accessText(access.value("oid", Json())), access.at("pending_upgrade"));
        }
        // Once booked, the upgrade is taken off the account's copy. Left there, it would still
        // show in the access after being cancelled or paid in the order book.
        m_accounts.changeAccount(uid, [](Json& account) {
            if (account.contains("accesses") && account["accesses"].is_array()) {
                for (Json& access : account["accesses"])
                    access.erase("pending_upgrade");
            }
        });
    }
}

Json AccessEndpoints::accessOf(const Json& order) const
{
    return accessOfOrder(order, m_store.plan(accessText(order.value("pid", Json()))));
}

// The dispatch path is matched together with its command, so other commands on that path are not
// claimed.
bool AccessEndpoints::handles(const std::string& path, const std::string& cmd) const
{
    return path == kAccessesPath || (path == kLegacyDispatchPath && cmd == kLegacyAccessesCmd)
        || path == kOrderAccessPath || path == kLegacyOrderAccessPath || path == kSwitchPath
        || path == kLegacySwitchPath || path == kCancelPath || path == kLegacyCancelPath;
}

EndpointReply AccessEndpoints::answer(const EndpointRequest& request)
{
    return EndpointReply::json(answer(request.path, request.cmd, request.fields));
}

// Anything not matched above is taken as a switch, so the path must have passed handles() first.
Json AccessEndpoints::answer(const std::string& path, const std::string& cmd, const Json& fields)
{
    if (path == kAccessesPath || (path == kLegacyDispatchPath && cmd == kLegacyAccessesCmd))
        return listReply(fields);
    if (path == kOrderAccessPath || path == kLegacyOrderAccessPath)
        return orderReply(fields);
    if (path == kCancelPath || path == kLegacyCancelPath)
        return cancelReply(fields);
    return switchReply(fields);
}

// Null means an unknown token, while an account without accesses gives an empty array; the callers
// rely on that difference to refuse. Fixture accesses come first, then the booked orders.
Json AccessEndpoints::accessesOf(const std::string& token) const
{
    const std::optional<std::string> uid = m_accounts.uidOf(token);
    if (!uid)
        return Json();
    const Json account = m_accounts.user(token);
    Json accesses = account.value("accesses", Json::array());
    if (!accesses.is_array())
        accesses = Json::array();
    for (const Json& order : m_store.orders()) {
        if (accessText(order.value("uid", Json())) == *uid)
            accesses.push_back(accessOf(order));
    }
    return accesses;
}

Json AccessEndpoints::listReply(const Json& fields) const
{
    Json accesses = accessesOf(accessField(fields, "token"));
    if (accesses.is_null())
        return accessRefusal("invalid token");
    return Json{{"status", "ok"}, {"accesses", std::move(accesses)}};
}

Json AccessEndpoints::orderReply(const Json& fields) const
{
    const Json accesses = accessesOf(accessField(fields, "token"));
    if (accesses.is_null())
        return accessRefusal("invalid token");
    const std::string oid = accessField(fields, "oid");
    for (const Json& access : accesses) {
        // The first match is answered, so a fixture access goes before a booked order with the
        // same id.
        if (accessText(access.value("oid", Json())) != oid)
            continue;
        Json reply{{"status", "ok"}, {"access", access}};
        if (accessField(fields, "include_upgrade_access") == "true") {
            // Without a paying upgrade the reply is still "ok" and just lacks the key.
            if (const std::optional<Json> upgrade = pendingUpgradeOrder(oid))
                reply["upgrade_access"] = accessOf(*upgrade);
        }
        return reply;
    }
    return accessRefusal("not found oid");
}

// Looks through the orders of all accounts, so ownership is up to the callers: orderReply() has
// already found the id among the account's accesses, and cancelReply() compares the uid.
std::optional<Json> AccessEndpoints::pendingUpgradeOrder(const std::string& oid) const
{
    for (const Json& order : m_store.orders()) {
        if (accessText(order.value("upgrading_from_oid", Json())) == oid && accessText(order.value("state", Json())) == "paying")
            return order;
    }
    return std::nullopt;
}

// Makes an enabled access the account's current plan and replies with the account's status.
Json AccessEndpoints::switchReply(const Json& fields)
{
    const std::string token = accessField(fields, "token");
    const std::optional<std::string> uid = m_accounts.uidOf(token);
    if (!uid)
        return accessRefusal("invalid token");
    const std::string oid = accessField(fields, "oid");
    Json chosen;
    // Runs to the end, so of several enabled accesses with this id the last is chosen. One that is
    // still "paying" is passed over.
    for (const Json& access : accessesOf(token)) {
        if (accessText(access.value("oid", Json())) == oid && accessText(access.value("state", Json())) == "enable")
            chosen = access;
    }
    if (chosen.is_null())
        return accessRefusal("not found oid");
    const std::string end = accessText(chosen.value("end", Json()));
    const std::string flow = accessText(chosen.value("flow", Json()));
    const std::optional<std::time_t> ends = parseAccessTime(end);
    m_accounts.changeAccount(*uid, [&](Json& account) {
        Json& user = account["user"];
        user["oid"] = oid;
        user["access"] = Json{{"type", chosen.value("type", Json("regular"))}};
        if (!end.empty())
            user["endtime"] = end;
        if (!flow.empty())
            user["allflow"] = flow;
        // The refusal left by the former plan is cleared first; otherwise moving from a used-up
        // plan to a good one would keep the account refused.
        account.erase("status");
        account.erase("reason");
        const char* reason = nullptr;
        // Traffic is tested before time, so a plan both used up and ended gives "not flow". With
        // flow "5" and end "2020-01-01 00:00:00" the answer is "not time". A missing flow or an
        // unreadable end refuses nothing.
        if (flow == "0")
            reason = "not flow";
        else if (ends && *ends < std::time(nullptr))
            reason = "not time";
        if (reason) {
            account["status"] = "fail";
            account["reason"] = reason;
        }
    });
    // Asked after the change, so the reply already shows the new plan or its refusal.
    return m_accounts.answer("/api/v3/user/get", "", Json{{"token", token}, {"devices", true}});
}

// An upgrade booked under another uid is answered like one that does not exist. On success the
// order becomes "disable", so pendingUpgradeOrder() no longer finds it and a repeated cancel is
// refused, unless another paying upgrade of the same order is booked.
Json AccessEndpoints::cancelReply(const Json& fields)
{
    const std::optional<std::string> uid = m_accounts.uidOf(accessField(fields, "token"));
    if (!uid)
        return accessRefusal("invalid token");
    const std::string oid = accessField(fields, "upgrading_from_oid");
    bool cancelled = false;
    const std::optional<Json> upgrade = pendingUpgradeOrder(oid);
    if (upgrade && accessText(upgrade->value("uid", Json())) == *uid)
        cancelled = m_store.setOrderState(accessText(upgrade->value("oid", Json())), "disable");
    return cancelled ? Json{{"status", "ok"}} : accessRefusal("not found upgrade");
}

} // namespace velmor::standins
