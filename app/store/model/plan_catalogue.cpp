/*
 * Posts the purchase method and token to whichever of the two plans paths chooseApiPath picks,
 * then turns the reply into a data map or an exception.
 */
#include "app/store/model/plan_catalogue.h"

#include "app/account/model/account_reasons.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/transport/api_paths.h"

#include <stdexcept>

namespace velmor::app {

QCoro::Task<Json> fetchPlans(RequestRoutine request, QString method, QString token)
{
    RequestOptions options;
    options.body = Json{{"method", toUtf8String(method)}, {"token", toUtf8String(token)}};
    const QString path = chooseApiPath(QString::fromLatin1(kLegacyPlansPath), QString::fromLatin1(kPlansPath));
    auto sending = request(path, std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);
    Json data = accountReplyData(reply);
    if (textOfKey(data, "status") == QLatin1String("ok"))
        co_return data;
    // A reply without a status is refused too, since a missing text never equals "ok". The whole
    // data map travels in the exception beside the reason.
    const std::optional<QString> reason = textOfKey(data, "reason");
    if (!reason)
        throw std::runtime_error("plans refused without a reason");
    throw ApiException(*reason, reason, data);
}

} // namespace velmor::app
