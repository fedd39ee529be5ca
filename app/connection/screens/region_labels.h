// How the node screens name a region: its display name by language, its masked name while
// region masking is on, and the group a region belongs to.
#pragma once

#include "app/connection/model/node_catalog.h"

#include <QString>

namespace velmor::app {

class LocaleModel;

// The lower-cased part of a region key before its first "_" (all of it without one; ""
// for an empty key).
[[nodiscard]] QString regionGroupOf(const QString& region);

// The first of `region` and `group` in the catalogue's names of the current language,
// then of their translations, else the region key itself.
[[nodiscard]] QString regionDisplayName(const NodeCatalog& catalog, const LocaleModel* locale, const QString& region,
                                        const QString& group);
// The display name of a group: its name in the current language, else its translation,
// else the key.
[[nodiscard]] QString groupDisplayName(const NodeCatalog& catalog, const LocaleModel* locale, const QString& group);

// The mask index of `key` among the masks of `type` ("" when there is none).
[[nodiscard]] QString maskIndexOf(NodeCatalog& catalog, const QString& type, const QString& key);
// "node_region_masking_name" with its index filled in.
[[nodiscard]] QString maskedRegionName(const LocaleModel* locale, const QString& index);

} // namespace velmor::app
