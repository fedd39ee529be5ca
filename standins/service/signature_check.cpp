/*
 * Judges a request by computing its signature again from what arrived and comparing the two texts.
 * JSON bodies and request targets are taken apart in separate methods, but both remove the
 * signature first, test the timestamp's age next, and run the signer last. A request that is both
 * stale and wrongly signed is therefore reported as expired. The caller passes in the current
 * time, and no check changes the object.
 */
#include "standins/service/signature_check.h"

#include "app/foundation/text/json.h"
#include "app/foundation/text/number_parse.h"

namespace velmor::standins {

const char* verdictReason(SignatureVerdict verdict)
{
    switch (verdict) {
    case SignatureVerdict::Valid:
        return "ok";
    case SignatureVerdict::Missing:
        return "sign_missing";
    case SignatureVerdict::Mismatch:
        return "sign_mismatch";
    case SignatureVerdict::Expired:
        return "timestamp_expired";
    case SignatureVerdict::Malformed:
        return "body_malformed";
    }
    return "unknown";
}

SignatureCheck::SignatureCheck(app::RequestSigner signer, std::chrono::milliseconds window)
    : m_signer(std::move(signer)), m_window(window)
{
}

bool SignatureCheck::fresh(std::int64_t timestamp, std::int64_t nowMs) const
{
    const std::int64_t age = nowMs - timestamp;
    // Inclusive in both directions: with a window of 5000 ms, a stamp 5000 ms old or 5000 ms ahead
    // passes, and 5001 ms either way does not.
    return age <= m_window.count() && -age <= m_window.count();
}

SignatureVerdict SignatureCheck::checkBody(const std::string& body, std::int64_t nowMs) const
{
    if (body.empty())
        return SignatureVerdict::Missing;
    app::Json fields;
    try {
        fields = app::Json::parse(body);
    } catch (const app::Json::parse_error&) {
        return SignatureVerdict::Malformed;
    }
    if (!fields.is_object())
        return SignatureVerdict::Malformed;
    const auto sign = fields.find("sign");
    if (sign == fields.end() || !sign->is_string())
        return SignatureVerdict::Missing;
    const QString given = app::toQString(sign->get_ref<const std::string&>());
    // The signature is not part of what was signed, while the timestamp stays in.
    fields.erase("sign");
    const auto timestamp = fields.find("timestamp");
    if (timestamp == fields.end() || !timestamp->is_number_integer() || !fresh(timestamp->get<std::int64_t>(), nowMs))
        return SignatureVerdict::Expired;
    QString expected;
    try {
        expected = m_signer.mapSignature(fields);
    } catch (const std::exception&) {
        return SignatureVerdict::Malformed;
    }
    return expected == given ? SignatureVerdict::Valid : SignatureVerdict::Mismatch;
}

SignatureVerdict SignatureCheck::checkTarget(const std::string& target, std::int64_t nowMs) const
{
    const QString text = app::toQString(target);
    // For "/a?x=1&timestamp=5&sign=ab" the signed text is "/a?x=1&timestamp=5" and the given
    // signature "ab"; the 6 below is the length of "&sign=".
    const qsizetype signAt = text.lastIndexOf(QLatin1String("&sign="));
    if (signAt < 0)
        return SignatureVerdict::Missing;
    const QString signedText = text.left(signAt);
    const QString given = text.mid(signAt + 6);
    const qsizetype stampAt = signedText.lastIndexOf(QLatin1String("timestamp="));
    // Testing for less than 1 keeps the index before the match in range, and the separator rules
    // out longer names such as "mytimestamp=".
    if (stampAt < 1 || (signedText[stampAt - 1] != QLatin1Char('?') && signedText[stampAt - 1] != QLatin1Char('&')))
        return SignatureVerdict::Expired;
    const std::optional<qint64> timestamp = app::parseInteger(QStringView(signedText).mid(stampAt + 10));
    if (!timestamp || !fresh(*timestamp, nowMs))
        return SignatureVerdict::Expired;
    return m_signer.urlSignature(signedText) == given ? SignatureVerdict::Valid : SignatureVerdict::Mismatch;
}

} // namespace velmor::standins
