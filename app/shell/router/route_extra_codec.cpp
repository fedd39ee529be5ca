/*
 * Keeps one process-wide list of object kinds and uses it to turn route values into plain data and
 * back. Encoding walks maps, lists and sets and writes an object as a map naming its kind;
 * decoding looks that name up and builds a new object. A kind has to be registered before its
 * first use, otherwise its values pass through unconverted. The list has no lock, so registrations
 * must not overlap with lookups on another thread.
 */
#include "app/shell/router/route_extra_codec.h"

#include "app/foundation/models/phone_number.h"
#include "app/foundation/text/text_form.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace velmor::app {

namespace {

RouteObjectKind phoneNumberKind()
{
    RouteObjectKind kind;
    kind.name = QStringLiteral("PhoneNumber");
    kind.type = std::type_index(typeid(PhoneNumber));
    // Exactly the three fields; the tag is put first by the encoder.
    kind.toJson = [](const RouteObject& object) {
        // Dereferenced without a check: these functions rely on the kind having been chosen by the
        // object's type.
        const auto& phone = *object.as<PhoneNumber>();
        Json map = Json::object();
        map["phoneNumber"] = optionalText(phone.phoneNumber);
        map["dialCode"] = optionalText(phone.dialCode);
        map["isoCode"] = optionalText(phone.isoCode);
        return map;
    };
    kind.fromJson = [](const Json& map) {
        PhoneNumber phone;
        phone.phoneNumber = textOfKey(map, "phoneNumber");
        phone.dialCode = textOfKey(map, "dialCode");
        phone.isoCode = textOfKey(map, "isoCode");
        return RouteObject::make(std::move(phone));
    };
    kind.equals = [](const RouteObject& a, const RouteObject& b) { return *a.as<PhoneNumber>() == *b.as<PhoneNumber>(); };
    return kind;
}

std::vector<RouteObjectKind>& kinds()
{
    // Built on first use, so a registration made during static initialisation elsewhere finds the
    // list ready.
    static std::vector<RouteObjectKind> registered{phoneNumberKind()};
    return registered;
}

} // namespace

void registerRouteObjectKind(RouteObjectKind kind)
{
    auto& all = kinds();
    // Drops matches by name or by type, so both stay unique. If "A" stands for type T and "B" for
    // type U, registering "A" for U removes both old entries.
    std::erase_if(all, [&](const RouteObjectKind& k) { return k.name == kind.name || k.type == kind.type; });
    all.push_back(std::move(kind));
}

// The pointer leads into the list, so it must not be kept across a registration, which erases and
// appends entries.
const RouteObjectKind* routeObjectKindByName(const QString& name)
{
    const auto& all = kinds();
    const auto it = std::find_if(all.begin(), all.end(), [&](const RouteObjectKind& k) { return k.name == name; });
    return it == all.end() ? nullptr : &*it;
}

const RouteObjectKind* routeObjectKindOf(const RouteObject& object)
{
    const auto& all = kinds();
    const auto it = std::find_if(all.begin(), all.end(), [&](const RouteObjectKind& k) { return k.type == object.type(); });
    return it == all.end() ? nullptr : &*it;
}

RouteObject routeObjectFromJson(const QString& kindName, const Json& map)
{
    const auto* kind = routeObjectKindByName(kindName);
    // A kind that is registered without a reader throws like an unknown one; exceptions from the
    // reader itself pass through.
    if (!kind || !kind->fromJson)
        throw std::invalid_argument("no reader for objects of kind " + toUtf8String(kindName));
    return kind->fromJson(map);
}

namespace detail {

bool routeObjectsEqual(const RouteObject& a, const RouteObject& b)
{
    if (a.type() != b.type())
        return false;
    // The types match here, so a's kind serves both. Without a registered kind or an equals
    // function the answer is false; identity is not tested here.
    const auto* kind = routeObjectKindOf(a);
    return kind && kind->equals && kind->equals(a, b);
}

} // namespace detail

RouteValue encodeRouteExtra(const RouteValue& value)
{
    if (value.isNull() || value.isCallback())
        return {};
    if (const auto* map = value.map()) {
        RouteMap encoded;
        for (const auto& [key, element] : map->entries()) {
            // In a map a callback's key disappears, while in a list the callback becomes null so
            // that the positions hold: [1, callback, 3] gives [1, null, 3].
            if (element.isCallback())
                continue;
            encoded.insertOrAssign(key, encodeRouteExtra(element));
        }
        return RouteValue(std::move(encoded));
    }
    const RouteList* items = value.list();
    // A set is written as a list and comes back as a list, since nothing in the record marks it as
    // a set.
    if (!items && value.set())
        items = &value.set()->items;
    if (items) {
        RouteList encoded;
        encoded.reserve(items->size());
        for (const auto& element : *items)
            encoded.push_back(encodeRouteExtra(element));
        return RouteValue(std::move(encoded));
    }
    if (const auto* object = value.objectValue()) {
        const auto* kind = routeObjectKindOf(*object);
        if (kind && kind->toJson) {
            RouteMap tagged;
            tagged.insertOrAssign(QString::fromLatin1(kRouteTypeTag), kind->name);
            const RouteValue fields = RouteValue::fromJson(kind->toJson(*object));
            if (const auto* entries = fields.map()) {
                // Fields go in after the tag, so toJson must not produce an entry named "__type",
                // which would overwrite it.
                for (const auto& [key, element] : entries->entries())
                    tagged.insertOrAssign(key, element);
            }
            return RouteValue(std::move(tagged));
        }
    }
    // Reached by plain values and by objects whose kind is unregistered or has no writer; both are
    // returned as they are.
    return value;
}

RouteValue decodeRouteExtra(const RouteValue& value)
{
    if (value.isNull())
        return {};
    if (const auto* items = value.list()) {
        RouteList decoded;
        decoded.reserve(items->size());
        for (const auto& element : *items)
            decoded.push_back(decodeRouteExtra(element));
        return RouteValue(std::move(decoded));
    }
    const auto* map = value.map();
    if (!map)
        return value;
    if (const auto* tag = map->find(QString::fromLatin1(kRouteTypeTag)); tag && tag->text()) {
        // The reader gets the whole map as plain JSON, with nested tagged maps not decoded
        // beforehand. A tag without a known reader falls through, and the map is decoded entry by
        // entry with its tag kept.
        if (const auto* kind = routeObjectKindByName(*tag->text()); kind && kind->fromJson)
            return RouteValue(kind->fromJson(value.toPlainJson()));
    }
    RouteMap decoded;
    for (const auto& [key, element] : map->entries())
        decoded.insertOrAssign(key, decodeRouteExtra(element));
    return RouteValue(std::move(decoded));
}

} // namespace velmor::app
