// Top-sites items come from the service. The input is read as a JSON list of items (or one
// item) and walked as the loader walks it, against fixed link bases: every site has a text
// title and either no link or a text one, every category name is trimmed and not empty, a
// category holds at least one site, and "featured" never lists two sites with the same title
// and link.
#include "app/content/model/topsites/top_site_records.h"
#include "app/foundation/text/bounded_json.h"

#include <QSet>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmor::app;
    if (size > 65536)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<Json> input = parseJsonOrNone(bytes);
    if (!input)
        return 0;
    const Json items = input->is_array() ? *input : Json::array({*input});

    ContentLinkBases bases;
    bases.hostBase = QStringLiteral("https://api.example");
    bases.webBase = QStringLiteral("https://www.example/");
    bases.languageTag = QStringLiteral("en");
    TopSiteMap map;
    for (const Json& item : items) {
        if (!item.is_object())
            continue;
        const TopSite site = makeTopSite(item, bases);
        if (!site["title"].is_string())
            __builtin_trap();
        if (site.contains("field_links") && !site["field_links"].is_string())
            __builtin_trap();
        const QStringList categories = topSiteCategories(item);
        for (const QString& name : categories) {
            if (name.isEmpty() || name != name.trimmed())
                __builtin_trap();
        }
        if (isPromotedTopSite(item) != (!categories.isEmpty() && categories[0] == QLatin1String(kFeaturedCategory)))
            __builtin_trap();
        fileTopSite(map, std::make_shared<const TopSite>(site), categories);
    }

    QSet<QString> names;
    for (const QString& name : map.categories()) {
        if (names.contains(name) || map.sites(name).empty())
            __builtin_trap();
        names.insert(name);
    }
    QSet<QString> featured;
    for (const TopSitePtr& site : map.sites(QString::fromLatin1(kFeaturedCategory))) {
        const QString key = topSiteText(*site, "title") + topSiteText(*site, "field_links");
        if (featured.contains(key))
            __builtin_trap();
        featured.insert(key);
    }
    return 0;
}
