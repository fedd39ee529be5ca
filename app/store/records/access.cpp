/*
 * Turns a service map into an order record and back. Each field is read by a store_fields rule
 * with its own default, so a bad value costs only that field and what is derived from it.
 * secondsLeft is worked out from end and the clock during filling and does not count down
 * afterwards.
 */
#include "app/store/records/access.h"

#include "app/foundation/l10n/localized_value.h"
#include "app/foundation/text/json_writer.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/time/clock.h"
#include "app/store/records/record_fields.h"

namespace velmor::app {

namespace fields = store_fields;

namespace {

constexpr qint64 kMicrosecondsPerSecond = 1'000'000;

qint64 secondsUntil(const std::optional<DateTime>& end)
{
    if (!end)
        return 0;
    // Both sides are in microseconds. With 1,999,999 left the result is 1; with 999,999 left, or
    // an end already past, it is 0 and never negative.
    const qint64 left = end->microsecondsSinceEpoch() - clock().nowMs() * 1000;
    return left < kMicrosecondsPerSecond ? 0 : left / kMicrosecondsPerSecond;
}

} // namespace

Access Access::fromJson(const Json& map)
{
    Access access;
    access.app = fields::text(map, "app");
    access.oid = fields::text(map, "oid");
    access.pid = fields::text(map, "pid");
    access.name = fields::name(map, "name");
    access.type = fields::text(map, "type");
    access.state = fields::text(map, "state");
    if (access.state)
        access.state = access.state->toLower();
    access.payno = fields::text(map, "payno");
    access.paytime = fields::date(map, "paytime");
    access.time = fields::number(map, "time");
    access.end = fields::date(map, "end");
    access.secondsLeft = secondsUntil(access.end);
    access.flow = fields::number(map, "flow");
    access.link = fields::number(map, "link");
    access.payurl = fields::text(map, "payurl");
    // The payment's amounts are a step of their own: a text that is no JSON object leaves
    // them absent and rmb 0, and nothing else. Null is what toJson writes for absent
    // amounts, so it reads back as absent.
    access.payamount = fields::objectText(map, "payamount", fields::NullValue::IsUnreadable);
    // A map without the "payamount" key gives an empty object, not none, so payamount is then set
    // and rmb reads as 0. The "rmb" entry that toJson writes beside it is not read: rmb is derived
    // again from the amounts.
    if (access.payamount)
        access.rmb = fields::number(*access.payamount, "rmb");
    return access;
}

Json Access::toJson() const
{
    Json map = Json::object();
    map["app"] = optionalText(app);
    map["oid"] = optionalText(oid);
    map["pid"] = optionalText(pid);
    map["name"] = name;
    map["type"] = optionalText(type);
    map["state"] = optionalText(state);
    map["payno"] = optionalText(payno);
    map["paytime"] = fields::utcText(paytime);
    // Written as JSON text because objectText accepts only a text; a nested object would read back
    // as absent amounts and rmb 0.
    map["payamount"] = payamount ? Json(writeCompactJson(*payamount)) : Json(nullptr);
    map["rmb"] = rmb;
    map["time"] = time;
    map["end"] = fields::utcText(end);
    map["flow"] = flow;
    map["link"] = link;
    if (payurl)
        map["payurl"] = toUtf8String(*payurl);
    return map;
}

QString Access::toString() const
{
    return QStringLiteral("Order ") + textForm(toJson());
}

QString Access::displayName() const
{
    return localizedValue(name);
}

} // namespace velmor::app
