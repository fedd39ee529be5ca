/*
 * Sends payments and store receipts and turns the service's refusals into translated messages.
 * sendLinkPayment picks between the legacy link request and sendPayment by the host's kind; both
 * end in acceptedData, which returns the data of an "ok" reply or throws. sendStorePayment shares
 * the field building but not that check: it translates the message of an error envelope and
 * otherwise returns the data with its status unread. One reason table serves the three kinds of
 * request, with a flag per kind saying which rows apply.
 */
#include "app/store/model/payment_requests.h"

#include "app/account/model/account_reasons.h"
#include "app/account/model/account_reply.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/foundation/transport/api_paths.h"
#include "app/shell/router/shell_seams.h"

#include <array>
#include <string_view>

namespace velmor::app {

namespace {

// One refusal reason with its translation key and the kinds of request that may use it. The reason
// must equal the service's text exactly.
struct ReasonKey {
    std::string_view reason;
    const char* key;
    // Whether the legacy link request, the payment and the receipt look this reason up.
    bool legacyLink;
    bool payment;
    bool storeReceipt;
};

// The first seven rows apply to all three kinds, the last three coupon rows to the payment alone.
// "not found coupon" therefore has a key for a payment but none for a legacy link or a receipt.
constexpr std::array<ReasonKey, 10> kReasonKeys{{
    {"not found payment", "payment_gateway_error", true, true, true},
    {"invalid bill", "payment_gateway_error", true, true, true},
    {"invalid input", "payment_gateway_error", true, true, true},
    {"not connect redis", "payment_gateway_error", true, true, true},
    {"invalid amount", "payment_invalid_amount", true, true, true},
    {"system busy", "payment_gateway_busy", true, true, true},
    {"not found pid", "plan_not_found", true, true, true},
    {"not found coupon", "coupon_not_found", false, true, false},
    {"found duplicate coupon", "duplicate_coupon", false, true, false},
    {"invalid coupon", "invalid_coupon_code", false, true, false},
}};

QString translated(const QString& key)
{
    return shellSeams().translate(key, std::nullopt);
}

// The fields of a payment: the token, the method, then every entry of the body.
Json paymentFields(const QString& token, const QString& method, const Json& body)
{
    Json fields = Json::object();
    fields["token"] = toUtf8String(token);
    fields["method"] = toUtf8String(method);
    if (body.is_object()) {
        // Body entries come last, so one named "token" or "method" replaces the value set above. A
        // body that is not an object adds nothing.
        for (const auto& [key, value] : body.items())
            fields[key] = value;
    }
    return fields;
}

// Posts the token, the method and the body's entries, whatever the host's kind.
QCoro::Task<ReplyEnvelope> postPayment(RequestRoutine request, QString path, QString token, QString method, Json body)
{
    RequestOptions options;
    options.body = paymentFields(token, method, body);
    options.protocol = QStringLiteral("post");
    auto sending = request(std::move(path), std::move(options));
    ReplyEnvelope reply = co_await std::move(sending);
    co_return reply;
}

QString textOrEmpty(const Json& body, std::string_view key)
{
    return textOfKey(body, key).value_or(QString());
}

// The coupons as one text: each item's text form, joined by ",".
QString joinedCoupons(const Json& body)
{
    QStringList coupons;
    if (body.is_object()) {
        const auto it = body.find("coupons");
        if (it != body.end() && it->is_array()) {
            // Items A1 and B2 become "A1,B2". A missing or empty list gives the empty text, so the
            // legacy request still carries the field.
            for (const Json& coupon : *it)
                coupons << textForm(coupon);
        }
    }
    return coupons.join(QLatin1Char(','));
}

Json legacyLinkFields(const QString& token, const QString& method, const Json& body)
{
    // Takes only the named entries from the body and drops others, unlike paymentFields, which
    // passes them all on. A new body entry has to be added here to reach the legacy path.
    Json fields = Json::object();
    fields["pid"] = toUtf8String(textOrEmpty(body, "pid"));
    fields["currency"] = toUtf8String(textOrEmpty(body, "currency"));
    fields["method"] = toUtf8String(method);
    // Sent as "0" when the body names no link, whereas the other absent texts are sent empty.
    fields["link"] = toUtf8String(textOfKey(body, "link").value_or(QStringLiteral("0")));
    fields["token"] = toUtf8String(token);
    fields["coupons"] = toUtf8String(joinedCoupons(body));
    // The only field left out when the body lacks it.
    if (const std::optional<QString> from = textOfKey(body, "upgrading_from_oid"))
        fields["upgrading_from_oid"] = toUtf8String(*from);
    return fields;
}

// The data of an "ok" reply; any other status fails with the message of its reason.
Json acceptedData(const ReplyEnvelope& reply, PaymentRequestKind kind)
{
    Json data = accountReplyData(reply);
    if (textOfKey(data, "status") == QLatin1String("ok"))
        return data;
    const std::optional<QString> reason = textOfKey(data, "reason");
    // A missing reason is looked up as the empty text, which has no row, and so takes the
    // fallbacks below.
    const std::optional<QString> key = paymentReasonKey(reason.value_or(QString()), kind);
    QString message;
    // For "not found coupon" a payment shows the translation of "coupon_not_found", while a legacy
    // link finds no key and shows the reason itself. An unknown reason becomes "error_500" for a
    // payment. The exception keeps the raw reason beside the message in every case.
    if (key)
        message = translated(*key);
    else if (kind == PaymentRequestKind::Payment)
        message = translated(QStringLiteral("error_500"));
    else
        message = reason.value_or(QString());
    throw ApiException(message, reason, data);
}

} // namespace

std::optional<QString> paymentReasonKey(const QString& reason, PaymentRequestKind kind)
{
    const std::string text = toUtf8String(reason);
    for (const ReasonKey& row : kReasonKeys) {
        // Chooses the flag that belongs to the kind; a new kind would fall through to the
        // receipt's flag unless it is added here.
        const bool inTable = kind == PaymentRequestKind::LegacyLink ? row.legacyLink
            : kind == PaymentRequestKind::Payment                   ? row.payment
                                                                    : row.storeReceipt;
        if (inTable && row.reason == text)
            return QString::fromLatin1(row.key);
    }
    return std::nullopt;
}

QStringList paymentReasonKeys()
{
    QStringList keys;
    for (const ReasonKey& row : kReasonKeys) {
        // Four rows share "payment_gateway_error", so the ten rows give seven different keys.
        if (!keys.contains(QLatin1String(row.key)))
            keys << QString::fromLatin1(row.key);
    }
    // Not in the table, but acceptedData uses it as the payment's fallback, so it is listed as the
    // eighth key.
    keys << QStringLiteral("error_500");
    return keys;
}

QCoro::Task<Json> sendLinkPayment(RequestRoutine request, QString token, QString method, Json body)
{
    // Every kind but "1" takes the common payment path, so its refusals use the payment's rows,
    // coupon reasons and "error_500" included.
    if (ApiHosts::apiKind() != QLatin1String("1")) {
        auto paying = sendPayment(std::move(request), std::move(token), std::move(method), std::move(body));
        Json data = co_await std::move(paying);
        co_return data;
    }
    RequestOptions options;
    // The legacy request sets no protocol here, while postPayment asks for "post".
    options.body = legacyLinkFields(token, method, body);
    auto sending = request(QString::fromLatin1(kLegacyLinkPaymentPath), std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);
    co_return acceptedData(reply, PaymentRequestKind::LegacyLink);
}

QCoro::Task<Json> sendPayment(RequestRoutine request, QString token, QString method, Json body)
{
    // The path does not depend on the host's kind; a caller that needs the legacy link has to use
    // sendLinkPayment.
    auto sending = postPayment(std::move(request), QString::fromLatin1(kPaymentPath), token, method, body);
    const ReplyEnvelope reply = co_await std::move(sending);
    co_return acceptedData(reply, PaymentRequestKind::Payment);
}

QCoro::Task<Json> sendStorePayment(RequestRoutine request, QString token, QString method, Json body)
{
    // Only the path differs between host kinds; the fields and the protocol stay the same.
    const QString path =
        chooseApiPath(QString::fromLatin1(kLegacyStorePaymentPath), QString::fromLatin1(kStorePaymentPath));
    auto sending = postPayment(std::move(request), path, token, method, body);
    const ReplyEnvelope reply = co_await std::move(sending);
    // For receipts the known reasons are looked up in the error map's "message", not in a "reason"
    // of the data.
    if (const Json* error = replyErrorOf(reply)) {
        // A copy, because the pointer gives read-only access to the reply. A message with no row
        // stays as the service sent it, and the map's other entries are kept for the exception.
        Json map = *error;
        if (const std::optional<QString> message = textOfKey(map, "message")) {
            if (const std::optional<QString> key = paymentReasonKey(*message, PaymentRequestKind::StoreReceipt))
                map["message"] = toUtf8String(translated(*key));
        }
        throw ApiException::fromErrorMap(map);
    }
    // The status is not examined, so a refusal sent as plain data comes back like a success and
    // the caller has to read "status" itself.
    co_return replyDataOf(reply);
}

} // namespace velmor::app
