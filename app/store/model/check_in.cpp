/*
 * Sends the daily check-in and keeps its counters and refetch time current. Both kinds of request
 * go through checkInRequest: checkInStatus asks with skipCheckin and copies the counters itself
 * through applyCheckInLimits, while checkIn sends the real check-in and leaves the update to
 * refreshUserStatus. The refetch time sits in one process-wide slot, written by applyCheckInLimits
 * and compared with the clock by checkInRefetchDue. The coroutines that work on a model hold it by
 * QPointer and test it again after waiting, because it may be destroyed meanwhile.
 */
#include "app/store/model/check_in.h"

#include "app/account/model/account_reasons.h"
#include "app/account/model/account_seams.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/text/iso8601.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/time/clock.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/foundation/transport/api_paths.h"

#include <algorithm>
#include <limits>

namespace velmor::app {

namespace {

std::optional<DateTime>& refetchTimeSlot()
{
    static std::optional<DateTime> slot;
    return slot;
}

// A JSON integer that fits the counters; none for anything else (a text, a fraction).
std::optional<qint64> counterAt(const Json& data, const char* key)
{
    const auto it = data.find(key);
    if (it == data.end())
        return std::nullopt;
    // Unsigned is tested first because is_number_integer is also true for unsigned values.
    // 9223372036854775808, one above the qint64 maximum, gives none here instead of wrapping to a
    // negative count.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(value);
    }
    if (it->is_number_integer())
        return it->get<qint64>();
    return std::nullopt;
}

} // namespace

QCoro::Task<Json> checkInRequest(RequestRoutine request, QString token, bool skipCheckin)
{
    RequestOptions options;
    options.body = Json{{"token", toUtf8String(token)}, {"skip_checkin", skipCheckin}};
    const QString path = chooseApiPath(QString::fromLatin1(kLegacyCheckInPath), QString::fromLatin1(kCheckInPath));
    auto sending = request(path, std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);
    Json data = accountReplyData(reply);
    // A missing "status" counts as a refusal too, unless this is a status request.
    if (skipCheckin || textOfKey(data, "status") == QLatin1String("ok"))
        co_return data;
    // A refusal names no message of its own: its reason is the message, so that "invalid
    // token" and "invalid user" end the session as every other refusal of the service does.
    const ApiException refusal = ApiException::fromErrorMap(data);
    if (!textOfKey(data, "message") && refusal.reason())
        throw ApiException(*refusal.reason(), refusal.reason(), data);
    throw refusal;
}

std::optional<DateTime> checkInDate(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    const QString text = toQString(value.get<std::string>());
    const std::optional<DateTime> date = parseServerTime(QStringView(text));
    // The zero date 0001-01-01 has year 1; the comparison also covers year 0, where a shift to
    // local time can move it.
    if (!date || date->fields().year <= 1)
        return std::nullopt;
    return date;
}

void applyCheckInLimits(UserModel& model, const std::optional<Json>& data)
{
    if (!data || !data->is_object())
        return;
    const std::optional<qint64> device = counterAt(*data, "current_device_checkin_count");
    const std::optional<qint64> user = counterAt(*data, "current_user_checkin_count");
    const std::optional<qint64> limit = counterAt(*data, "total_checkin_limit");
    // With user 3, device 5 and limit 10 the session gets 5 and 10. If one of the three is
    // missing, none is written, so count and limit stay from the same reply.
    if (device && user && limit && model.session())
        model.setCheckInCounters(std::max(*user, *device), *limit);
    // Handled apart from the counters, so a reply without them can still move the time. An absent
    // or unusable date keeps the earlier time rather than clearing it.
    if (const auto refetch = data->find("status_refetch_time"); refetch != data->end()) {
        if (std::optional<DateTime> date = checkInDate(*refetch))
            refetchTimeSlot() = *date;
    }
}

const std::optional<DateTime>& checkInRefetchTime()
{
    return refetchTimeSlot();
}

void resetCheckInRefetchTimeForTesting()
{
    refetchTimeSlot().reset();
}

bool checkInRefetchDue()
{
    const std::optional<DateTime>& refetch = refetchTimeSlot();
    if (!refetch)
        return false;
    const std::optional<DateTime> now = DateTime::fromMillisecondsSinceEpoch(clock().nowMs(), false);
    // Strictly before: a refetch time equal to the current millisecond is not due yet.
    return now && *refetch < *now;
}

QCoro::Task<void> checkInStatus(QPointer<UserModel> model)
{
    if (!model || !ApiHosts::hostAnswered() || !model->isLoggedIn())
        co_return;
    // The shared pointer keeps the client alive through the wait, even if the model goes away.
    const std::shared_ptr<ApiClient> api = model->api();
    const QString marker = QString::fromLatin1(kCheckInStatusMarker);
    if (!api || !api->isStale(marker, QString(), /*useServerTime=*/false, kCheckInStatusMaxAge))
        co_return;
    api->setInFlight(marker, true);
    const QString token = model->session() ? model->session()->token : QString();
    std::optional<Json> reply;
    try {
        auto asking = checkInRequest(model->requestRoutine(), token, /*skipCheckin=*/true);
        reply = co_await std::move(asking);
        // Reached only on success, so a failed refresh does not count as a recent one.
        api->markFetched(marker);
    } catch (...) {
        // Silent: the counters stay as they were, and the next session change asks again.
    }
    // Runs after success and failure alike, and before the model check; returning earlier would
    // leave the marker in flight and block later refreshes.
    api->setInFlight(marker, false);
    if (!reply || !model)
        co_return;
    applyCheckInLimits(*model, reply);
    model->notifyListeners();
}

QCoro::Task<void> checkIn(UserModel& model, ErrorCallback onError, DoneCallback onFinally,
                          std::function<void(const Json& reply)> onSuccess)
{
    QPointer<UserModel> self(&model);
    const QString token = model.session() ? model.session()->token : QString();
    std::optional<Json> reply;
    std::exception_ptr failure;
    try {
        auto sending = checkInRequest(model.requestRoutine(), token);
        reply = co_await std::move(sending);
    } catch (...) {
        // Kept for later, so that the model check below comes before any handling of the failure.
        failure = std::current_exception();
    }
    // Without the model none of the three callbacks runs.
    if (!self)
        co_return;
    if (failure) {
        self->handleUserError(failure, std::move(onError), std::move(onFinally));
        co_return;
    }
    StatusRefreshOptions options;
    options.onDone = std::move(onFinally);
    options.onError = std::move(onError);
    // The closure owns a copy of the check-in reply, since the refresh hands over only a User and
    // this reply would otherwise be lost to the caller.
    options.onSuccess = [onSuccess = std::move(onSuccess), data = *reply](const User&) {
        if (onSuccess)
            onSuccess(data);
    };
    auto refreshing = self->refreshUserStatus(std::move(options));
    co_await std::move(refreshing);
}

void installCheckInHooks()
{
    // The model is looked up at each call of the hook, not when the hook is installed.
    accountSeams().checkInStatus = [] { spawn(checkInStatus(appUserModel())); };
}

} // namespace velmor::app
