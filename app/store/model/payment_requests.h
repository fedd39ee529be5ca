#pragma once
// The three payment requests and the messages their refusals turn into. Each returns the
// reply's data map or throws.
#include "app/account/model/user_model.h"
#include "app/foundation/text/json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmor::app {

inline constexpr const char* kLegacyLinkPaymentPath = "/light/spy/pay/v2";
inline constexpr const char* kPaymentPath = "/api/v3/pay";
inline constexpr const char* kLegacyStorePaymentPath = "/api/app/pay";
inline constexpr const char* kStorePaymentPath = "/api/v3/pay/iap";

// Which request's table a reason is looked up in.
enum class PaymentRequestKind { LegacyLink, Payment, StoreReceipt };

// The translation key of a service reason or message; none when the request's table has
// no row for it.
[[nodiscard]] std::optional<QString> paymentReasonKey(const QString& reason, PaymentRequestKind kind);
// Every key the three tables can name, with "error_500" for the payment's unknown reasons.
[[nodiscard]] QStringList paymentReasonKeys();

// A pay-link payment. On a host of the API kind "1": the legacy request, its fields in
// their fixed order and the coupons joined by ","; on every other host the same as
// sendPayment. A refusal fails with its reason's translation (the reason itself when the
// table has none for it).
QCoro::Task<Json> sendLinkPayment(RequestRoutine request, QString token, QString method, Json body);
// A payment by the current path on every host, posted with the token, the method and the
// body's entries. A refusal fails with its reason's translation ("error_500" when the
// table has none for it).
QCoro::Task<Json> sendPayment(RequestRoutine request, QString token, QString method, Json body);
// An app-store receipt. The data map is returned whatever its status; an error reply
// fails with its message translated when the table knows it.
QCoro::Task<Json> sendStorePayment(RequestRoutine request, QString token, QString method, Json body);

} // namespace velmor::app
