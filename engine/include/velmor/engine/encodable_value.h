#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "velmor/engine/export.h"

namespace velmor::engine {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;

// A map that keeps insertion order. Keys may be of any kind, as the codec allows;
// assigning to an existing key keeps its place. Look-up is linear: channel maps are small.
class VELMOR_ENGINE_EXPORT EncodableMap {
public:
    using Entry = std::pair<EncodableValue, EncodableValue>;
    using const_iterator = std::vector<Entry>::const_iterator;

    EncodableMap() = default;
    EncodableMap(std::initializer_list<Entry> entries);

    // Sets key to value: replaces in place when present, appends otherwise.
    void set(EncodableValue key, EncodableValue value);
    [[nodiscard]] const EncodableValue* find(const EncodableValue& key) const;
    [[nodiscard]] const EncodableValue* find(const std::string& key) const;
    // Lets find("name") pick the string look-up rather than be ambiguous.
    [[nodiscard]] const EncodableValue* find(const char* key) const { return find(std::string(key)); }
    [[nodiscard]] bool contains(const std::string& key) const { return find(key) != nullptr; }
    // Appends without the duplicate check, keeping entries as a peer sent them.
    void append(EncodableValue key, EncodableValue value);
    // Appends an entry of two nulls and returns it, for the decoder to fill in place.
    Entry& appendEntry();

    // Defined below EncodableValue: their bodies need the element type complete (clang
    // instantiates them at the end of this class, where it is not yet).
    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] bool empty() const;
    [[nodiscard]] const_iterator begin() const;
    [[nodiscard]] const_iterator end() const;
    void reserve(std::size_t n);

    friend VELMOR_ENGINE_EXPORT bool operator==(const EncodableMap& a, const EncodableMap& b);

private:
    std::vector<Entry> m_entries;
};

using EncodableVariant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double,
                                      std::string, std::vector<std::uint8_t>, EncodableList,
                                      EncodableMap>;

// A value that crosses a method channel: null, bool, 32- and 64-bit integers, double, UTF-8
// string, byte array, list, or ordered map.
class VELMOR_ENGINE_EXPORT EncodableValue : public EncodableVariant {
public:
    using EncodableVariant::EncodableVariant;
    EncodableValue() = default;
    // Keeps a string literal from turning into a bool.
    EncodableValue(const char* text) : EncodableVariant(std::string(text)) {}

    [[nodiscard]] bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
    template <class T>
    [[nodiscard]] bool is() const { return std::holds_alternative<T>(*this); }
    template <class T>
    [[nodiscard]] const T* getIf() const { return std::get_if<T>(this); }
    template <class T>
    [[nodiscard]] T* getIf() { return std::get_if<T>(this); }

    friend bool operator==(const EncodableValue& a, const EncodableValue& b)
    {
        return static_cast<const EncodableVariant&>(a) == static_cast<const EncodableVariant&>(b);
    }
};

inline std::size_t EncodableMap::size() const { return m_entries.size(); }
inline bool EncodableMap::empty() const { return m_entries.empty(); }
inline EncodableMap::const_iterator EncodableMap::begin() const { return m_entries.begin(); }
inline EncodableMap::const_iterator EncodableMap::end() const { return m_entries.end(); }
inline void EncodableMap::reserve(std::size_t n) { m_entries.reserve(n); }

} // namespace velmor::engine
