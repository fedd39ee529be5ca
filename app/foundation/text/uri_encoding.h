#pragma once
// Percent-encodings and small link helpers. Encoders work on the UTF-8 bytes of the text
// and write escapes in upper-case hex.
#include "app/foundation/text/json.h"

#include <QString>
#include <QStringView>
#include <QUrl>

#include <utility>
#include <vector>

namespace velmor::app {

// Keeps letters, digits and !#$&'()*+,-./:;=?@_~; every other byte becomes %XX, so a "%"
// already in the text is encoded again (%25).
[[nodiscard]] QString encodeFullUri(QStringView text);

// Keeps letters, digits and -_.!~*'() only.
[[nodiscard]] QString encodeUriComponent(QStringView text);

// One key or value of a query as a form writes it: letters, digits and -._~ are kept, a
// blank becomes "+", every other byte %XX.
[[nodiscard]] QString encodeQueryComponent(QStringView text);

// One key or value of a query: "+" is a blank, %XX are UTF-8 bytes. A "%" that does not
// start two hex digits stays as it is; bytes that are not UTF-8 become U+FFFD.
[[nodiscard]] QString decodeQueryComponent(QStringView text);

// The query text (without "?") split at "&" into decoded keys and values, in order, every
// occurrence kept. A pair without "=" is a key with the empty value; an empty pair and a
// pair with an empty key ("=v") are skipped.
[[nodiscard]] std::vector<std::pair<QString, QString>> queryParametersAll(QStringView query);

// The same as a map of single values: a repeated key keeps its first place and its last
// value.
[[nodiscard]] Json queryParameters(QStringView query);

// "&" when the text already contains "?", else "?".
[[nodiscard]] QString querySeparator(QStringView text);

// ":" and the port, or the empty text when the link names no port or the port is 0, 80
// or 443.
[[nodiscard]] QString portSuffix(const QUrl& url);

// A link "has a scheme" when it begins with a letter, then letters, digits, "+", "." or
// "-", then ":".
[[nodiscard]] bool hasUriScheme(QStringView text);

} // namespace velmor::app
