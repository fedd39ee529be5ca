// The answer of the IP-information service: a JSON object with "ip", "country" and details
// ("hostname", "city", "region", "org"), handed over decoded or, by some transports, as the
// object's text.
#pragma once

#include "app/foundation/text/json.h"

#include <QString>

#include <optional>

namespace velmor::app {

struct IpInformation {
    // Each empty when absent.
    QString ip;
    QString country;
    // The entries "ip", "hostname", "city", "region" and "org" the answer has, as they came.
    Json metadata = Json::object();
};

// None when the answer is no JSON object (nor the text of one).
[[nodiscard]] std::optional<IpInformation> readIpInformation(const Json& answer);

// The text of a map's entry; empty when the entry or the map is absent, or the entry null.
[[nodiscard]] QString entryText(const Json& map, const char* key);

} // namespace velmor::app
