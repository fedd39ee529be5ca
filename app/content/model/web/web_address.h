#pragma once
// What a typed text means: a link that has a scheme is used as it is, a text that looks like
// a host name or an IPv4 address gets "https://" in front, anything else is a web search.
// The search box and the site tiles open the result in the system browser (openAddress);
// the in-app browser page loads it in its web view unless the scheme is one the view leaves
// to the system (isExternalScheme).
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmor::app {

// Used when the configuration has no "url_regex": a dotted host name whose last label has
// two letters or more, or four groups of one to three digits, then an optional port, path,
// query and fragment, none with white space; anchored at both ends.
inline constexpr const char* kBuiltInWebAddressPattern =
    R"(^(?:(?:[a-zA-Z0-9-]+\.)+[a-zA-Z]{2,}|(?:\d{1,3}\.){3}\d{1,3})(?::[0-9]{1,5})?(?:\/[^\s]*)?(?:\?[^\s]*)?(?:#[^\s]*)?$)";

// The schemes the embedded web view handles itself.
[[nodiscard]] const QStringList& webViewSchemes();

// Whether the pattern (given; none: the configuration's "url_regex", else the built-in one)
// finds a match in the text, searching from its first character, case-sensitively, with the
// match limit of remote patterns. False for an empty text or an empty pattern.
[[nodiscard]] bool looksLikeWebAddress(const QString& text, const std::optional<QString>& pattern);
[[nodiscard]] bool looksLikeWebAddress(const QString& text);

// The address of a typed text, used as typed (not trimmed): the text itself when it begins
// with a scheme; "https://" and the text when it looks like a web address; else the search
// page with the text, encoded as a component, as "q".
[[nodiscard]] QString interpretAddress(const QString& text, const QString& searchUrl,
                                       const std::optional<QString>& pattern);
// The same with the deployment's search page and the configured pattern.
[[nodiscard]] QString interpretAddress(const QString& text);

// The scheme of an address, lower-cased; empty when it has none.
[[nodiscard]] QString addressScheme(const QString& address);
// True when the address's scheme is not one of webViewSchemes().
[[nodiscard]] bool isExternalScheme(const QString& address);

// Opens the interpreted text with openUrl (placeholders filled, "launch_url" reported).
QCoro::Task<bool> openAddress(QString text);

} // namespace velmor::app
