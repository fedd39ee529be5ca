/*
 * Holds the out-of-line half of the route value types: lookup and insertion for the ordered map,
 * conversion from and to Json, equality, and the text form of a value. Conversion recurses through
 * lists and maps, and what Json cannot express is reduced to null on the way out. The text form
 * builds on that conversion, after dealing with the values it would lose.
 */
#include "app/shell/router/route_value.h"

#include "app/foundation/text/text_form.h"
#include "app/shell/router/route_extra_codec.h"

#include <algorithm>
#include <limits>

namespace velmor::app {

// Defaulted here, not in the class: the entries hold RouteValue, which is only forward declared at
// that point because its variant in turn holds a RouteMap.
RouteMap::RouteMap() = default;
RouteMap::RouteMap(const RouteMap&) = default;
RouteMap::RouteMap(RouteMap&&) noexcept = default;
RouteMap& RouteMap::operator=(const RouteMap&) = default;
RouteMap& RouteMap::operator=(RouteMap&&) noexcept = default;
RouteMap::~RouteMap() = default;

// A repeated key keeps its first place but takes the last value: a=1, b=2, a=3 gives a=3, b=2.
RouteMap::RouteMap(std::initializer_list<Entry> entries)
{
    for (const auto& entry : entries)
        insertOrAssign(entry.first, entry.second);
}

// A linear scan. A key stored with a null value still yields a pointer, so null means only that
// the key is missing. The pointer lasts until the map is next changed.
const RouteValue* RouteMap::find(const QString& key) const
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.first == key; });
    return it == m_entries.end() ? nullptr : &it->second;
}

void RouteMap::insertOrAssign(const QString& key, RouteValue value)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.first == key; });
    if (it != m_entries.end())
        it->second = std::move(value);
    else
        m_entries.emplace_back(key, std::move(value));
}

std::size_t RouteMap::size() const
{
    return m_entries.size();
}

bool RouteMap::empty() const
{
    return m_entries.empty();
}

// Order counts: the same pairs inserted in a different order compare unequal.
bool operator==(const RouteMap& a, const RouteMap& b)
{
    return a.m_entries == b.m_entries;
}

bool operator==(const RouteSet& a, const RouteSet& b)
{
    return a.items == b.items;
}

RouteValue RouteValue::fromJson(const Json& json)
{
    switch (json.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return {};
    case Json::value_t::boolean:
        return RouteValue(json.get<bool>());
    case Json::value_t::number_integer:
        return RouteValue(static_cast<qint64>(json.get<std::int64_t>()));
    case Json::value_t::number_unsigned: {
        const auto value = json.get<std::uint64_t>();
        // Above 9223372036854775807 a cast to qint64 would turn negative, so such a number becomes
        // a double and may lose its low digits.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return RouteValue(static_cast<double>(value));
        return RouteValue(static_cast<qint64>(value));
    }
    case Json::value_t::number_float:
        return RouteValue(json.get<double>());
    case Json::value_t::string:
        return RouteValue(toQString(json.get_ref<const std::string&>()));
    case Json::value_t::array: {
        RouteList list;
        list.reserve(json.size());
        for (const auto& element : json)
            list.push_back(fromJson(element));
        return RouteValue(std::move(list));
    }
    case Json::value_t::object: {
        RouteMap map;
        for (const auto& [key, element] : json.items())
            map.insertOrAssign(toQString(key), fromJson(element));
        return RouteValue(std::move(map));
    }
    case Json::value_t::binary:
        return {};
    }
    return {};
}

Json RouteValue::toPlainJson() const
{
    struct Visitor {
        Json operator()(std::monostate) const { return nullptr; }
        Json operator()(bool value) const { return value; }
        Json operator()(qint64 value) const { return static_cast<std::int64_t>(value); }
        Json operator()(double value) const { return value; }
        Json operator()(const QString& value) const { return toUtf8String(value); }
        Json operator()(const RouteList& value) const
        {
            Json array = Json::array();
            for (const auto& element : value)
                array.push_back(element.toPlainJson());
            return array;
        }
        Json operator()(const RouteMap& value) const
        {
            Json object = Json::object();
            for (const auto& [key, element] : value.entries())
                object[toUtf8String(key)] = element.toPlainJson();
            return object;
        }
        // A set takes the list path, so reading the result back with fromJson gives a list.
        Json operator()(const RouteSet& value) const { return (*this)(value.items); }
        Json operator()(const RouteObject&) const { return nullptr; }
        Json operator()(const RouteCallback&) const { return nullptr; }
    };
    return std::visit(Visitor{}, m_value);
}

const RouteValue* RouteValue::find(const QString& key) const
{
    const auto* held = map();
    return held ? held->find(key) : nullptr;
}

bool operator==(const RouteObject& a, const RouteObject& b)
{
    return a.address() == b.address() || detail::routeObjectsEqual(a, b);
}

// The held kinds must match before contents are compared: integer 1 differs from real 1.0, and a
// set from a list of the same items.
bool operator==(const RouteValue& a, const RouteValue& b)
{
    return a.m_value == b.m_value;
}

// A top-level object or callback is handled first, since toPlainJson would make it null; one
// nested in a list or map does come out as null. A kind named Access without its own text form
// gives "Instance of 'Access'", an unregistered type "Instance of 'Object'".
QString routeTextForm(const RouteValue& value)
{
    if (const auto* object = value.objectValue()) {
        const auto* kind = routeObjectKindOf(*object);
        if (kind && kind->textForm)
            return kind->textForm(*object);
        return QStringLiteral("Instance of '%1'").arg(kind ? kind->name : QStringLiteral("Object"));
    }
    if (value.isCallback())
        return QStringLiteral("Closure");
    return textForm(value.toPlainJson());
}

} // namespace velmor::app
