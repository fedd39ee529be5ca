#pragma once
// The rewards programme's operations on the account model: the agent record (status,
// application, update), the USDT withdrawal (options, withdraw) and the points (redeem,
// history). They live with the store, which owns the requests, and keep their results in
// the account model's per-user state.
//
// A call with callbacks always runs onDone first; a failure then goes through the model's
// handleUserError ("invalid token" and "invalid user" end the session) and on to onError.
// Loads without callbacks report failures the same way and keep what was kept before.
#include "app/account/model/user_model.h"
#include "app/store/records/agent_status.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace velmor::app {

using AgentCallback = std::function<void(const std::optional<AgentStatus>& status)>;
using RewardReplyCallback = std::function<void(const Json& data)>;

// The fetch markers (and in-flight marks) of the loads.
inline constexpr const char* kAgentStatusMarker = "agent_status";
inline constexpr const char* kWithdrawalOptionsMarker = "withdrawal_options";
inline constexpr const char* kPointsHistoryMarker = "share_history";

// Loads the agent record when "agent_status" is stale for `maxAge` (and no load runs): the
// reply's "agent" map becomes the kept record, none without one; onLoaded gets the kept
// record; then the load is marked fetched and the model notifies.
QCoro::Task<void> loadAgentStatus(UserModel& model, std::optional<std::chrono::milliseconds> maxAge = std::nullopt,
                                  AgentCallback onLoaded = {});

// Applies for the programme: the reply's "agent" becomes the kept record (none without
// one), then onDone, onSuccess with the kept record, and a notification.
QCoro::Task<void> applyForAgent(UserModel& model, ErrorCallback onError = {}, DoneCallback onDone = {},
                                AgentCallback onSuccess = {});

// Saves the contact e-mail and the wallet address as typed; the reply's "agent" becomes the
// kept record, then onDone, onSuccess and a notification.
QCoro::Task<void> updateAgent(UserModel& model, QString email, QString walletAddress, ErrorCallback onError = {},
                              DoneCallback onDone = {}, AgentCallback onSuccess = {});

// Loads the withdrawal options when "withdrawal_options" is stale for `maxAge`: the
// reply's "options" (none: an empty list) replace the kept list; marked fetched, notifies.
QCoro::Task<void> loadWithdrawalOptions(UserModel& model,
                                        std::optional<std::chrono::milliseconds> maxAge = std::nullopt);

// Withdraws the option as USDT, then refreshes the account's status (onDone, and onError
// when the refresh fails), then onSuccess with the withdraw reply whatever the refresh gave.
QCoro::Task<void> withdrawUsdt(UserModel& model, QString optionId, ErrorCallback onError = {},
                               DoneCallback onDone = {}, RewardReplyCallback onSuccess = {});

// Redeems the point plan `pid`. "store_credit" (a gift code): onDone, onSuccess with the
// reply, a notification. Any other method ("plan"): the status refresh first (which brings
// the new balance), then onDone and onSuccess with the reply.
QCoro::Task<void> redeemPoints(UserModel& model, QString pid, QString method, ErrorCallback onError = {},
                               DoneCallback onDone = {}, RewardReplyCallback onSuccess = {});

// Loads the points history unless a load runs (it is never marked fetched, so each call
// outside a load reloads): the reply's "points_histories", each item normalised, newest
// "date" first and undated items last, replace the kept history; then the model notifies.
QCoro::Task<void> loadPointsHistory(UserModel& model);

// Extends one history item in place and gives it back: "date" (the local text form of
// "created" read as a service time; none when it does not read), "activityItem" and the
// entries of "desc" when it holds a JSON object, "activity" by "type" when the item has
// none, "type" and "activity" "not_applicable" when it has neither.
Json& normalizePointsHistoryItem(Json& item);
// What an item is about, in the app's language now: the "name" of "desc" when that holds a
// JSON object (its entry of the language), else "desc" itself; none without a "desc", or
// with one that starts as an object and does not read as one.
[[nodiscard]] std::optional<QString> pointsHistoryItemName(const Json& item);
// The default "activity" of a history "type".
[[nodiscard]] QString pointsHistoryActivity(const QString& type);
// The instant of a normalised item's "date"; none without one.
[[nodiscard]] std::optional<DateTime> pointsHistoryDate(const Json& item);

} // namespace velmor::app
