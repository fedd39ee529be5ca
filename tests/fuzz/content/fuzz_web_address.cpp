// Typed texts and remote address patterns are outside input. The input's first line is a
// pattern (an input without a line break uses the built-in one); the rest is the typed
// text. Whatever they are, the address is the text itself when it begins with a scheme,
// "https://" and the text when the pattern matches, else the search page with the text
// encoded as one component (which decodes back to the text); and whether the address goes
// to the system is decided by its scheme alone.
#include "app/content/model/web/web_address.h"
#include "app/foundation/text/uri_encoding.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmor::app;
    if (size > 16384)
        return 0;
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype split = input.indexOf(QLatin1Char('\n'));
    const std::optional<QString> pattern = split < 0 ? std::nullopt : std::optional<QString>(input.left(split));
    const QString text = split < 0 ? input : input.mid(split + 1);
    const QString search = QStringLiteral("https://search.example/search");

    const QString address = interpretAddress(text, search, pattern);
    if (hasUriScheme(text)) {
        if (address != text)
            __builtin_trap();
    } else if (looksLikeWebAddress(text, pattern)) {
        if (address != QStringLiteral("https://") + text)
            __builtin_trap();
    } else {
        const QString prefix = search + QStringLiteral("?q=");
        if (!address.startsWith(prefix))
            __builtin_trap();
        const QString query = address.mid(prefix.size());
        if (query.contains(QLatin1Char('&')) || query.contains(QLatin1Char('#')) || query.contains(QLatin1Char(' ')))
            __builtin_trap();
        // Only texts that are valid UTF-16 come back whole through UTF-8.
        if (QString::fromUtf8(text.toUtf8()) == text && decodeQueryComponent(query) != text)
            __builtin_trap();
    }
    const bool external = isExternalScheme(address);
    if (external == webViewSchemes().contains(addressScheme(address)))
        __builtin_trap();
    return 0;
}
