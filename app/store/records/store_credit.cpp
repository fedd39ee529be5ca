/*
 * Turns the service's map into a record and back under the same keys. Reading gives empty texts
 * for missing number, state, issuer and redeemer, while signature, message and dates stay
 * optional. Writing mirrors that split, and the poster edit relies on it by going out to a map and
 * in again.
 */
#include "app/store/records/store_credit.h"

#include "app/store/records/record_fields.h"

namespace velmor::app {

namespace fields = store_fields;

StoreCredit StoreCredit::fromJson(const Json& map)
{
    StoreCredit credit;
    credit.number = fields::text(map, "number").value_or(QString());
    credit.planName = fields::name(map, "plan_name");
    credit.state = fields::text(map, "state").value_or(QString());
    credit.issuer = fields::text(map, "issuer").value_or(QString());
    credit.redeemer = fields::text(map, "redeemer").value_or(QString());
    credit.senderName = fields::text(map, "sender_name");
    credit.message = fields::text(map, "message");
    credit.time = fields::date(map, "time");
    credit.redeemTime = fields::date(map, "redeem_time");
    credit.expirationDate = fields::date(map, "expiration_date");
    return credit;
}

Json StoreCredit::toJson() const
{
    Json map = Json::object();
    map["number"] = toUtf8String(number);
    map["plan_name"] = planName;
    map["state"] = toUtf8String(state);
    map["issuer"] = toUtf8String(issuer);
    map["redeemer"] = toUtf8String(redeemer);
    // An unset optional leaves its key out instead of writing null, so a reader can tell "not set"
    // from an empty text.
    if (senderName)
        map["sender_name"] = toUtf8String(*senderName);
    if (message)
        map["message"] = toUtf8String(*message);
    if (time)
        map["time"] = fields::utcText(time);
    if (redeemTime)
        map["redeem_time"] = fields::utcText(redeemTime);
    if (expirationDate)
        map["expiration_date"] = fields::utcText(expirationDate);
    return map;
}

StoreCredit StoreCredit::withPosterTexts(const QString& newSenderName, const QString& newMessage) const
{
    // The record itself stays as it is: the edit is made on its map, and the remaining fields,
    // dates included, are written and parsed again.
    Json map = toJson();
    map["sender_name"] = toUtf8String(newSenderName);
    map["message"] = toUtf8String(newMessage);
    return fromJson(map);
}

} // namespace velmor::app
