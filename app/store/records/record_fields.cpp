/*
 * Reads single values out of service maps and turns whatever does not fit into a default, so the
 * records can be filled without error handling. The numeric and date rules start from text(), so
 * they work on the value's text form. truth and name look at the raw value through valueOf, and
 * objectText does its own lookup because it must tell a missing key from null.
 */
#include "app/store/records/record_fields.h"

#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/config_values.h"
#include "app/foundation/text/iso8601.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"

#include <cmath>

namespace velmor::app::store_fields {

namespace {

// Null and missing are the same here. The pointer leads into the map and must not outlive it.
const Json* valueOf(const Json& map, std::string_view key)
{
    if (!map.is_object())
        return nullptr;
    const auto it = map.find(key);
    return it == map.end() || it->is_null() ? nullptr : &*it;
}

} // namespace

std::optional<QString> text(const Json& map, std::string_view key)
{
    return textOfKey(map, key);
}

std::optional<double> real(const Json& map, std::string_view key)
{
    const std::optional<QString> raw = text(map, key);
    return raw ? parseReal(*raw) : std::nullopt;
}

std::optional<qint64> integer(const Json& map, std::string_view key)
{
    const std::optional<QString> raw = text(map, key);
    return raw ? parseInteger(*raw) : std::nullopt;
}

// 2.5 gives 2 truncated and 3 rounded; -2.5 gives -2 and -3.
std::optional<qint64> whole(double value, Whole rule)
{
    // std::round takes halves away from zero; the range check is truncateToInteger's.
    return truncateToInteger(rule == Whole::Rounded && std::isfinite(value) ? std::round(value) : value);
}

// "12.9" gives 12. The value passes through a double, so whole numbers beyond 2^53 can lose their
// last digits; integer() does not take that step.
qint64 number(const Json& map, std::string_view key)
{
    const std::optional<double> value = real(map, key);
    return value ? whole(*value).value_or(0) : 0;
}

bool truth(const Json& map, std::string_view key)
{
    const Json* value = valueOf(map, key);
    return value && isTruthy(*value);
}

std::optional<DateTime> date(const Json& map, std::string_view key)
{
    return parseServerTime(text(map, key));
}

Json name(const Json& map, std::string_view key)
{
    const Json* value = valueOf(map, key);
    return value ? decodeJsonObjectOrText(*value) : Json(nullptr);
}

// Null is the caller's choice: Plan lets it read as an empty object, Access as none. The text
// {"rmb":100} gives the object, while [1] or an object that is not wrapped in a text gives none.
std::optional<Json> objectText(const Json& map, std::string_view key, NullValue null)
{
    if (!map.is_object())
        return std::nullopt;
    const auto it = map.find(key);
    if (it == map.end() || (it->is_null() && null == NullValue::IsAbsent))
        return Json::object();
    // Has to come before get_ref, which throws when the value is not a string.
    if (!it->is_string())
        return std::nullopt;
    std::optional<Json> decoded = parseJsonOrNone(it->get_ref<const std::string&>());
    if (!decoded || !decoded->is_object())
        return std::nullopt;
    return decoded;
}

Json utcText(const std::optional<DateTime>& value)
{
    return value ? Json(toUtf8String(utcIsoText(*value))) : Json(nullptr);
}

} // namespace velmor::app::store_fields
