/*
 * Turns raw content items into display-ready copies and files them in a category map. The
 * categories are read from the raw item, while the key that tells featured sites apart is built
 * from the finished copy, so it compares rewritten titles and links. One site filed under several
 * categories is a single shared object, not a copy for each list.
 */
#include "app/content/model/topsites/top_site_records.h"

#include "app/foundation/text/html_text.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"

#include <algorithm>

namespace velmor::app {

namespace {

// A field in its text form; none when absent or null.
std::optional<QString> fieldText(const Json& item, const char* key)
{
    const auto it = item.find(key);
    if (it == item.end() || it->is_null())
        return std::nullopt;
    return it->is_string() ? toQString(it->get_ref<const std::string&>()) : textForm(*it);
}

} // namespace

QString topSiteText(const TopSite& site, const char* key)
{
    const auto it = site.find(key);
    return it != site.end() && it->is_string() ? toQString(it->get_ref<const std::string&>()) : QString();
}

TopSite makeTopSite(const Json& item, const ContentLinkBases& bases)
{
    // The item has to be an object, because writing by key into a list or a text throws. Values
    // are read from the untouched item and written to the copy, so no rewriting sees the result of
    // another.
    TopSite site = item;
    site["title"] = toUtf8String(htmlTextContent(fieldText(item, "title").value_or(QString())));
    if (const auto body = item.find("body"); body != item.end() && body->is_string())
        site["body"] = toUtf8String(rewriteContentLinks(toQString(body->get_ref<const std::string&>()), true, true, bases));
    if (const auto logo = item.find("field_logo"); logo != item.end() && logo->is_string())
        site["field_logo"] =
            toUtf8String(rewriteContentLinks(toQString(logo->get_ref<const std::string&>()), false, false, bases));
    const auto links = item.find("field_links");
    if (links != item.end() && links->is_string()) {
        // Only what stands before the first "|" counts: "a|b" gives "a", and "|b" gives an empty
        // text rather than "b".
        const QString first = toQString(links->get_ref<const std::string&>()).section(QLatin1Char('|'), 0, 0);
        site["field_links"] = toUtf8String(rewriteContentLinks(first, false, true, bases));
    } else {
        // Dropping a value of another kind leaves the field either a text or absent, so code
        // reading the finished site need not expect anything else.
        site.erase("field_links");
    }
    return site;
}

bool isPromotedTopSite(const Json& item)
{
    const QString promote = fieldText(item, "promote").value_or(QString()).toLower();
    return promote == QLatin1String("true") || promote == QLatin1String("1") || promote == QLatin1String("on");
}

QStringList topSiteCategories(const Json& item)
{
    QStringList categories;
    if (isPromotedTopSite(item))
        categories << QString::fromLatin1(kFeaturedCategory);
    const std::optional<QString> written = fieldText(item, "field_category");
    if (!written)
        return categories;
    // The HTML reading comes before the split, so a separator written as an HTML escape also
    // divides names. The text " News | |Shop" yields "News" and "Shop".
    for (const QString& part : htmlTextContent(*written).split(QLatin1Char('|'))) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            categories << name;
    }
    return categories;
}

QString topSiteKey(const TopSite& site)
{
    return topSiteText(site, "title") + topSiteText(site, "field_links");
}

void fileTopSite(TopSiteMap& map, const TopSitePtr& site, const QStringList& categories, QSet<QString>* featuredKeys)
{
    for (const QString& category : categories) {
        std::vector<TopSitePtr>& list = map.listFor(category);
        if (category == QLatin1String(kFeaturedCategory)) {
            // Only the featured list is checked for repeats. Each continue skips this one
            // category, so a site refused here is still filed under its other names.
            const QString key = topSiteKey(*site);
            if (featuredKeys) {
                if (featuredKeys->contains(key))
                    continue;
                // The key is recorded only when the site is about to be listed, which keeps the
                // set in step with the list. A set started empty for a map that already has
                // featured sites would let their repeats in.
                featuredKeys->insert(key);
            } else if (std::any_of(list.begin(), list.end(),
                                   [&key](const TopSitePtr& other) { return topSiteKey(*other) == key; })) {
                continue;
            }
        }
        list.push_back(site);
    }
}

qint64 topSitePrecacheCount(const std::optional<QString>& configured)
{
    const std::optional<qint64> count = parseInteger(configured.value_or(QStringLiteral("0")));
    // For instance "7" gives 7, while "-3" and "many" give 0, which callers can take as precaching
    // switched off.
    return count && *count > 0 ? *count : 0;
}

} // namespace velmor::app
