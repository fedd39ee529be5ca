#pragma once
// The service publishes the recommended sites as web contents of the type "top-sites". Each
// content item becomes a TopSite (a copy of the item with its title, body, logo and link
// rewritten) filed under its categories: "featured" for a promoted item, then the names of
// its "field_category". These readings depend on the content rules and links only, so the
// fuzz tree builds them as they are.
//
// Item fields read here: "title", "body", "field_logo", "field_links" ("|"-separated links,
// the first kept), "promote" (a truth-like text), "field_category" ("|"-separated names).
#include "app/content/model/web/content_links.h"
#include "app/foundation/l10n/top_site_map.h"

#include <QString>
#include <QSet>
#include <QStringList>

#include <optional>

namespace velmor::app {

inline constexpr const char* kFeaturedCategory = "featured";

// The site made of a content item (an object): the title as plain text ("" without one),
// the body with its links made absolute (HTML mode), the logo made absolute for media (the
// content proxy whenever an API host is known), the first of the links made absolute, and
// no "field_links" when the item's value is not text. Every other field is copied.
[[nodiscard]] TopSite makeTopSite(const Json& item, const ContentLinkBases& bases);

// Whether the item's "promote", in its text form and lower-cased, is "true", "1" or "on".
[[nodiscard]] bool isPromotedTopSite(const Json& item);

// The categories the item is filed under, in order: "featured" when promoted, then each
// part of "field_category" read as HTML text, split at "|", trimmed, empty parts dropped.
// A name may repeat.
[[nodiscard]] QStringList topSiteCategories(const Json& item);

// A text field of a site; "" when absent or not text.
[[nodiscard]] QString topSiteText(const TopSite& site, const char* key);

// What makes two featured sites the same: the title text followed directly by the link text
// (each "" when absent), so "ab" with "c" and "a" with "bc" are one site.
[[nodiscard]] QString topSiteKey(const TopSite& site);

// Files the site under each of the categories, in order. "featured" never lists two sites
// with the same key; the other categories take every filing, repeats included. With
// `featuredKeys`, the keys of the sites "featured" lists already (the caller keeps it for
// one map, from empty), the check is one look-up rather than a walk of the list.
void fileTopSite(TopSiteMap& map, const TopSitePtr& site, const QStringList& categories,
                 QSet<QString>* featuredKeys = nullptr);

// The number of logos precached per category for the configured value: its integer value,
// 0 when it is none, no integer or below 0.
[[nodiscard]] qint64 topSitePrecacheCount(const std::optional<QString>& configured);

} // namespace velmor::app
