/*
 * Fetches the user's coupons and replaces the model's two lists with them. loadUserCoupons sets
 * the in-flight mark, awaits fetchUserCoupons and clears the mark again on failure, on success and
 * when the model has gone meanwhile. The lists are touched only after the whole reply has arrived,
 * so a failed load leaves both as they were.
 */
#include "app/store/model/user_coupon_calls.h"

#include "app/store/model/coupon_requests.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_exceptions.h"

#include <QPointer>

#include <exception>
#include <vector>

namespace velmor::app {

namespace {

std::vector<UserCoupon> couponsOfList(const Json& data, const char* key)
{
    std::vector<UserCoupon> coupons;
    if (!data.is_object())
        return coupons;
    const auto it = data.find(key);
    if (it == data.end() || !it->is_array())
        return coupons;
    for (const Json& element : *it)
        coupons.push_back(UserCoupon::fromJson(element));
    return coupons;
}

} // namespace

QCoro::Task<Json> fetchUserCoupons(RequestRoutine request, QString token)
{
    RequestOptions options;
    options.body = Json{{"token", toUtf8String(token)}};
    auto sending = sendForStatus(std::move(request), QString::fromLatin1(kUserCouponsPath), std::move(options));
    StatusReply reply = co_await std::move(sending);
    Json data = std::move(reply.data);
    if (reply.ok)
        co_return data;
    const std::optional<QString> reason = textOfKey(data, "reason");
    // The message falls back to the empty text, while the second argument still tells an absent
    // reason from an empty one.
    throw ApiException(reason.value_or(QString()), reason, data);
}

QCoro::Task<void> loadUserCoupons(UserModel& model)
{
    // The model may be destroyed while the request is awaited. The QPointer then turns null, and
    // the shared pointer to the client allows the mark to be cleared without the model.
    QPointer<UserModel> self(&model);
    const std::shared_ptr<ApiClient> api = model.api();
    const QString marker = QString::fromLatin1(kUserCouponsMarker);
    if (api && !api->isStale(marker, QString(), /*useServerTime=*/false))
        co_return;
    if (api)
        api->setInFlight(marker, true);
    const QString token = model.session() ? model.session()->token : QString();
    std::exception_ptr failure;
    Json data;
    try {
        auto fetching = fetchUserCoupons(model.requestRoutine(), token);
        data = co_await std::move(fetching);
    } catch (...) {
        // Kept until after the handler, so that the mark is cleared before handleUserError runs.
        failure = std::current_exception();
    }
    if (failure) {
        if (api)
            api->setInFlight(marker, false);
        if (self)
            self->handleUserError(failure);
        co_return;
    }
    if (!self) {
        if (api)
            api->setInFlight(marker, false);
        co_return;
    }
    self->usableCoupons() = couponsOfList(data, "unused_coupons");
    self->unusableCoupons() = couponsOfList(data, "used_coupons");
    if (api) {
        api->markFetched(marker);
        api->setInFlight(marker, false);
    }
    // Comes last, so listeners find both new lists and the load no longer in flight.
    self->notifyListeners();
}

} // namespace velmor::app
