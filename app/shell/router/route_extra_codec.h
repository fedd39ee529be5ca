#pragma once
// Route extras as plain records: the router keeps each page's location and extra as data,
// so app objects are written as maps tagged with "__type" and read back into new objects.
// Callbacks cannot be recorded and are dropped.
//
// The object kinds are registered by the subsystems that own them (the store registers
// "StoreCredit" and "Access"); "PhoneNumber" is known from the start.
#include "app/foundation/text/json.h"
#include "app/shell/router/route_value.h"

#include <QString>

#include <functional>
#include <optional>
#include <typeindex>

namespace velmor::app {

inline constexpr const char* kRouteTypeTag = "__type";

struct RouteObjectKind {
    // The tag, e.g. "StoreCredit".
    QString name;
    std::type_index type = std::type_index(typeid(void));
    // The entries written after the tag.
    std::function<Json(const RouteObject&)> toJson;
    // A new object from the whole tagged map; may throw on malformed data.
    std::function<RouteObject(const Json&)> fromJson;
    // Equality of two objects of this kind; empty compares by identity.
    std::function<bool(const RouteObject&, const RouteObject&)> equals;
    // The object's text form in logs; empty: "Instance of '<name>'".
    std::function<QString(const RouteObject&)> textForm;
};

// Adds or replaces the kind `name` for objects of type T.
template<class T>
void registerRouteObjectKind(const QString& name, std::function<Json(const T&)> toJson,
                             std::function<T(const Json&)> fromJson,
                             std::function<QString(const T&)> textForm = {});
void registerRouteObjectKind(RouteObjectKind kind);

[[nodiscard]] const RouteObjectKind* routeObjectKindByName(const QString& name);
[[nodiscard]] const RouteObjectKind* routeObjectKindOf(const RouteObject& object);

// Builds an object of a registered kind from a map (the map given whole, tag or not).
// Throws std::invalid_argument when the kind is not registered.
[[nodiscard]] RouteObject routeObjectFromJson(const QString& kind, const Json& map);

[[nodiscard]] RouteValue encodeRouteExtra(const RouteValue& value);
[[nodiscard]] RouteValue decodeRouteExtra(const RouteValue& value);

// The codec the router records its navigation state with: stateless, one instance.
class RouteExtraCodec {
public:
    [[nodiscard]] RouteValue encode(const RouteValue& value) const { return encodeRouteExtra(value); }
    [[nodiscard]] RouteValue decode(const RouteValue& value) const { return decodeRouteExtra(value); }
};

inline constexpr RouteExtraCodec kRouteExtraCodec{};

namespace detail {
[[nodiscard]] bool routeObjectsEqual(const RouteObject& a, const RouteObject& b);
}

template<class T>
void registerRouteObjectKind(const QString& name, std::function<Json(const T&)> toJson,
                             std::function<T(const Json&)> fromJson, std::function<QString(const T&)> textForm)
{
    RouteObjectKind kind;
    kind.name = name;
    kind.type = std::type_index(typeid(T));
    kind.toJson = [toJson = std::move(toJson)](const RouteObject& object) { return toJson(*object.as<T>()); };
    kind.fromJson = [fromJson = std::move(fromJson)](const Json& map) { return RouteObject::make<T>(fromJson(map)); };
    if constexpr (std::equality_comparable<T>) {
        kind.equals = [](const RouteObject& a, const RouteObject& b) { return *a.as<T>() == *b.as<T>(); };
    }
    if (textForm)
        kind.textForm = [textForm = std::move(textForm)](const RouteObject& object) { return textForm(*object.as<T>()); };
    registerRouteObjectKind(std::move(kind));
}

} // namespace velmor::app
