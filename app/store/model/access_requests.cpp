/*
 * Builds the requests for bought plans in the same steps: fill a body, let chooseApiPath pick one
 * of two paths, send through the given routine and reduce the reply. All but the plan switch pass
 * the reply through okData, so a refusal reaches the awaiting caller as an exception. Routine and
 * texts are taken by value, which keeps them alive in the coroutine while it waits.
 */
#include "app/store/model/access_requests.h"

#include "app/account/model/account_reasons.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/transport/api_paths.h"

#include <stdexcept>

namespace velmor::app {

namespace {

// The data map of a reply that says "ok"; else the refusal's reason as the failure.
Json okData(const ReplyEnvelope& reply)
{
    Json data = accountReplyData(reply);
    if (textOfKey(data, "status") == QLatin1String("ok"))
        return data;
    const std::optional<QString> reason = textOfKey(data, "reason");
    // A refusal without a reason has no text to pass on, so it fails with a plain runtime_error,
    // not an ApiException.
    if (!reason)
        throw std::runtime_error("accesses refused without a reason");
    // The reason serves both as the message and as the separate reason field, and the whole data
    // map travels along for handlers that need more.
    throw ApiException(*reason, reason, data);
}

std::optional<Access> accessOf(const Json& data, const char* key)
{
    // The key is tested before it is read, because indexing a const map cannot add a missing
    // entry. A null or text value counts as no access too.
    if (!data.is_object() || !data.contains(key) || !data[key].is_object())
        return std::nullopt;
    return Access::fromJson(data[key]);
}

} // namespace

QCoro::Task<Json> fetchAccesses(RequestRoutine request, QString token, std::optional<std::chrono::milliseconds> timeout)
{
    RequestOptions options;
    options.body = Json{{"token", toUtf8String(token)}};
    options.timeout = timeout;
    const QString path = chooseApiPath(QString::fromLatin1(kLegacyAccessesPath), QString::fromLatin1(kAccessesPath));
    auto sending = request(path, std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);
    co_return okData(reply);
}

QCoro::Task<OrderAccess> fetchOrderAccess(RequestRoutine request, QString oid, bool includeUpgrade, QString token)
{
    RequestOptions options;
    Json body{{"oid", toUtf8String(oid)}, {"token", toUtf8String(token)}};
    // Sent as the text "true", not as a JSON boolean; without an upgrade request the key is left
    // out altogether.
    if (includeUpgrade)
        body["include_upgrade_access"] = "true";
    options.body = std::move(body);
    const QString path =
        chooseApiPath(QString::fromLatin1(kLegacyOrderAccessPath), QString::fromLatin1(kOrderAccessPath));
    auto sending = request(path, std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);
    const Json data = okData(reply);
    co_return OrderAccess{accessOf(data, "access"), accessOf(data, "upgrade_access")};
}

QCoro::Task<User> switchPlanRequest(RequestRoutine request, QString token, QString oid)
{
    RequestOptions options;
    options.body = Json{{"token", toUtf8String(token)}, {"oid", toUtf8String(oid)}};
    const QString path =
        chooseApiPath(QString::fromLatin1(kLegacyPlanSwitchPath), QString::fromLatin1(kPlanSwitchPath));
    auto sending = request(path, std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);
    // okData is left out on purpose of the contract: a status other than "ok" does not throw here,
    // and the caller has to look at the returned session.
    co_return User::fromResponse(accountReplyData(reply));
}

QCoro::Task<bool> cancelUpgradeRequest(RequestRoutine request, QString fromOid, QString token)
{
    RequestOptions options;
    options.body = Json{{"upgrading_from_oid", toUtf8String(fromOid)}, {"token", toUtf8String(token)}};
    const QString path =
        chooseApiPath(QString::fromLatin1(kLegacyUpgradeCancelPath), QString::fromLatin1(kUpgradeCancelPath));
    auto sending = request(path, std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);
    // Called only for its exception on a refusal; the data is not needed. The result is therefore
    // true or a failure, and AccessModel::cancelUpgrade is what turns the failure into false.
    okData(reply);
    co_return true;
}

QCoro::Task<Json> fetchUpgradeDiscount(RequestRoutine request, QString fromOid, qint64 devices,
                                       std::optional<QString> pid, QString token)
{
    Json body{{"upgrading_from_oid", toUtf8String(fromOid)}, {"token", toUtf8String(token)}};
    if (pid)
        body["pid"] = toUtf8String(*pid);
    // The count goes out as text: 3 becomes "3", while 0 or a negative count sends no "link".
    if (devices > 0)
        body["link"] = std::to_string(devices);
    RequestOptions options;
    options.body = std::move(body);
    const QString path =
        chooseApiPath(QString::fromLatin1(kLegacyUpgradeDiscountPath), QString::fromLatin1(kUpgradeDiscountPath));
    auto sending = request(path, std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);
    co_return okData(reply);
}

} // namespace velmor::app
