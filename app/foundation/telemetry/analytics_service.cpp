/*
 * Turns JSON and Qt values into the engine's value types and passes them to an analytics back end.
 * The public calls are plain functions: they prepare the arguments, record properties or defaults
 * in the service where needed, then return the task of a file-local coroutine that makes the
 * back-end call. Exceptions are caught in two places, in several public calls around the
 * preparation and in the coroutines around the awaited call. The recorded maps change before the
 * back end answers, so they show what was requested, not what was accepted.
 */
#include "app/foundation/telemetry/analytics_service.h"

#include "app/foundation/async/no_work.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"

#include <exception>

namespace velmor::app {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::plugins::AnalyticsBackend;

namespace {

// Length is measured in UTF-16 units, not bytes, which is why the text goes through QString. A
// text within the limit is returned as it came.
std::string cutText(const std::string& utf8)
{
    const QString text = toQString(utf8);
    if (text.size() <= kAnalyticsTextLimit)
        return utf8;
    qsizetype length = kAnalyticsTextLimit;
    // The unit at index 99 is the last one kept. If it opens a surrogate pair, its partner at
    // index 100 would be cut off, so 99 units are kept instead.
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return toUtf8String(text.left(length));
}

std::optional<std::string> optionalUtf8(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return toUtf8String(*text);
}

// The back-end calls run detached from the service object: each holds its own reference
// to the client, so a service replaced by a second registration is not needed afterwards.
QCoro::Task<void> sendEvent(std::shared_ptr<AnalyticsBackend> client, std::string name, EncodableMap parameters)
{
    // Caught here because a failure of the awaited call would otherwise be stored in the task and
    // rethrown to whoever awaits it; the try in logEvent cannot cover what happens after a
    // suspension.
    try {
        (void)co_await client->logEvent(std::move(name), std::move(parameters));
    } catch (...) {
    }
}

QCoro::Task<void> sendDefaults(std::shared_ptr<AnalyticsBackend> client, EncodableMap parameters)
{
    try {
        (void)co_await client->setDefaultEventParameters(std::move(parameters));
    } catch (...) {
    }
}

QCoro::Task<void> sendUserProperty(std::shared_ptr<AnalyticsBackend> client, std::string name,
                                   std::optional<std::string> value)
{
    try {
        (void)co_await client->setUserProperty(std::move(name), std::move(value));
    } catch (...) {
    }
}

QCoro::Task<void> sendUserId(std::shared_ptr<AnalyticsBackend> client, std::optional<std::string> uid)
{
    try {
        (void)co_await client->setUserId(std::move(uid));
    } catch (...) {
    }
}

QCoro::Task<void> sendSessionTimeout(std::shared_ptr<AnalyticsBackend> client, std::int64_t minutes)
{
    try {
        (void)co_await client->setSessionTimeout(minutes);
    } catch (...) {
    }
}

QCoro::Task<void> sendCheckout(std::shared_ptr<AnalyticsBackend> client, double value,
                               std::vector<AnalyticsItem> items, std::optional<std::string> coupon)
{
    try {
        (void)co_await client->logBeginCheckout(value, "CNY", std::move(items), std::move(coupon));
    } catch (...) {
    }
}

// Accepts JSON integers and texts that parse as integers: 30 gives 30, while 30.0, a bool or null
// gives none.
std::optional<std::int64_t> integerOf(const Json& value)
{
    if (value.is_number_integer()) {
        // Unsigned numbers pass the integer test too, so the range is checked before the signed
        // conversion.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return value.get<std::int64_t>();
    }
    if (value.is_string()) {
        if (auto parsed = parseInteger(toQString(value.get_ref<const std::string&>())))
            return static_cast<std::int64_t>(*parsed);
    }
    return std::nullopt;
}

} // namespace

// Only top-level entries are looked at. With `inPlaceOnly`, nulls, lists and nested maps stay as
// they are, and texts inside them are not cut. A value that is not a map is left unchanged.
std::optional<Json> normaliseAnalyticsParams(Json* parameters, bool inPlaceOnly)
{
    if (!parameters || parameters->is_null())
        return std::nullopt;
    if (parameters->is_object()) {
        for (auto& [name, value] : parameters->items()) {
            (void)name;
            if (value.is_boolean())
                value = value.get<bool>() ? 1 : 0;
            else if (!inPlaceOnly && !value.is_string() && !value.is_number())
                value = toUtf8String(textForm(value));
            // Runs after the conversion, so the long text form of a list or nested map is cut as
            // well.
            if (value.is_string())
                value = cutText(value.get_ref<const std::string&>());
        }
    }
    if (inPlaceOnly)
        return std::nullopt;
    return *parameters;
}

EncodableValue toEncodable(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return EncodableValue();
    case Json::value_t::boolean:
        return EncodableValue(value.get<bool>());
    case Json::value_t::number_integer:
        return EncodableValue(static_cast<std::int64_t>(value.get<std::int64_t>()));
    case Json::value_t::number_unsigned:
        // Above 9223372036854775807 the number no longer fits the signed type and goes out as a
        // double, which may lose its low digits.
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return EncodableValue(static_cast<double>(value.get<std::uint64_t>()));
        return EncodableValue(static_cast<std::int64_t>(value.get<std::uint64_t>()));
    case Json::value_t::number_float:
        return EncodableValue(value.get<double>());
    case Json::value_t::string:
        return EncodableValue(value.get<std::string>());
    case Json::value_t::binary:
        return EncodableValue(std::vector<std::uint8_t>(value.get_binary().begin(), value.get_binary().end()));
    case Json::value_t::array: {
        EncodableList list;
        for (const Json& item : value)
            list.push_back(toEncodable(item));
        return EncodableValue(std::move(list));
    }
    case Json::value_t::object:
        return EncodableValue(toEncodableMap(value));
    }
    return EncodableValue();
}

EncodableMap toEncodableMap(const Json& object)
{
    EncodableMap map;
    // A non-map gives an empty map, so logEvent with a list still sends the event, without
    // parameters.
    if (!object.is_object())
        return map;
    for (const auto& [name, value] : object.items())
        map.set(EncodableValue(name), toEncodable(value));
    return map;
}

AnalyticsService::AnalyticsService(std::shared_ptr<AnalyticsBackend> client) : m_client(std::move(client)) {}

QCoro::Task<void> AnalyticsService::logEvent(QString name, Json parameters)
{
    if (!m_client)
        return noWork();
    try {
        // The returned copy is not needed; the change made to `parameters` itself is what gets
        // sent.
        normaliseAnalyticsParams(&parameters);
        return sendEvent(m_client, toUtf8String(name), toEncodableMap(parameters));
    } catch (...) {
        return noWork();
    }
}

QCoro::Task<void> AnalyticsService::setDefaultParameters(Json parameters)
{
    if (!m_client)
        return noWork();
    try {
        normaliseAnalyticsParams(&parameters, /*inPlaceOnly=*/true);
        if (parameters.is_object()) {
            // Merged by name: defaults from earlier calls stay recorded, while only this call's
            // entries are sent.
            for (const auto& [name, value] : parameters.items())
                m_defaultParameters[name] = value;
        }
        return sendDefaults(m_client, toEncodableMap(parameters));
    } catch (...) {
        return noWork();
    }
}

QCoro::Task<void> AnalyticsService::setUserProperty(QString name, std::optional<QString> value)
{
    if (!m_client)
        return noWork();
    try {
        const std::string key = toUtf8String(name);
        // An absent value is recorded as JSON null rather than erased, so the name stays in the
        // map.
        m_userProperties[key] = value ? Json(toUtf8String(*value)) : Json(nullptr);
        return sendUserProperty(m_client, key, optionalUtf8(value));
    } catch (...) {
        return noWork();
    }
}

QCoro::Task<void> AnalyticsService::setUserId(std::optional<QString> uid)
{
    if (!m_client)
        return noWork();
    try {
        // Shares its map with setUserProperty, so a property named "uid" set there replaces this
        // entry.
        m_userProperties["uid"] = uid ? Json(toUtf8String(*uid)) : Json(nullptr);
        return sendUserId(m_client, optionalUtf8(uid));
    } catch (...) {
        return noWork();
    }
}

QCoro::Task<void> AnalyticsService::applySessionTimeout(Json configValues)
{
    if (!m_client || !configValues.is_object())
        return noWork();
    const auto it = configValues.find("session_timeout_duration");
    if (it == configValues.end())
        return noWork();
    // A setting that does not read as an integer sends nothing, just like a missing one.
    const std::optional<std::int64_t> minutes = integerOf(*it);
    if (!minutes)
        return noWork();
    return sendSessionTimeout(m_client, *minutes);
}

QCoro::Task<void> AnalyticsService::logPurchase(std::optional<QString> coupon, std::vector<AnalyticsItem> items,
                                                double value)
{
    // The attribution hook that follows a checkout does noWork in this build.
    if (!m_client)
        return noWork();
    return sendCheckout(m_client, value, std::move(items), optionalUtf8(coupon));
}

// A coroutine, unlike logEvent, so its frame owns `service` across the await. `service` must not
// be null.
QCoro::Task<void> logEventDetached(std::shared_ptr<AnalyticsService> service, QString name, Json parameters)
{
    co_await service->logEvent(std::move(name), std::move(parameters));
}

} // namespace velmor::app
