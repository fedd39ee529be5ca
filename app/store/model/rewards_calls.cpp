/*
 * Runs the rewards requests and writes their results into the account model. Loads go through
 * runRewardLoad, which checks the fetch marker, guards the request with an in-flight mark and lets
 * a small function store the data. The application and the update share keepAgentReply, while
 * withdrawing and redeeming have their own steps because they may need a status refresh. Each of
 * these coroutines holds the model through a QPointer across its request, since the model can be
 * destroyed while the reply is awaited. History items are normalised before they are sorted, as
 * the sort reads the "date" that normalising writes.
 */
#include "app/store/model/rewards_calls.h"

#include "app/foundation/l10n/localized_value.h"
#include "app/foundation/text/iso8601.h"
#include "app/foundation/text/text_form.h"
#include "app/store/model/rewards_requests.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <functional>
#include <vector>

namespace velmor::app {

namespace {

QString rewardToken(const UserModel& model)
{
    return model.session() ? model.session()->token : QString();
}

QString rewardMarker(const char* text)
{
    return QString::fromLatin1(text);
}

// The record of a reply's "agent" map; none when the reply holds no map there.
std::optional<AgentStatus> agentOfReply(const Json& data)
{
    if (!data.is_object())
        return std::nullopt;
    const auto it = data.find("agent");
    if (it == data.end() || !it->is_object())
        return std::nullopt;
    return AgentStatus::fromJson(*it);
}

void setRewardInFlight(const std::shared_ptr<ApiClient>& api, const char* marker, bool inFlight)
{
    if (api)
        api->setInFlight(rewardMarker(marker), inFlight);
}

bool rewardStale(const std::shared_ptr<ApiClient>& api, const char* marker,
                 std::optional<std::chrono::milliseconds> maxAge)
{
    // Without a client there is no record of earlier fetches, so the load counts as stale and runs
    // on every call.
    return !api || api->isStale(rewardMarker(marker), QString(), /*useServerTime=*/false, maxAge);
}

// The steps of a load: nothing unless `marker` is stale for `maxAge`; the in-flight mark
// around the request; a failure to handleUserError (the kept state stays); else `keep`
// with the data, then the fetch marked when `markFetched`, and a notification.
using RewardRequest = std::function<QCoro::Task<Json>(RequestRoutine request, QString token)>;
using RewardKeep = std::function<void(UserModel& model, const Json& data)>;

QCoro::Task<void> runRewardLoad(UserModel& model, const char* marker, std::optional<std::chrono::milliseconds> maxAge,
                                bool markFetched, RewardRequest send, RewardKeep keep)
{
    QPointer<UserModel> self(&model);
    const std::shared_ptr<ApiClient> api = model.api();
    if (!rewardStale(api, marker, maxAge))
        co_return;
    // Set before the first suspension, so that a second load of the same marker started meanwhile
    // finds the mark.
    setRewardInFlight(api, marker, true);
    std::exception_ptr failure;
    Json data;
    try {
        auto loading = send(model.requestRoutine(), rewardToken(model));
        data = co_await std::move(loading);
    } catch (...) {
        // The exception is stored rather than handled here so that success and failure both pass
        // through the clearing of the in-flight mark below.
        failure = std::current_exception();
    }
    // Cleared before the check on the model: the shared client can outlive it, and a mark left
    // behind would stay set for later loads.
    setRewardInFlight(api, marker, false);
    if (!self)
        co_return;
    if (failure) {
        self->handleUserError(failure);
        co_return;
    }
    // A failed load has already returned, so the kept state is replaced, and the marker refreshed,
    // only by a reply that arrived.
    keep(*self, data);
    if (api && markFetched)
        api->markFetched(rewardMarker(marker));
    self->notifyListeners();
}

// The steps of the application and the update: the reply's record kept, then onDone,
// onSuccess and a notification; a failure to handleUserError.
QCoro::Task<void> keepAgentReply(QPointer<UserModel> self, QCoro::Task<Json> call, ErrorCallback onError,
                                 DoneCallback onDone, AgentCallback onSuccess)
{
    Json data;
    std::exception_ptr failure;
    try {
        data = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    // When the model is gone, none of the three callbacks runs.
    if (!self)
        co_return;
    if (failure) {
        self->handleUserError(failure, std::move(onError), std::move(onDone));
        co_return;
    }
    // A reply without an "agent" map clears the kept record, and onSuccess then receives an empty
    // optional.
    self->setAgentStatus(agentOfReply(data));
    if (onDone)
        onDone();
    if (onSuccess)
        onSuccess(self->agentStatus());
    self->notifyListeners();
}

// The reply's "points_histories", each item normalised, newest "date" first and undated
// items last, in their order otherwise.
Json sortedPointsHistory(const Json& data);

} // namespace

QCoro::Task<void> loadAgentStatus(UserModel& model, std::optional<std::chrono::milliseconds> maxAge,
                                  AgentCallback onLoaded)
{
    // onLoaded runs inside the keep step, before the fetch is marked and listeners are notified.
    // It is not called when the marker is still fresh or the request fails.
    auto loading = runRewardLoad(model, kAgentStatusMarker, maxAge, /*markFetched=*/true, agentStatusRequest,
                                 [onLoaded = std::move(onLoaded)](UserModel& kept, const Json& data) {
                                     kept.setAgentStatus(agentOfReply(data));
                                     if (onLoaded)
                                         onLoaded(kept.agentStatus());
                                 });
    co_await std::move(loading);
}

QCoro::Task<void> applyForAgent(UserModel& model, ErrorCallback onError, DoneCallback onDone, AgentCallback onSuccess)
{
    auto applying = keepAgentReply(QPointer<UserModel>(&model), agentApplyRequest(model.requestRoutine(), rewardToken(model)),
                                   std::move(onError), std::move(onDone), std::move(onSuccess));
    co_await std::move(applying);
}

QCoro::Task<void> updateAgent(UserModel& model, QString email, QString walletAddress, ErrorCallback onError,
                              DoneCallback onDone, AgentCallback onSuccess)
{
    auto updating = keepAgentReply(
        QPointer<UserModel>(&model),
        agentUpdateRequest(model.requestRoutine(), rewardToken(model), std::move(email), std::move(walletAddress)),
        std::move(onError), std::move(onDone), std::move(onSuccess));
    co_await std::move(updating);
}

QCoro::Task<void> loadWithdrawalOptions(UserModel& model, std::optional<std::chrono::milliseconds> maxAge)
{
    auto loading = runRewardLoad(model, kWithdrawalOptionsMarker, maxAge, /*markFetched=*/true,
                                 withdrawalOptionsRequest, [](UserModel& kept, const Json& data) {
                                     std::vector<RedeemOption> options;
                                     // A missing or non-array "options" leaves the new list empty,
                                     // and that empty list still replaces the kept one.
                                     if (const auto it = data.find("options"); it != data.end() && it->is_array()) {
                                         for (const Json& element : *it)
                                             options.push_back(RedeemOption::fromJson(element));
                                     }
                                     kept.withdrawalOptions() = std::move(options);
                                 });
    co_await std::move(loading);
}

QCoro::Task<void> withdrawUsdt(UserModel& model, QString optionId, ErrorCallback onError, DoneCallback onDone,
                               RewardReplyCallback onSuccess)
{
    QPointer<UserModel> self(&model);
    std::exception_ptr failure;
    Json data;
    try {
        auto withdrawing = withdrawRequest(model.requestRoutine(), rewardToken(model), std::move(optionId));
        data = co_await std::move(withdrawing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        self->handleUserError(failure, std::move(onError), std::move(onDone));
        co_return;
    }
    // Both callbacks move into the refresh, which reports its own outcome through them; the
    // withdrawal itself has already succeeded at this point.
    StatusRefreshOptions refresh;
    refresh.onDone = std::move(onDone);
    refresh.onError = std::move(onError);
    auto refreshing = self->refreshUserStatus(std::move(refresh));
    co_await std::move(refreshing);
    // The points are gone whatever the refresh gave.
    if (self && onSuccess)
        onSuccess(data);
}

QCoro::Task<void> redeemPoints(UserModel& model, QString pid, QString method, ErrorCallback onError,
                               DoneCallback onDone, RewardReplyCallback onSuccess)
{
    QPointer<UserModel> self(&model);
    std::exception_ptr failure;
    Json data;
    try {
        // The method is copied, not moved, because it is compared again after the reply to choose
        // the follow-up.
        auto redeeming = redeemPointsRequest(model.requestRoutine(), rewardToken(model), std::move(pid), method);
        data = co_await std::move(redeeming);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        self->handleUserError(failure, std::move(onError), std::move(onDone));
        co_return;
    }
    // Store credit skips the status refresh, so listeners are notified here directly.
    if (method == QLatin1String("store_credit")) {
        if (onDone)
            onDone();
        if (onSuccess)
            onSuccess(data);
        self->notifyListeners();
        co_return;
    }
    StatusRefreshOptions refresh;
    refresh.onDone = std::move(onDone);
    refresh.onError = std::move(onError);
    // Here onSuccess depends on the refresh succeeding, unlike in withdrawUsdt, where it runs
    // regardless. The closure owns a copy of the reply and ignores the refreshed user.
    if (onSuccess)
        refresh.onSuccess = [onSuccess = std::move(onSuccess), data](const User&) { onSuccess(data); };
    auto refreshing = self->refreshUserStatus(std::move(refresh));
    co_await std::move(refreshing);
}

QString pointsHistoryActivity(const QString& type)
{
    // l10n-keys: history_user_signup, history_redeem, history_withdraw, referee_buy_desc, point_adjustment_desc
    // l10n-keys: history_lucky_spin_redeem, history_lucky_spin_reward
    static const std::pair<const char*, const char*> table[] = {
        {"referral", "history_user_signup"},
        {"redeem", "history_redeem"},
        {"redeem_sc", "history_redeem"},
        {"redeem_usdt", "history_withdraw"},
        {"referee_buy", "referee_buy_desc"},
        {"adjustment", "point_adjustment_desc"},
        {"redeem_lucky_spin", "history_lucky_spin_redeem"},
        {"reward_lucky_spin", "history_lucky_spin_reward"},
    };
    for (const auto& [from, to] : table) {
        if (type == QLatin1String(from))
            return rewardMarker(to);
    }
    // An unlisted type is returned unchanged, which is how "not_applicable" becomes its own
    // activity.
    return type;
}

namespace {

// The item's "desc" when it holds a JSON object.
std::optional<Json> decodedHistoryDesc(const Json& item)
{
    const std::optional<QString> desc = textOfKey(item, "desc");
    // Only a brace as the very first character marks JSON; a text with a space before the brace is
    // treated as plain words.
    if (!desc || !desc->startsWith(QLatin1Char('{')))
        return std::nullopt;
    // With exceptions off, malformed text yields a discarded value, which fails the object test
    // instead of throwing.
    Json decoded = Json::parse(toUtf8String(*desc), nullptr, /*allow_exceptions=*/false);
    if (!decoded.is_object())
        return std::nullopt;
    return decoded;
}

} // namespace

std::optional<QString> pointsHistoryItemName(const Json& item)
{
    if (const std::optional<Json> decoded = decodedHistoryDesc(item)) {
        const auto name = decoded->find("name");
        return localizedValue(name != decoded->end() ? *name : Json());
    }
    const std::optional<QString> desc = textOfKey(item, "desc");
    // A brace here means the text failed to decode, so it is dropped rather than shown as raw
    // JSON.
    if (!desc || desc->startsWith(QLatin1Char('{')))
        return std::nullopt;
    return desc;
}

Json& normalizePointsHistoryItem(Json& item)
{
    if (!item.is_object())
        return item;
    // Without a readable "created", a "date" already in the item is erased, so that it cannot
    // influence the sort.
    if (const std::optional<DateTime> date = parseServerTime(textOfKey(item, "created")))
        item["date"] = toUtf8String(localDateTimeText(*date));
    else
        item.erase("date");
    if (const std::optional<QString> name = pointsHistoryItemName(item))
        item["activityItem"] = toUtf8String(*name);
    // The entries overwrite fields of the same name, including those set above. They are merged
    // before "activity" is looked up, so a "desc" holding {"type":"redeem"} gives an item without
    // an activity "history_redeem".
    if (const std::optional<Json> decoded = decodedHistoryDesc(item)) {
        for (const auto& [key, value] : decoded->items())
            item[key] = value;
    }
    if (!textOfKey(item, "activity")) {
        std::optional<QString> type = textOfKey(item, "type");
        if (!type) {
            type = QStringLiteral("not_applicable");
            item["type"] = toUtf8String(*type);
        }
        item["activity"] = toUtf8String(pointsHistoryActivity(*type));
    }
    return item;
}

namespace {

Json sortedPointsHistory(const Json& data)
{
    struct Dated {
        std::optional<DateTime> date;
        Json item;
    };
    std::vector<Dated> items;
    if (const auto it = data.find("points_histories"); it != data.end() && it->is_array()) {
        // Each element is copied because normalising edits it in place and the reply is const.
        for (Json element : *it) {
            normalizePointsHistoryItem(element);
            // Braced initialisers are evaluated left to right, so the date is read before the
            // element is moved from.
            items.push_back({pointsHistoryDate(element), std::move(element)});
        }
    }
    // Two undated items compare as equal, which lets the stable sort keep their order. Undated, 1
    // January, 1 February becomes 1 February, 1 January, undated.
    std::stable_sort(items.begin(), items.end(), [](const Dated& a, const Dated& b) {
        if (a.date && b.date)
            return *a.date > *b.date;
        return a.date.has_value() && !b.date.has_value();
    });
    Json list = Json::array();
    for (Dated& entry : items)
        list.push_back(std::move(entry.item));
    return list;
}

} // namespace

std::optional<DateTime> pointsHistoryDate(const Json& item)
{
    // Reads "date", not "created", so an item must be normalised first.
    const std::optional<QString> text = textOfKey(item, "date");
    return text ? tryParseDateTime(*text) : std::nullopt;
}

QCoro::Task<void> loadPointsHistory(UserModel& model)
{
    // With no fetch mark ever set, the in-flight mark is what keeps two history loads from
    // overlapping.
    auto loading = runRewardLoad(model, kPointsHistoryMarker, std::nullopt, /*markFetched=*/false,
                                 pointsHistoryRequest, [](UserModel& kept, const Json& data) {
                                     kept.shareHistory() = sortedPointsHistory(data);
                                 });
    co_await std::move(loading);
}

} // namespace velmor::app
