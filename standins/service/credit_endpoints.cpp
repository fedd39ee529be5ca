/*
 * Keeps gift credits in one list, each with its holder, plan id and the record as clients see it,
 * and serves listing, poster, redeeming and coupon requests over it. A request's token is first
 * turned into a uid, which the reply methods then work with. Issuing, redeeming and poster texts
 * change the records in place under m_mutex, so later listings and the saved state show them.
 * Redeeming over an endpoint also books the plan with the store, when one is set.
 */
#include "standins/service/credit_endpoints.h"

#include "standins/service/account_endpoints.h"
#include "standins/service/store_endpoints.h"

#include <ctime>
#include <regex>
#include <stdexcept>

namespace velmor::standins {
namespace {

using Json = CreditEndpoints::Json;

// Integers become their decimal text, so a card number or plan id may be given as 12 or "12".
// Null, fractions and other types give an empty string.
std::string creditText(const Json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number_integer())
        return std::to_string(value.get<long long>());
    return {};
}

std::string creditField(const Json& fields, const char* key)
{
    return fields.is_object() && fields.contains(key) ? creditText(fields[key]) : std::string();
}

Json creditRefusal(const char* reason)
{
    return Json{{"status", "fail"}, {"reason", reason}};
}

// "yyyy-MM-ddTHH:mm:ssZ" of now.
std::string creditNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// One local part, "@", a domain with at least one dot; no white space and one "@".
bool wellFormedAddress(const std::string& address)
{
    static const std::regex pattern(R"(^[^@\s]+@[^@\s.]+(\.[^@\s.]+)+$)");
    return std::regex_match(address, pattern);
}

// The record as served, keys in the service's order: the five always there, then the
// optional ones the fixture gives.
Json servedRecord(const Json& entry, const std::string& holder, const Json& planName)
{
    // An entry's own "plan_name" wins over the looked-up one, even when it is null. A missing
    // "state" means "enable", the one state redeemCredit() accepts, and a missing "issuer" means
    // the holder.
    Json record{{"number", creditText(entry.value("number", Json()))},
                {"plan_name", entry.contains("plan_name") ? entry["plan_name"] : planName},
                {"state", creditText(entry.value("state", Json("enable")))},
                {"issuer", entry.contains("issuer") ? creditText(entry["issuer"]) : holder},
                {"redeemer", creditText(entry.value("redeemer", Json()))}};
    for (const char* key : {"sender_name", "message", "time", "redeem_time", "expiration_date"}) {
        if (entry.contains(key) && !entry[key].is_null())
            record[key] = entry[key];
    }
    return record;
}

} // namespace

CreditEndpoints::CreditEndpoints(const Json& fixture, AccountEndpoints& accounts)
    : m_accounts(accounts)
{
    const Json data = fixture.is_object() ? fixture : Json::object();
    // Must be set before the credits are read, because planName() looks the names up here for each
    // entry.
    m_planNames = data.value("plan_names", Json::object());
    m_userCoupons = data.value("user_coupons", Json::object());
    if (const auto credits = data.find("credits"); credits != data.end() && credits->is_object()) {
        // The fixture groups credits by the uid of their holder. A list that is no array and an
        // entry that is no object are skipped.
        for (const auto& [uid, list] : credits->items()) {
            if (!list.is_array())
                continue;
            for (const Json& entry : list) {
                if (!entry.is_object())
                    continue;
                const std::string pid = creditText(entry.value("pid", Json()));
                m_credits.push_back(Credit{uid, pid, servedRecord(entry, uid, planName(pid))});
            }
        }
    }
}

bool CreditEndpoints::handles(const std::string& path, const std::string& cmd) const
{
    return path == kListPath || path == kPosterTextPath || path == kEmailPosterPath || path == kRedeemPath ||
           path == kUserCouponsPath || (path == kLegacyDispatchPath && cmd == kLegacyRedeemCmd);
}

Json CreditEndpoints::answer(const std::string& path, const Json& fields, const std::string& cmd)
{
    // The token is checked before the path, so even an unknown path answers "invalid token"
    // without a session.
    const std::optional<std::string> uid = m_accounts.uidOf(creditField(fields, "token"));
    if (!uid)
        return creditRefusal("invalid token");
    if (path == kListPath)
        return listReply(*uid);
    if (path == kPosterTextPath)
        return posterTextReply(*uid, fields);
    if (path == kEmailPosterPath)
        return emailReply(*uid, fields);
    if (path == kRedeemPath)
        return redeemReply(*uid, fields, /*legacy=*/false);
    if (path == kLegacyDispatchPath && cmd == kLegacyRedeemCmd)
        return redeemReply(*uid, fields, /*legacy=*/true);
    if (path == kUserCouponsPath)
        return userCouponsReply(*uid);
    return creditRefusal("not found");
}

Json CreditEndpoints::planName(const std::string& pid) const
{
    return m_planNames.is_object() ? m_planNames.value(pid, Json()) : Json();
}

Json CreditEndpoints::issueCredit(const std::string& uid, const std::string& pid, const Json& planName)
{
    std::lock_guard lock(m_mutex);
    // The number is taken and the counter raised under the lock, so two credits issued at once get
    // different numbers. A null planName falls back to the fixture's name for the plan, which is
    // null for an unknown pid.
    const Json entry{{"number", "PC" + std::to_string(m_nextCard++)},
                     {"plan_name", planName.is_null() ? this->planName(pid) : planName},
                     {"state", "enable"},
                     {"issuer", uid},
                     {"redeemer", ""},
                     {"time", creditNow()}};
    m_credits.push_back(Credit{uid, pid, servedRecord(entry, uid, Json())});
    return m_credits.back().record;
}

std::variant<CreditEndpoints::Credit, std::string> CreditEndpoints::redeemCredit(const std::string& uid,
                                                                                 const std::string& number)
{
    // Lookup, state check and change happen under one lock, so of two requests for the same number
    // only one succeeds. The holder is not compared: another account may redeem the credit, and it
    // then appears in the lists of both.
    std::lock_guard lock(m_mutex);
    Credit* found = find(number);
    if (!found)
        return std::string("record not found");
    if (found->record.value("state", Json()) != "enable")
        return std::string("card used");
    found->record["state"] = "used";
    found->record["redeemer"] = uid;
    found->record["redeem_time"] = creditNow();
    // Returns a copy, since the list may change once the lock is released.
    return *found;
}

Json CreditEndpoints::creditsOf(const std::string& uid) const
{
    std::lock_guard lock(m_mutex);
    return listOf(uid);
}

std::optional<CreditEndpoints::Credit> CreditEndpoints::credit(const std::string& number) const
{
    std::lock_guard lock(m_mutex);
    for (const Credit& kept : m_credits) {
        if (kept.record.value("number", Json()) == number)
            return kept;
    }
    return std::nullopt;
}

std::vector<CreditEndpoints::SentPoster> CreditEndpoints::sentPosters() const
{
    std::lock_guard lock(m_mutex);
    return m_sent;
}

// The caller must hold m_mutex and use the pointer only while holding it: issueCredit() may move
// the credits when the list grows, and restoreState() replaces them.
CreditEndpoints::Credit* CreditEndpoints::find(const std::string& number)
{
    for (Credit& kept : m_credits) {
        if (kept.record.value("number", Json()) == number)
            return &kept;
    }
    return nullptr;
}

// The caller must hold m_mutex; creditsOf() and listReply() take it first. A credit redeemed by
// its own holder is listed once, as both conditions share one test.
Json CreditEndpoints::listOf(const std::string& uid) const
{
    Json list = Json::array();
    for (const Credit& kept : m_credits) {
        if (kept.holder == uid || kept.record.value("redeemer", Json()) == uid)
            list.push_back(kept.record);
    }
    return list;
}

Json CreditEndpoints::listReply(const std::string& uid) const
{
    std::lock_guard lock(m_mutex);
    return Json{{"status", "ok"}, {"credits", listOf(uid)}};
}

Json CreditEndpoints::posterTextReply(const std::string& uid, const Json& fields)
{
    std::lock_guard lock(m_mutex);
    Credit* found = find(creditField(fields, "cardno"));
    // A credit held by another account gets the same answer as an unknown number.
    if (!found || found->holder != uid)
        return creditRefusal("record not found");
    // Both texts are replaced on each request, so a field left out clears the earlier text to an
    // empty string.
    found->record["sender_name"] = creditField(fields, "sender_name");
    found->record["message"] = creditField(fields, "message");
    return Json{{"status", "ok"}};
}

Json CreditEndpoints::emailReply(const std::string& uid, const Json& fields)
{
    // Checked before anything is stored, so a poster with a malformed address does not appear in
    // sentPosters().
    if (!wellFormedAddress(creditField(fields, "to")))
        return creditRefusal("invalid email");
    std::lock_guard lock(m_mutex);
    m_sent.push_back(SentPoster{uid, fields});
    return Json{{"status", "ok"}};
}

Json CreditEndpoints::redeemReply(const std::string& uid, const Json& fields, bool legacy)
{
    // redeemCredit() has released the lock when it returns, so the store is called below without
    // m_mutex held.
    std::variant<Credit, std::string> outcome = redeemCredit(uid, creditField(fields, "cardno"));
    if (const std::string* reason = std::get_if<std::string>(&outcome)) {
        // Only this reason differs between the path families: the legacy one says "not found",
        // while "card used" is the same in both.
        if (*reason == "record not found" && legacy)
            return creditRefusal("not found");
        return Json{{"status", "fail"}, {"reason", *reason}};
    }
    const Credit& redeemed = std::get<Credit>(outcome);
    Json reply{{"status", "ok"}, {"card", redeemed.record}};
    if (m_store) {
        // The credit is already marked used here. When the booking returns no order id, the reply
        // is still "ok", without "oid".
        if (const std::optional<std::string> oid = m_store->bookGiftPlan(uid, redeemed.pid))
            reply["oid"] = *oid;
    }
    return reply;
}

Json CreditEndpoints::userCouponsReply(const std::string& uid) const
{
    // No lock is taken: the coupons are filled in by the constructor, and restoreState() does not
    // touch them. An account without an entry gets two empty arrays, as does one whose lists are
    // not arrays.
    const Json entry = m_userCoupons.is_object() ? m_userCoupons.value(uid, Json::object()) : Json::object();
    const auto listOf = [&entry](const char* key) {
        const Json list = entry.is_object() ? entry.value(key, Json::array()) : Json::array();
        return list.is_array() ? list : Json::array();
    };
    return Json{{"status", "ok"}, {"unused_coupons", listOf("unused_coupons")}, {"used_coupons", listOf("used_coupons")}};
}

CreditEndpoints::Json CreditEndpoints::savedState() const
{
    const std::lock_guard lock(m_mutex);
    Json credits = Json::array();
    for (const Credit& kept : m_credits)
        credits.push_back(Json{{"holder", kept.holder}, {"pid", kept.pid}, {"record", kept.record}});
    // The counter is saved with the credits so that a restarted service does not give out a number
    // again: saved as 12, the next credit is "PC12". Sent posters are not part of the state.
    return Json{{"credits", std::move(credits)}, {"next_card", m_nextCard}};
}

void CreditEndpoints::restoreState(const Json& state)
{
    // Everything is read and checked before the lock is taken, so a malformed state throws and
    // leaves the current credits and counter unchanged.
    std::vector<Credit> credits;
    for (const Json& kept : state.at("credits")) {
        Credit credit{kept.at("holder").get<std::string>(), kept.at("pid").get<std::string>(), kept.at("record")};
        // Credits are looked up by their number, so a record without one is refused along with the
        // whole state.
        if (!credit.record.is_object() || !credit.record.contains("number"))
            throw std::invalid_argument("a credit without a number");
        credits.push_back(std::move(credit));
    }
    const auto nextCard = state.at("next_card").get<long long>();

    const std::lock_guard lock(m_mutex);
    // Replaces the fixture's credits instead of adding to them; the saved list already holds those
    // that were loaded when it was written.
    m_credits = std::move(credits);
    m_nextCard = nextCard;
}

} // namespace velmor::standins
