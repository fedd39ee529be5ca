#pragma once
// Links inside remote content are written relative to the service: "/path" or
// "internal:path". rewriteContentLinks makes them absolute, on the service's official web
// domain or on the content proxy of an API host, per call with the hosts of that moment.
//
// The bases:
// - host base: the current API host, or while that speaks the message transport the
//   fastest answered HTTP host; none when there is none.
// - web base: "official_web_domain" read as a link: its scheme ("https" when it names
//   none), "://", host and port, and "/". None when the value names no host (an empty
//   value included).
// - language tag: the current language with "_" written as "-".
// With neither a host base nor a web base there is nowhere to point at: links stay as
// they are.
#include "app/foundation/text/json.h"

#include <QString>

#include <optional>

namespace velmor::app {

struct ContentLinkBases {
    std::optional<QString> hostBase;
    std::optional<QString> webBase;
    QString languageTag;
};

// The web base of an "official_web_domain" value, read with every "{{lang}}" in it replaced
// by the language tag; none when it names no host.
[[nodiscard]] std::optional<QString> contentWebBase(const QString& officialWebDomain,
                                                    const QString& languageTag = QString());
// The bases of this moment.
[[nodiscard]] ContentLinkBases currentContentLinkBases();

// Plain mode takes one link, read as HTML text first (character references decoded): a
// leading "/" goes to the web base when it is used, else to the proxy; then a leading
// "internal:" goes to the web base, else to the proxy's language folder. HTML mode
// rewrites the exact openings href="/ and href="internal: likewise, and src="/ and
// src="internal: always to the proxy. `preferWebDomain` false (for media) leaves the web
// base out whenever a host base exists.
[[nodiscard]] QString rewriteContentLinks(const QString& text, bool html, bool preferWebDomain,
                                          const ContentLinkBases& bases);
[[nodiscard]] QString rewriteContentLinks(const QString& text, bool html = false, bool preferWebDomain = true);
// A value that is not text goes in its text form; null gives none.
[[nodiscard]] std::optional<QString> rewriteContentLinks(const Json& value, bool html = false,
                                                         bool preferWebDomain = true);

} // namespace velmor::app
