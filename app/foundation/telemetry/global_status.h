#pragma once
// The app-wide status map: identity fields, language, chosen host, account and connection
// state, merged in by their owners and read by diagnostics. Entries are never removed.
#include "app/foundation/text/json.h"

namespace velmor::app {

class GlobalStatus {
public:
    // Each entry of `update` is put into the map; where the stored value and the new one are
    // both maps, the stored map takes the new entries over its old ones (one level deep:
    // a nested map inside is replaced, not merged). A non-map update changes nothing.
    void merge(const Json& update);

    [[nodiscard]] const Json& values() const { return m_values; }

    // Empties the map, for tests.
    void clearForTesting() { m_values = Json::object(); }

private:
    Json m_values = Json::object();
};

// The process-wide instance.
[[nodiscard]] GlobalStatus& globalStatus();

} // namespace velmor::app
