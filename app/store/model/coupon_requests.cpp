/*
 * Asks the service whether coupons apply and turns a refusal into a translated message.
 * couponValidateRequest builds the fields, sends them through sendForStatus and gets back the data
 * with an ok flag; error replies have thrown by then. A refusal's reason is looked up in one
 * ordered table, and the resulting text travels in an ApiException together with the raw reason
 * and the data. Reasons that mean an ended session bypass the table.
 */
#include "app/store/model/coupon_requests.h"

#include "app/account/model/account_error.h"
#include "app/account/model/account_reply.h"
#include "app/foundation/models/formatters.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/placeholders.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/transport/api_paths.h"
#include "app/shell/router/shell_seams.h"

#include <array>
#include <string_view>

namespace velmor::app {

namespace {

// One refusal: the service's exact reason text and the translation key shown for it. An empty
// reason matches everything, so that row has to stay last in the table.
struct CouponReason {
    std::string_view reason;
    const char* key;
};

// Named because couponRefusalMessage compares against it to find the one row whose message takes
// an amount.
constexpr const char* kMinimumAmountReason = "below minimum order amount";

// l10n-keys: inactive_coupon, not_yet_valid_coupon, usage_limit_reached_coupon, usage_limit_reached_user,
// l10n-keys: not_first_time_buyer_coupon, not_paid_user_coupon, minimum_amount_required_coupon, plan_not_found
constexpr std::array<CouponReason, 9> kCouponReasons{{
    {"inactive coupon", "inactive_coupon"},
    {"not yet valid coupon", "not_yet_valid_coupon"},
    {"coupon usage limit reached", "usage_limit_reached_coupon"},
    {"user usage limit reached", "usage_limit_reached_user"},
    {"not first time buyer", "not_first_time_buyer_coupon"},
    {"not paid user", "not_paid_user_coupon"},
    {kMinimumAmountReason, "minimum_amount_required_coupon"},
    {"not found pid", "plan_not_found"},
    {"", "invalid_coupon"},
}};

QString couponText(const QString& key)
{
    return shellSeams().translate(key, std::nullopt);
}

// ": " and the formatted smallest order of the first refused coupon; empty without one.
QString minimumAmountText(const Json& data, const Json& body)
{
    // The currency is the key into "minimum_order_amount": a body with "usd" reads the "usd"
    // entry, and there is no fallback to another currency if that entry is absent.
    QString currency = textOfKey(body, "currency").value_or(QString());
    if (currency.isEmpty())
        currency = QStringLiteral("rmb");
    if (!data.is_object())
        return {};
    const auto refused = data.find("invalid_coupons");
    // The empty test has to come before front(), which is undefined on an empty array.
    if (refused == data.end() || !refused->is_array() || refused->empty() || !refused->front().is_object())
        return {};
    const Json& first = refused->front();
    const auto minimum = first.find("minimum_order_amount");
    if (minimum == first.end() || !minimum->is_object())
        return {};
    const auto amount = minimum->find(toUtf8String(currency));
    if (amount == minimum->end())
        return {};
    // The amount may arrive as a number or as text, so 12.5 and "12.5" give the same result; text
    // that does not parse gives no amount.
    const std::optional<double> number = amount->is_number() ? std::optional<double>(amount->get<double>())
                                                             : parseReal(textForm(*amount));
    if (!number)
        return {};
    return QStringLiteral(": ") + formatCurrency(*number, currency);
}

} // namespace

QStringList couponReasonKeys()
{
    QStringList keys;
    for (const CouponReason& row : kCouponReasons)
        keys << QString::fromLatin1(row.key);
    return keys;
}

QString couponRefusalMessage(const QString& reason, const Json& data, const Json& body)
{
    const std::string text = toUtf8String(reason);
    for (const CouponReason& row : kCouponReasons) {
        // Matching is exact, including case. A reason such as "expired" skips the eight named rows
        // and stops at the empty one, giving "invalid_coupon".
        if (!row.reason.empty() && row.reason != text)
            continue;
        const QString message = couponText(QString::fromLatin1(row.key));
        if (row.reason != kMinimumAmountReason)
            return message;
        PlaceholderValues values;
        // Without a usable amount the placeholder is filled with the empty text, so the message
        // still reads without a dangling colon.
        values.insert(QStringLiteral("amount"), minimumAmountText(data, body));
        return fillPlaceholders(message, {}, values);
    }
    // The table's empty row already answers unknown reasons; this return covers a table without
    // that row.
    return couponText(QStringLiteral("invalid_coupon"));
}

QCoro::Task<StatusReply> sendForStatus(RequestRoutine request, QString path, RequestOptions options)
{
    auto sending = request(std::move(path), std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);
    // Only an error envelope throws here. A refusal comes back with ok false, and a missing
    // "status" counts as not ok, so callers must test the flag.
    if (const Json* error = replyErrorOf(reply))
        throw ApiException::fromErrorMap(*error);
    StatusReply answer;
    answer.data = replyDataOf(reply);
    answer.ok = textOfKey(answer.data, "status") == QLatin1String("ok");
    co_return answer;
}

QCoro::Task<Json> couponValidateRequest(RequestRoutine request, QString token, Json body)
{
    Json fields = Json::object();
    fields["token"] = toUtf8String(token);
    if (body.is_object()) {
        // Written after the token, so a body entry with the same name replaces it. The entries are
        // copied, not moved, because a refusal reads the currency from the body later.
        for (const auto& [key, value] : body.items())
            fields[key] = value;
    }
    RequestOptions options;
    options.body = std::move(fields);
    options.protocol = QStringLiteral("post");
    const QString path =
        chooseApiPath(QString::fromLatin1(kLegacyCouponValidatePath), QString::fromLatin1(kCouponValidatePath));
    auto sending = sendForStatus(std::move(request), path, std::move(options));
    StatusReply reply = co_await std::move(sending);
    Json data = std::move(reply.data);
    if (reply.ok)
        co_return data;
    const std::optional<QString> reason = textOfKey(data, "reason");
    // An ended session keeps its own words, so that the failure end signs the user out.
    if (reason && isInvalidSessionMessage(*reason))
        throw ApiException(*reason, reason, data);
    // A missing reason is looked up as the empty text and so gets "invalid_coupon", while the
    // exception still carries no reason.
    throw ApiException(couponRefusalMessage(reason.value_or(QString()), data, body), reason, data);
}

} // namespace velmor::app
