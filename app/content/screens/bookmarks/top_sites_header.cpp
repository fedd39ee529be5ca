/*
 * Keeps the top-sites header in step with the brand rule: the constructor and later rebuild()
 * calls read the rule, then create or retire the bookmarks section to match.
 */
#include "app/content/screens/bookmarks/top_sites_header.h"

#include "app/content/search/web_search_box.h"

namespace velmor::app {

TopSitesHeaderState::TopSitesHeaderState(BookmarksSectionState::Dependencies bookmarks, QObject* parent)
    : ScreenState(parent),
      m_bookmarkDependencies(std::move(bookmarks))
{
    m_searchBox = own(std::make_unique<WebSearchBoxState>());
    rebuild();
}

TopSitesHeaderState::~TopSitesHeaderState()
{
    // A virtual call from the base destructor would no longer reach this class's onDispose().
    dispose();
}

QObject* TopSitesHeaderState::searchBox() const
{
    return m_searchBox;
}

void TopSitesHeaderState::rebuild()
{
    m_header = topSitesHeader();
    // A section that stays shown is kept, with its edit mode and typed link.
    if (m_header.bookmarks && !m_bookmarks) {
        m_bookmarks = new BookmarksSectionState(m_bookmarkDependencies, this);
    } else if (!m_header.bookmarks && m_bookmarks) {
        // The section leaves the view: it stops, and goes once the view has let go of it.
        BookmarksSectionState* leaving = m_bookmarks.data();
        m_bookmarks.clear();
        leaving->dispose();
        leaving->deleteLater();
    }
    emit changed();
}

void TopSitesHeaderState::onDispose()
{
    if (m_bookmarks)
        m_bookmarks->dispose();
}

} // namespace velmor::app
