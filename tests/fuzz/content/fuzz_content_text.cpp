// Any text a content record carries: read as HTML text, as an extra configuration and as
// links in both modes. Nothing may crash; the configuration is always an object; without
// bases no link changes, and with them an HTML text only changes at the four openings.
#include "app/content/model/rules/content_rules.h"
#include "app/content/model/web/content_links.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmor::app;
    if (size > 1024 * 1024)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const QString plain = htmlTextContent(text);
    if (!readExtraConfig(Json{{"field_extra_config", toUtf8String(text)}}).is_object())
        __builtin_trap();

    const ContentLinkBases none{std::nullopt, std::nullopt, QStringLiteral("en")};
    if (rewriteContentLinks(text, true, true, none) != text || rewriteContentLinks(text, false, true, none) != plain)
        __builtin_trap();

    const ContentLinkBases both{QStringLiteral("https://api.example.net"), QStringLiteral("https://www.example.com/"),
                                QStringLiteral("zh-hans")};
    for (const bool prefer : {true, false}) {
        const QString link = rewriteContentLinks(text, false, prefer, both);
        if (!plain.startsWith(QLatin1Char('/')) && !plain.startsWith(QLatin1String("internal:")) && link != plain)
            __builtin_trap();
        const QString html = rewriteContentLinks(text, true, prefer, both);
        if (!text.contains(QLatin1String("=\"/")) && !text.contains(QLatin1String("=\"internal:")) && html != text)
            __builtin_trap();
        if (html.size() < text.size())
            __builtin_trap();
    }
    return 0;
}
