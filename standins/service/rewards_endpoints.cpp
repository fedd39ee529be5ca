/*
 * Serves agent records, point withdrawals, point redemptions and points histories as JSON replies.
 * answer() turns the session token into a uid and passes the request to one reply method by path;
 * refusals are ordinary replies with a "reason". Points live in the accounts and change through
 * changeAccount(), while agents, options, histories and counters live here under m_mutex. That
 * mutex is not recursive, and no account, store or credit call is made while it is held, which
 * rules out lock cycles between them. Withdrawals and redemptions check the request first, then
 * take the points, then record the history.
 */
#include "standins/service/rewards_endpoints.h"

#include "standins/service/account_endpoints.h"
#include "standins/service/credit_endpoints.h"
#include "standins/service/store_endpoints.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <stdexcept>
#include <string_view>

namespace velmor::standins {
namespace {

using Json = RewardsEndpoints::Json;

// Fixtures and requests carry numbers as texts or as integers, so both read alike: 42 and "42"
// give "42". Null, booleans, fractions, lists and objects give an empty text.
std::string rewardText(const Json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number_integer())
        return std::to_string(value.get<long long>());
    return {};
}

std::string rewardField(const Json& fields, const char* key)
{
    return fields.is_object() && fields.contains(key) ? rewardText(fields[key]) : std::string();
}

// The value as a whole number (a text of digits or an integer); none otherwise.
std::optional<long long> rewardInteger(const Json& value)
{
    if (value.is_number_integer())
        return value.get<long long>();
    const std::string text = rewardText(value);
    long long parsed = 0;
    // from_chars stops at the first character that does not fit, so comparing end with the text's
    // end refuses "12a" and "1.5". Blanks or a plus sign in front and values too large for long
    // long are refused as well; "-5" reads as -5.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return parsed;
}

// A plan's name as the history's texts hold it: the translations as an object, also when
// the plan keeps them as a JSON text.
Json nameInHistory(const Json& name)
{
    if (name.is_string()) {
        // A name that is plain text fails to parse without throwing, is no object, and is returned
        // below as it came.
        const Json parsed = Json::parse(name.get<std::string>(), nullptr, /*allow_exceptions=*/false);
        if (parsed.is_object())
            return parsed;
    }
    return name;
}

// A wallet the payouts can reach: a TRON address ("T" and 33 base-58 characters) or an
// Ethereum one ("0x" and 40 hexadecimal digits).
bool isUsdtWallet(const std::string& address)
{
    static constexpr std::string_view kBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    const auto all = [&address](std::size_t from, std::string_view allowed) {
        return std::all_of(address.begin() + static_cast<std::ptrdiff_t>(from), address.end(),
                           [allowed](char c) { return allowed.find(c) != std::string_view::npos; });
    };
    if (address.size() == 34 && address.front() == 'T')
        return all(1, kBase58);
    if (address.size() == 42 && address.rfind("0x", 0) == 0)
        return all(2, "0123456789abcdefABCDEF");
    return false;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    // For two blanks, "Tabc" and a newline, first is 2 and the last kept index 5, so 5 - 2 + 1 = 4
    // characters remain.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

Json rewardRefusal(const char* reason)
{
    return Json{{"status", "fail"}, {"reason", reason}};
}

// An account's points: its "score" holds tenths of a point.
long long pointsOfAccount(Json& account)
{
    // A score of "1239" is 123 points, the odd 9 tenths not counting. A missing or unreadable
    // score counts as 0.
    return rewardInteger(account["user"].value("score", Json())).value_or(0) / 10;
}

// Takes `points` from the account when it has them.
bool takePoints(Json& account, long long points)
{
    Json& user = account["user"];
    const long long score = rewardInteger(user.value("score", Json())).value_or(0);
    // Compares whole points but subtracts tenths, so the remainder survives: "1239" less 100
    // points leaves "239". On a refusal the account stays untouched. The check and the deduction
    // belong in one changeAccount() call, so that they act on the same score.
    if (score / 10 < points)
        return false;
    user["score"] = std::to_string(score - points * 10);
    return true;
}

std::string rewardNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    // Writes into a local buffer, unlike gmtime(), whose shared result worker threads could
    // overwrite. The time is UTC.
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

} // namespace

RewardsEndpoints::RewardsEndpoints(const Json& fixture, AccountEndpoints& accounts, StoreEndpoints& store)
    : m_accounts(accounts)
    , m_store(store)
    , m_fixture(fixture.is_object() ? fixture : Json::object())
{
    if (const auto agents = m_fixture.find("agents"); agents != m_fixture.end() && agents->is_object()) {
        for (const auto& [uid, record] : agents->items()) {
            Json kept = record;
            kept["uid"] = uid;
            // Records without an id are numbered from the same counter as later applications: two
            // of them get 301 and 302, and the next applicant 303.
            if (!kept.contains("id"))
                kept["id"] = std::to_string(m_nextAgent++);
            m_agents[uid] = std::move(kept);
        }
    }
    m_options = m_fixture.value("withdrawal_options", Json::array());
    if (const auto histories = m_fixture.find("points_histories"); histories != m_fixture.end() && histories->is_object()) {
        for (const auto& [uid, items] : histories->items()) {
            if (items.is_array())
                m_history[uid] = items;
        }
    }
}

void RewardsEndpoints::recordHistory(const std::string& uid, Json item)
{
    // Takes the mutex itself, so a caller in this class must have released it first.
    // withdrawReply() and redeemReply() do so by closing their locked blocks.
    std::lock_guard lock(m_mutex);
    Json& items = m_history[uid];
    // A uid seen for the first time has a null entry here, which becomes a list.
    if (!items.is_array())
        items = Json::array();
    // Replaces any id the item brings, so that numbers come from one counter.
    item["id"] = m_nextHistory++;
    if (!item.contains("created"))
        item["created"] = rewardNow();
    items.push_back(std::move(item));
}

bool RewardsEndpoints::handles(const std::string& path, const std::string& cmd) const
{
    // The legacy dispatch path is claimed for this one command alone, so requests with other
    // commands are not taken here.
    return path == kAgentStatusPath || path == kAgentApplyPath || path == kAgentUpdatePath ||
           path == kWithdrawalOptionsPath || path == kWithdrawPath || path == kRedeemPath || path == kHistoryPath ||
           path == kLegacyHistoryPath || (path == kLegacyDispatchPath && cmd == kLegacyRedeemCmd);
}

Json RewardsEndpoints::agent(const std::string& uid) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_agents.find(uid);
    return it == m_agents.end() ? Json() : it->second;
}

void RewardsEndpoints::setAgent(const std::string& uid, Json record)
{
    std::lock_guard lock(m_mutex);
    if (record.is_null())
        m_agents.erase(uid);
    else
        m_agents[uid] = std::move(record);
}

void RewardsEndpoints::setWithdrawalOptions(Json options)
{
    std::lock_guard lock(m_mutex);
    m_options = std::move(options);
}

Json RewardsEndpoints::answer(const std::string& path, const std::string& cmd, const Json& fields)
{
    // The token is checked before the path, so a request without a valid session gets the same
    // refusal on every path.
    const std::optional<std::string> uid = m_accounts.uidOf(rewardField(fields, "token"));
    if (!uid)
        return rewardRefusal("invalid token");
    if (path == kAgentStatusPath)
        return statusReply(*uid);
    if (path == kAgentApplyPath)
        return applyReply(*uid);
    if (path == kAgentUpdatePath)
        return updateReply(*uid, fields);
    if (path == kWithdrawalOptionsPath) {
        std::lock_guard lock(m_mutex);
        return Json{{"status", "ok"}, {"options", m_options}};
    }
    if (path == kWithdrawPath)
        return withdrawReply(*uid, fields);
    if (path == kRedeemPath || (path == kLegacyDispatchPath && cmd == kLegacyRedeemCmd))
        return redeemReply(*uid, fields);
    if (path == kHistoryPath || path == kLegacyHistoryPath)
        return historyReply(*uid);
    return rewardRefusal("not found");
}

long long RewardsEndpoints::pointsOf(const std::string& uid) const
{
    long long points = 0;
    // Used for reading only: the callback changes nothing the account holds and copies the points
    // out. It must be called without m_mutex held.
    m_accounts.changeAccount(uid, [&points](Json& changed) { points = pointsOfAccount(changed); });
    return points;
}

Json RewardsEndpoints::statusReply(const std::string& uid) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_agents.find(uid);
    // The record's status is not looked at, so an application still in review is answered with
    // "ok" too.
    if (it == m_agents.end())
        return rewardRefusal("not active agent");
    return Json{{"status", "ok"}, {"agent", it->second}};
}

Json RewardsEndpoints::applyReply(const std::string& uid)
{
    // Points and e-mail are fetched before locking. Applying costs nothing; the points just have
    // to be there.
    const long long points = pointsOf(uid);
    std::string email;
    m_accounts.changeAccount(uid, [&email](Json& account) { email = rewardText(account["user"].value("email", Json())); });
    std::lock_guard lock(m_mutex);
    // Tested under the same lock that stores the record, so two applications at once cannot both
    // be booked.
    if (m_agents.count(uid))
        return rewardRefusal("already applied");
    // With 1000 points asked, a score of "9999" is 999 points and is refused. A fixture without
    // the number asks for 0.
    if (points < rewardInteger(m_fixture.value("agent_apply_points", Json())).value_or(0))
        return rewardRefusal("not enough score");
    Json record{{"id", std::to_string(m_nextAgent++)}, {"uid", uid},           {"email", email},
                {"usdt_wallet_address", ""},          {"status", "in_review"}, {"activated_at", ""}};
    m_agents[uid] = record;
    return Json{{"status", "ok"}, {"agent", std::move(record)}};
}

Json RewardsEndpoints::updateReply(const std::string& uid, const Json& fields)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_agents.find(uid);
    if (it == m_agents.end() || it->second.value("status", Json()) != "active")
        return rewardRefusal("not active agent");
    const std::string wallet = trimmed(rewardField(fields, "usdt_wallet_address"));
    // Checked before the record is touched, so a refused update keeps the old address and e-mail.
    if (!isUsdtWallet(wallet))
        return rewardRefusal("invalid withdrawal info");
    it->second["usdt_wallet_address"] = wallet;
    // A request without an e-mail empties the stored one.
    it->second["email"] = rewardField(fields, "email");
    return Json{{"status", "ok"}, {"agent", it->second}};
}

Json RewardsEndpoints::withdrawReply(const std::string& uid, const Json& fields)
{
    const std::string optionId = rewardField(fields, "option_id");
    Json option;
    {
        std::lock_guard lock(m_mutex);
        for (const Json& offered : m_options) {
            // Ids are compared as texts, so an option with id 3 matches "3". When ids repeat, the
            // last match counts. An option still null after the loop means none was found.
            if (offered.is_object() && rewardText(offered.value("id", Json())) == optionId)
                option = offered;
        }
        if (option.is_null())
            return rewardRefusal("not found option");
        const auto it = m_agents.find(uid);
        if (it == m_agents.end() || it->second.value("status", Json()) != "active")
            return rewardRefusal("not active agent");
        if (!isUsdtWallet(rewardText(it->second.value("usdt_wallet_address", Json()))))
            return rewardRefusal("invalid withdrawal info");
    }
    // An option the service cannot price pays nothing out.
    const std::optional<long long> cost = rewardInteger(option.value("points", Json()));
    // A negative cost would make takePoints() add points instead of taking them.
    if (!cost || *cost <= 0)
        return rewardRefusal("invalid option");
    bool enough = false;
    m_accounts.changeAccount(uid, [&](Json& account) { enough = takePoints(account, *cost); });
    if (!enough)
        return rewardRefusal("not enough score");
    // One timestamp serves both the history item and the reply, so the two agree.
    const std::string created = rewardNow();
    Json item{{"type", "redeem_usdt"}, {"points", -*cost}, {"created", created}, {"status", "pending"},
              {"option_id", optionId}};
    // Amounts keep the type the option has, and keys it lacks stay out of the item.
    for (const char* key : {"amount", "rmb", "currency"}) {
        if (option.contains(key))
            item[key] = option[key];
    }
    recordHistory(uid, std::move(item));
    return Json{{"status", "ok"}, {"option_id", optionId}, {"points", *cost}, {"created", created}};
}

Json RewardsEndpoints::redeemReply(const std::string& uid, const Json& fields)
{
    const std::string pid = rewardField(fields, "pid");
    const std::string method = rewardField(fields, "redeem_method");
    const std::optional<Json> plan = m_store.pointPlan(pid);
    if (!plan)
        return rewardRefusal("not found pid");
    if (method != "plan" && method != "store_credit")
        return rewardRefusal("invalid redeem method");
    Json price = plan->value("price", Json());
    // The store may hold the price as an object or as a JSON text; a text is parsed here without
    // throwing.
    if (price.is_string())
        price = Json::parse(price.get<std::string>(), nullptr, false);
    // Plan points are in tenths like the score: 1239 costs 123 points, and takePoints() then
    // lowers the score by 1230.
    const long long cost =
        (price.is_object() ? rewardInteger(price.value("points", Json())).value_or(0) : 0) / 10;
    bool enough = false;
    // Plan and method have been checked by now, since nothing below gives points back.
    m_accounts.changeAccount(uid, [&](Json& account) { enough = takePoints(account, cost); });
    if (!enough)
        return rewardRefusal("not enough score");
    // The history names the plan as the service does: a JSON text of the plan's name, with
    // the gift code's number for a gift code.
    Json desc{{"name", nameInHistory(plan->value("name", Json()))}};
    // Holds desc by reference and dumps it when called, so a "cardno" set before the call is part
    // of the recorded text.
    const auto record = [&](const char* type) {
        recordHistory(uid, Json{{"type", type}, {"points", -cost}, {"desc", desc.dump()}});
    };
    if (method == "plan") {
        const std::optional<std::string> oid = m_store.bookPointPlan(uid, pid);
        record("redeem");
        return Json{{"status", "ok"}, {"oid", oid.value_or("")}, {"points", cost}};
    }
    if (m_credits) {
        Json card = m_credits->issueCredit(uid, pid, plan->value("name", Json()));
        // Copied out because the card itself is moved into the reply below.
        const Json number = card["number"];
        desc["cardno"] = number;
        record("redeem_sc");
        return Json{{"status", "ok"}, {"card", std::move(card)}, {"cardno", number}, {"points", cost}};
    }
    std::string number;
    {
        // Locked just for the number, as recordHistory() takes the same mutex further down. The
        // first card is "PC660001".
        std::lock_guard lock(m_mutex);
        number = "PC" + std::to_string(m_nextCard++);
    }
    Json card{{"number", number},
              {"plan_name", plan->value("name", Json())},
              {"state", "enable"},
              {"issuer", uid},
              {"redeemer", ""},
              {"time", rewardNow()}};
    desc["cardno"] = number;
    record("redeem_sc");
    return Json{{"status", "ok"}, {"card", std::move(card)}, {"cardno", number}, {"points", cost}};
}

Json RewardsEndpoints::historyReply(const std::string& uid) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_history.find(uid);
    // An account without history gets an empty list, not a refusal.
    return Json{{"status", "ok"}, {"points_histories", it == m_history.end() ? Json::array() : it->second}};
}

RewardsEndpoints::Json RewardsEndpoints::savedState() const
{
    // One lock over the whole copy keeps the counters in step with the records they numbered.
    // Options are not saved; they come from the fixture again.
    const std::lock_guard lock(m_mutex);
    Json agents = Json::object();
    for (const auto& [uid, record] : m_agents)
        agents[uid] = record;
    Json history = Json::object();
    for (const auto& [uid, items] : m_history)
        history[uid] = items;
    return Json{{"agents", std::move(agents)},
                {"history", std::move(history)},
                {"next_history", m_nextHistory},
                {"next_agent", m_nextAgent},
                {"next_card", m_nextCard}};
}

void RewardsEndpoints::restoreState(const Json& state)
{
    // Everything is read into locals first. A missing key, a wrong type or a history that is no
    // list throws before any member changes, so a bad state leaves the running one whole.
    std::map<std::string, Json> agents;
    for (const auto& [uid, record] : state.at("agents").items())
        agents[uid] = record;
    std::map<std::string, Json> history;
    for (const auto& [uid, items] : state.at("history").items()) {
        if (!items.is_array())
            throw std::invalid_argument("a points history is not a list");
        history[uid] = items;
    }
    const auto nextHistory = state.at("next_history").get<long long>();
    const auto nextAgent = state.at("next_agent").get<long long>();
    const auto nextCard = state.at("next_card").get<long long>();

    // From here on there are only moves and plain assignments, so other threads see either the old
    // state or the new one. The counters come back too, so new ids continue after the saved ones.
    const std::lock_guard lock(m_mutex);
    m_agents = std::move(agents);
    m_history = std::move(history);
    m_nextHistory = nextHistory;
    m_nextAgent = nextAgent;
    m_nextCard = nextCard;
}

} // namespace velmor::standins
