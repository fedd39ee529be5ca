#pragma once
// The recommended sites of one language, by category. The content room's loader fills one
// map per language on the language model, because the sites follow the language; the
// top-sites page reads the current language's map from there.
#include "app/foundation/text/json.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace velmor::app {

// One recommended site: a content record with its title, body, logo and link rewritten.
// One object is shared by every category that lists it.
using TopSite = Json;
using TopSitePtr = std::shared_ptr<const TopSite>;

// Category name to its sites. The categories keep the order in which they were first filed.
class TopSiteMap {
public:
    [[nodiscard]] bool empty() const { return m_names.isEmpty(); }
    [[nodiscard]] const QStringList& categories() const { return m_names; }
    [[nodiscard]] bool contains(const QString& category) const { return m_lists.contains(category); }
    // The sites of a category; empty when the map does not hold it.
    [[nodiscard]] const std::vector<TopSitePtr>& sites(const QString& category) const
    {
        static const std::vector<TopSitePtr> none;
        const auto it = m_lists.constFind(category);
        return it == m_lists.constEnd() ? none : *it;
    }
    // The list of a category, made (last in order) when missing.
    std::vector<TopSitePtr>& listFor(const QString& category)
    {
        auto it = m_lists.find(category);
        if (it == m_lists.end()) {
            m_names << category;
            it = m_lists.insert(category, {});
        }
        return *it;
    }

private:
    QStringList m_names;
    QHash<QString, std::vector<TopSitePtr>> m_lists;
};

} // namespace velmor::app
