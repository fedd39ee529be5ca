#pragma once
// Text forms of the shared models, as logs and comparisons print them. Each model hands
// in its JSON form; the map text is "{k: v, k2: v2}".
#include "app/foundation/text/json.h"

#include <QString>
#include <QStringView>

namespace velmor::app {

[[nodiscard]] QString mapText(const Json& map);

// "Order {...}" of an access's JSON form.
[[nodiscard]] QString accessTextForm(const Json& accessJson);
// "Node {...}".
[[nodiscard]] QString nodeTextForm(const Json& nodeJson);
// "Plan {...}".
[[nodiscard]] QString planTextForm(const Json& planJson);
// "User { data: {...}}" of the session's data map. Secrets never reach a text form: the
// values of keys that name a token, a password or a secret are shown as "<redacted>".
[[nodiscard]] QString userTextForm(const Json& sessionData);
// "<Type>.<value>" of an enumeration value, e.g. "PlanStyle.vip".
[[nodiscard]] QString enumTextForm(QStringView typeName, QStringView valueName);

// A copy of the value with every secret-bearing entry (at any depth) replaced.
[[nodiscard]] Json redactSecrets(const Json& value);

} // namespace velmor::app
