/*
 * Builds the bodies of the store credit requests and sends them all through creditOkRequest, which
 * returns the data map only when its "status" is "ok". The public functions differ just in path,
 * fields and timeout. A refusal becomes an exception carrying the service's reason, so callers
 * need not check the status again.
 */
#include "app/store/model/credit_requests.h"

#include "app/account/model/account_reasons.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_exceptions.h"

#include <stdexcept>

namespace velmor::app {

namespace {

// The data map of a reply that says "ok"; else a failure with the service's reason.
QCoro::Task<Json> creditOkRequest(RequestRoutine request, QString path, Json body,
                                  std::optional<std::chrono::milliseconds> timeout = std::nullopt)
{
    RequestOptions options;
    options.body = std::move(body);
    // Without a value the request carries no timeout of its own; only the poster e-mail passes
    // one.
    options.timeout = timeout;
    auto sending = request(std::move(path), std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);
    Json data = accountReplyData(reply);
    // A reply with no "status" at all is treated as a refusal as well.
    if (textOfKey(data, "status") != QLatin1String("ok")) {
        const std::optional<QString> reason = textOfKey(data, "reason");
        // ApiException takes the reason as its message, so a refusal without one fails as a plain
        // runtime error.
        if (!reason)
            throw std::runtime_error("refused without a reason");
        throw ApiException(*reason, reason, data);
    }
    co_return data;
}

} // namespace

QCoro::Task<Json> storeCreditsRequest(RequestRoutine request, QString token)
{
    // Not a coroutine itself: it hands on the task of creditOkRequest, whose by-value parameters
    // own the data after this function returns.
    return creditOkRequest(std::move(request), QString::fromLatin1(kStoreCreditsPath),
                           Json{{"token", toUtf8String(token)}});
}

QCoro::Task<Json> posterTextRequest(RequestRoutine request, QString token, QString cardNumber, QString message,
                                    QString senderName)
{
    Json body{{"token", toUtf8String(token)},
              {"cardno", toUtf8String(cardNumber)},
              {"sender_name", toUtf8String(senderName)},
              {"message", toUtf8String(message)}};
    return creditOkRequest(std::move(request), QString::fromLatin1(kPosterTextPath), std::move(body));
}

QCoro::Task<Json> emailPosterRequest(RequestRoutine request, QString token, QString to, QString passType,
                                     std::optional<QString> redeemCode, QString senderName, QString message,
                                     std::optional<QString> qrLink)
{
    Json body{{"token", toUtf8String(token)},
              {"to", toUtf8String(to)},
              {"pass_type", toUtf8String(passType)},
              {"sender_name", toUtf8String(senderName)},
              {"message", toUtf8String(message)}};
    // An absent value leaves the key out, while a present but empty text is sent as an empty
    // string. The same holds for "qr_link".
    if (redeemCode)
        body["redeem_code"] = toUtf8String(*redeemCode);
    if (qrLink)
        body["qr_link"] = toUtf8String(*qrLink);
    // The timeout of 60000 ms gives this call a full minute.
    return creditOkRequest(std::move(request), QString::fromLatin1(kEmailPosterPath), std::move(body),
                           kEmailPosterTimeout);
}

} // namespace velmor::app
