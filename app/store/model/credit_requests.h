#pragma once
// The requests of the store credits (gift codes): the account's credit list, the poster
// texts of a credit and the poster sent by e-mail. One path for both API kinds. Each gives
// the reply's data map, or fails: ApiException for an error reply, and for a refusal (a
// "status" other than "ok") an error whose message is the service's reason.
#include "app/account/model/user_model.h"
#include "app/foundation/text/json.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace velmor::app {

inline constexpr const char* kStoreCreditsPath = "/api/v3/store_credit/get";
inline constexpr const char* kPosterTextPath = "/api/v3/store_credit/poster/update";
inline constexpr const char* kEmailPosterPath = "/api/v3/email/poster";
// An e-mail takes the service longer than other calls.
inline constexpr std::chrono::milliseconds kEmailPosterTimeout{60000};

QCoro::Task<Json> storeCreditsRequest(RequestRoutine request, QString token);
// Sends the credit's new signature and message as given.
QCoro::Task<Json> posterTextRequest(RequestRoutine request, QString token, QString cardNumber, QString message,
                                    QString senderName);
// Sends the poster to `to`: "redeem_code" and "qr_link" only when given.
QCoro::Task<Json> emailPosterRequest(RequestRoutine request, QString token, QString to, QString passType,
                                     std::optional<QString> redeemCode, QString senderName, QString message,
                                     std::optional<QString> qrLink);

} // namespace velmor::app
