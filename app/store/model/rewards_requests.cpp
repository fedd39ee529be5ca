/*
 * Sends the rewards calls through the request routine the caller hands in and turns each reply
 * into a data map or an exception. The requests share no state: each builds a JSON body around the
 * token, picks a path and passes both to rewardSend, directly or through rewardOkRequest. Those
 * that accept nothing but "ok" use rewardOkRequest; the agent status, the agent update and the
 * points history call rewardSend themselves because they judge the reply in their own way.
 */
#include "app/store/model/rewards_requests.h"

#include "app/account/model/account_reasons.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/transport/api_paths.h"

#include <stdexcept>

namespace velmor::app {

namespace {

QString rewardPath(const char* text)
{
    return QString::fromLatin1(text);
}

// A missing "status" counts as a refusal too, since an empty optional never equals "ok".
bool rewardSaysOk(const Json& data)
{
    return textOfKey(data, "status") == QLatin1String("ok");
}

// The refusal of a data map that did not say "ok": its reason as the message.
[[noreturn]] void rewardRefuse(const Json& data)
{
    const std::optional<QString> reason = textOfKey(data, "reason");
    // Without a reason there is no service text to carry, so this case is a plain runtime_error
    // and not an ApiException.
    if (!reason)
        throw std::runtime_error("refused without a reason");
    throw ApiException(*reason, reason, data);
}

// The routine, path and body are taken by value, so the coroutine frame owns them until the reply
// is there, even when the caller's own variables are gone.
QCoro::Task<Json> rewardSend(RequestRoutine request, QString path, Json body)
{
    RequestOptions options;
    options.body = std::move(body);
    auto sending = request(std::move(path), std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);
    co_return reply;
}

// The data map of a reply that says "ok"; else the refusal.
QCoro::Task<Json> rewardOkRequest(RequestRoutine request, QString path, Json body)
{
    auto sending = rewardSend(std::move(request), std::move(path), std::move(body));
    const ReplyEnvelope reply = co_await std::move(sending);
    Json data = accountReplyData(reply);
    if (!rewardSaysOk(data))
        rewardRefuse(data);
    co_return data;
}

Json rewardTokenBody(const QString& token)
{
    return Json{{"token", toUtf8String(token)}};
}

} // namespace

QCoro::Task<Json> agentStatusRequest(RequestRoutine request, QString token)
{
    auto sending = rewardSend(std::move(request), rewardPath(kAgentStatusPath), rewardTokenBody(token));
    const ReplyEnvelope reply = co_await std::move(sending);
    Json data = accountReplyData(reply);
    // Data with the reason "not active agent" passes through although its status is not "ok", so a
    // caller has to read the status to tell the two cases apart. A refusal with another reason, or
    // with none, throws.
    if (!rewardSaysOk(data) && textOfKey(data, "reason") != QLatin1String("not active agent"))
        rewardRefuse(data);
    co_return data;
}

QCoro::Task<Json> agentApplyRequest(RequestRoutine request, QString token)
{
    // This function does not suspend itself: the body is built from the token before the call
    // returns, and the task of rewardOkRequest owns all it needs.
    return rewardOkRequest(std::move(request), rewardPath(kAgentApplyPath), rewardTokenBody(token));
}

QCoro::Task<Json> agentUpdateRequest(RequestRoutine request, QString token, QString email, QString walletAddress)
{
    Json body{{"token", toUtf8String(token)},
              {"email", toUtf8String(email)},
              {"usdt_wallet_address", toUtf8String(walletAddress)}};
    // Goes through rewardSend because rewardOkRequest would throw the service's raw reason before
    // the table below could be used.
    auto sending = rewardSend(std::move(request), rewardPath(kAgentUpdatePath), std::move(body));
    const ReplyEnvelope reply = co_await std::move(sending);
    Json data = accountReplyData(reply);
    if (!rewardSaysOk(data)) {
        // l10n-keys: not_active_agent_msg, invalid_withdrawal_info_msg
        static const ReasonTable reasons{
            {{"not active agent"}, {"not_active_agent_msg"}},
            {{"invalid withdrawal info"}, {"invalid_withdrawal_info_msg"}},
        };
        throwRefusal(data, reasons, QString());
    }
    co_return data;
}

QCoro::Task<Json> withdrawalOptionsRequest(RequestRoutine request, QString token)
{
    return rewardOkRequest(std::move(request), rewardPath(kWithdrawalOptionsPath), rewardTokenBody(token));
}

QCoro::Task<Json> withdrawRequest(RequestRoutine request, QString token, QString optionId)
{
    Json body{{"token", toUtf8String(token)}, {"option_id", toUtf8String(optionId)}};
    return rewardOkRequest(std::move(request), rewardPath(kWithdrawPath), std::move(body));
}

QCoro::Task<Json> redeemPointsRequest(RequestRoutine request, QString token, QString pid, QString method)
{
    Json body{{"pid", toUtf8String(pid)}, {"token", toUtf8String(token)}, {"redeem_method", toUtf8String(method)}};
    // The legacy path names its command in the query, the current one in the path itself; the body
    // is the same for both.
    const QString path = chooseApiPath(rewardPath(kLegacyRedeemPointsPath), rewardPath(kRedeemPointsPath));
    return rewardOkRequest(std::move(request), path, std::move(body));
}

QCoro::Task<Json> pointsHistoryRequest(RequestRoutine request, QString token)
{
    const QString path = chooseApiPath(rewardPath(kLegacyPointsHistoryPath), rewardPath(kPointsHistoryPath));
    auto sending = rewardSend(std::move(request), path, rewardTokenBody(token));
    const ReplyEnvelope reply = co_await std::move(sending);
    // An "error" that is present and not null wins over any data. So {"error": null, "data": {"a":
    // 1}} yields {"a": 1}, while {"data": []} falls through to the empty object at the end.
    if (reply.is_object()) {
        if (const auto error = reply.find("error"); error != reply.end() && !error->is_null())
            throw ApiException::fromErrorMap(*error);
        if (const auto data = reply.find("data"); data != reply.end() && data->is_object())
            co_return *data;
    }
    // Callers get an object in every case that does not throw, so they can look up keys without
    // testing the type first.
    co_return Json::object();
}

} // namespace velmor::app
