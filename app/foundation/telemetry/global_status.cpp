/*
 * Merges JSON maps into one shared map, with later values replacing earlier ones.
 */
#include "app/foundation/telemetry/global_status.h"

namespace velmor::app {

void GlobalStatus::merge(const Json& update)
{
    if (!update.is_object())
        return;
    for (const auto& [key, value] : update.items()) {
        const auto it = m_values.find(key);
        if (it != m_values.end() && it->is_object() && value.is_object()) {
            // With {"x":1} stored and {"x":2,"y":3} arriving under the same key, the result is
            // {"x":2,"y":3}; inner entries the update does not name are kept.
            Json merged = *it;
            for (const auto& [innerKey, innerValue] : value.items())
                merged[innerKey] = innerValue;
            *it = std::move(merged);
        } else {
            m_values[key] = value;
        }
    }
}

GlobalStatus& globalStatus()
{
    static GlobalStatus instance;
    return instance;
}

} // namespace velmor::app
