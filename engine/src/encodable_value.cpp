#include "velmor/engine/encodable_value.h"

#include <algorithm>

namespace velmor::engine {

EncodableMap::EncodableMap(std::initializer_list<Entry> entries)
{
    m_entries.reserve(entries.size());
    for (const Entry& entry : entries)
        set(entry.first, entry.second);
}

void EncodableMap::set(EncodableValue key, EncodableValue value)
{
    for (Entry& entry : m_entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    m_entries.emplace_back(std::move(key), std::move(value));
}

const EncodableValue* EncodableMap::find(const EncodableValue& key) const
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&key](const Entry& entry) { return entry.first == key; });
    return it == m_entries.end() ? nullptr : &it->second;
}

const EncodableValue* EncodableMap::find(const std::string& key) const
{
    // Compares in place, so a look-up by name builds no temporary value.
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&key](const Entry& entry) {
        const auto* text = entry.first.getIf<std::string>();
        return text != nullptr && *text == key;
    });
    return it == m_entries.end() ? nullptr : &it->second;
}

void EncodableMap::append(EncodableValue key, EncodableValue value)
{
    m_entries.emplace_back(std::move(key), std::move(value));
}

EncodableMap::Entry& EncodableMap::appendEntry()
{
    return m_entries.emplace_back();
}

bool operator==(const EncodableMap& a, const EncodableMap& b)
{
    // Order is part of a map's identity here: two maps with the same entries in another
    // order encode differently and are different.
    return a.m_entries == b.m_entries;
}

} // namespace velmor::engine
