#pragma once
// Endpoint paths and request URLs: the choice between the legacy and the current path
// family, the install-parameter fields, and the exact text of a request's URL.
#include "app/foundation/text/json.h"

#include <QString>

#include <optional>

namespace velmor::app {

// The legacy path for the API kind "1" (the current one when there is no legacy path);
// the current path for every other kind, the message transport's included (the legacy
// one when there is no current path). The kind defaults to the current host's.
[[nodiscard]] QString chooseApiPath(const std::optional<QString>& legacy, const std::optional<QString>& current,
                                    const std::optional<QString>& kind = std::nullopt);

// The install parameters named by `configured` (names separated by "|"), in that order,
// each with its install-parameter value as text. Names the parameters do not hold are
// left out.
[[nodiscard]] Json clipboardRequestFields(const std::optional<QString>& configured, const Json& installParams);

// Where a request goes: the base URL and the path after the host cut.
struct RequestTarget {
    QString base;
    QString path;
};

// A relative path gets its leading "/"; the base is the current host unless the request
// is absolute. A non-empty `host` becomes the base, and the path loses as many leading
// characters as `host` has, when it has that many: callers pass a path that begins with
// the host.
[[nodiscard]] RequestTarget requestTarget(QString path, bool absolute, const QString& currentHost, const QString& host);

// Fields of a query, key and value each percent-encoded as a component and joined as
// "key=value" with "&", so that no text inside a field can start another one.
[[nodiscard]] QString encodeQueryFields(const Json& fields);

// `text` followed by querySeparator(text) and the encoded fields; `text` unchanged when
// there are none.
[[nodiscard]] QString appendQueryFields(const QString& text, const Json& fields);

} // namespace velmor::app
