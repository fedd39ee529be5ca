#pragma once
// The requests of the rewards programme: the agent record (status, application, update),
// the USDT withdrawal (options, withdraw), the points redemption and the points history.
// Each gives the reply's data map, or fails: ApiException for an error reply, and for a
// refusal (a "status" other than "ok") an error whose message is the service's reason
// (translated where a request says so).
#include "app/account/model/user_model.h"
#include "app/foundation/text/json.h"

#include <QCoroTask>
#include <QString>

namespace velmor::app {

// One path for both API kinds.
inline constexpr const char* kAgentStatusPath = "/api/v3/user/agent/status";
inline constexpr const char* kAgentApplyPath = "/api/v3/user/agent/apply";
inline constexpr const char* kAgentUpdatePath = "/api/v3/user/agent/update";
inline constexpr const char* kWithdrawalOptionsPath = "/api/v3/user/usdt/withdrawal-options";
inline constexpr const char* kWithdrawPath = "/api/v3/user/usdt/withdraw";
// The legacy family's path, then the current one.
inline constexpr const char* kLegacyRedeemPointsPath = "/light/dispatch/v2?cmd=exchange";
inline constexpr const char* kRedeemPointsPath = "/api/v3/points/redeem";
inline constexpr const char* kLegacyPointsHistoryPath = "/api/app/user/points_history";
inline constexpr const char* kPointsHistoryPath = "/api/v3/user/points_history";

// The agent record of the account: "ok", and also the refusal "not active agent" (the
// account simply has no active record), yield the data.
QCoro::Task<Json> agentStatusRequest(RequestRoutine request, QString token);
// The account's application to the programme.
QCoro::Task<Json> agentApplyRequest(RequestRoutine request, QString token);
// The agent record's contact e-mail and wallet address, sent as given. The refusals
// "not active agent" and "invalid withdrawal info" fail with the translations of
// "not_active_agent_msg" and "invalid_withdrawal_info_msg".
QCoro::Task<Json> agentUpdateRequest(RequestRoutine request, QString token, QString email, QString walletAddress);
QCoro::Task<Json> withdrawalOptionsRequest(RequestRoutine request, QString token);
QCoro::Task<Json> withdrawRequest(RequestRoutine request, QString token, QString optionId);
// Redeems the point plan `pid` onto the account ("plan") or as a gift code ("store_credit").
QCoro::Task<Json> redeemPointsRequest(RequestRoutine request, QString token, QString pid, QString method);
// The points history: any reply without an error yields its data, whatever its status.
QCoro::Task<Json> pointsHistoryRequest(RequestRoutine request, QString token);

} // namespace velmor::app
