#pragma once
// The value a navigation carries as its extra: plain data (null, bool, numbers, text,
// lists and insertion-ordered maps), sets, app objects of a few kinds, and callbacks.
// Plain Json cannot hold the last two, and route arguments need all of them.
#include "app/foundation/text/json.h"

#include <QString>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

namespace velmor::app {

class RouteValue;

// An app object held by reference; copies share it. The kind registry of the extra codec
// knows which types have a recorded form.
class RouteObject {
public:
    template<class T>
    [[nodiscard]] static RouteObject make(T value)
    {
        RouteObject object;
        object.m_type = std::type_index(typeid(T));
        object.m_value = std::make_shared<const T>(std::move(value));
        return object;
    }

    [[nodiscard]] std::type_index type() const { return m_type; }
    template<class T>
    [[nodiscard]] const T* as() const
    {
        return m_type == std::type_index(typeid(T)) ? static_cast<const T*>(m_value.get()) : nullptr;
    }
    [[nodiscard]] const void* address() const { return m_value.get(); }

    // The same object, or equal by its kind's equality when the codec knows one.
    friend bool operator==(const RouteObject& a, const RouteObject& b);

private:
    RouteObject() = default;

    std::type_index m_type = std::type_index(typeid(void));
    std::shared_ptr<const void> m_value;
};

// A callable of a fixed signature; `as<Sig>()` answers it only for that signature.
class RouteCallback {
public:
    template<class Sig>
    [[nodiscard]] static RouteCallback make(std::function<Sig> function)
    {
        RouteCallback callback;
        callback.m_function = std::make_shared<const std::any>(std::move(function));
        return callback;
    }

    template<class Sig>
    [[nodiscard]] const std::function<Sig>* as() const
    {
        return std::any_cast<std::function<Sig>>(m_function.get());
    }
    [[nodiscard]] const void* address() const { return m_function.get(); }

    // Callbacks are equal only when they are the same callback.
    friend bool operator==(const RouteCallback& a, const RouteCallback& b) { return a.address() == b.address(); }

private:
    std::shared_ptr<const std::any> m_function;
};

// Map entries keep the order they were first inserted in; assigning to a key keeps its place.
class RouteMap {
public:
    using Entry = std::pair<QString, RouteValue>;

    RouteMap();
    RouteMap(std::initializer_list<Entry> entries);
    RouteMap(const RouteMap&);
    RouteMap(RouteMap&&) noexcept;
    RouteMap& operator=(const RouteMap&);
    RouteMap& operator=(RouteMap&&) noexcept;
    ~RouteMap();

    [[nodiscard]] const RouteValue* find(const QString& key) const;
    [[nodiscard]] bool contains(const QString& key) const { return find(key) != nullptr; }
    void insertOrAssign(const QString& key, RouteValue value);
    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] bool empty() const;
    [[nodiscard]] const std::vector<Entry>& entries() const { return m_entries; }

    friend bool operator==(const RouteMap& a, const RouteMap& b);

private:
    std::vector<Entry> m_entries;
};

using RouteList = std::vector<RouteValue>;

// An iterable that is not a list; it is recorded as a list.
struct RouteSet {
    RouteList items;
    friend bool operator==(const RouteSet& a, const RouteSet& b);
};

class RouteValue {
public:
    using Storage = std::variant<std::monostate, bool, qint64, double, QString, RouteList, RouteMap, RouteSet,
                                 RouteObject, RouteCallback>;

    RouteValue() = default;
    RouteValue(std::nullptr_t) {}
    RouteValue(bool value) : m_value(value) {}
    RouteValue(int value) : m_value(static_cast<qint64>(value)) {}
    RouteValue(qint64 value) : m_value(value) {}
    RouteValue(double value) : m_value(value) {}
    RouteValue(QString value) : m_value(std::move(value)) {}
    RouteValue(const char* value) : m_value(QString::fromUtf8(value)) {}
    RouteValue(RouteList value) : m_value(std::move(value)) {}
    RouteValue(RouteMap value) : m_value(std::move(value)) {}
    RouteValue(RouteSet value) : m_value(std::move(value)) {}
    RouteValue(RouteObject value) : m_value(std::move(value)) {}
    RouteValue(RouteCallback value) : m_value(std::move(value)) {}

    template<class T>
    [[nodiscard]] static RouteValue object(T value)
    {
        return RouteValue(RouteObject::make(std::move(value)));
    }
    template<class Sig>
    [[nodiscard]] static RouteValue callback(std::function<Sig> function)
    {
        return RouteValue(RouteCallback::make<Sig>(std::move(function)));
    }

    // Plain data from Json: objects become maps, arrays lists, numbers keep their kind.
    [[nodiscard]] static RouteValue fromJson(const Json& json);
    // The plain part as Json: objects and callbacks become null, sets arrays.
    [[nodiscard]] Json toPlainJson() const;

    [[nodiscard]] bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    [[nodiscard]] bool isMap() const { return std::holds_alternative<RouteMap>(m_value); }
    [[nodiscard]] bool isList() const { return std::holds_alternative<RouteList>(m_value); }
    [[nodiscard]] bool isCallback() const { return std::holds_alternative<RouteCallback>(m_value); }
    [[nodiscard]] bool isObject() const { return std::holds_alternative<RouteObject>(m_value); }

    [[nodiscard]] const bool* boolean() const { return std::get_if<bool>(&m_value); }
    [[nodiscard]] const qint64* integer() const { return std::get_if<qint64>(&m_value); }
    [[nodiscard]] const double* real() const { return std::get_if<double>(&m_value); }
    [[nodiscard]] const QString* text() const { return std::get_if<QString>(&m_value); }
    [[nodiscard]] const RouteList* list() const { return std::get_if<RouteList>(&m_value); }
    [[nodiscard]] const RouteMap* map() const { return std::get_if<RouteMap>(&m_value); }
    [[nodiscard]] const RouteSet* set() const { return std::get_if<RouteSet>(&m_value); }
    [[nodiscard]] const RouteObject* objectValue() const { return std::get_if<RouteObject>(&m_value); }
    [[nodiscard]] const RouteCallback* callbackValue() const { return std::get_if<RouteCallback>(&m_value); }

    template<class T>
    [[nodiscard]] const T* objectAs() const
    {
        const auto* held = objectValue();
        return held ? held->as<T>() : nullptr;
    }
    template<class Sig>
    [[nodiscard]] const std::function<Sig>* callbackAs() const
    {
        const auto* held = callbackValue();
        return held ? held->as<Sig>() : nullptr;
    }

    // The entry of a map value; null when this is no map or the key is missing.
    [[nodiscard]] const RouteValue* find(const QString& key) const;

    [[nodiscard]] const Storage& storage() const { return m_value; }

    // Plain values compare by value; objects compare by their kind's equality when the
    // codec knows one, else by identity; callbacks by identity.
    friend bool operator==(const RouteValue& a, const RouteValue& b);

private:
    Storage m_value;
};

// The text form of a value as route arguments read it: plain values as the app's text
// forms give them; an object or callback by a short description.
[[nodiscard]] QString routeTextForm(const RouteValue& value);

} // namespace velmor::app
