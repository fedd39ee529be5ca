#pragma once
// The header of the top-sites screen, as the brand's header rule gives it: in the Zorvane
// look the web search box and then the bookmarks section, in the Brello look the bookmarks
// section alone, each behind its remote switch. The host page holds the state and calls
// rebuild() when it builds the header again, so a configuration reload shows then. The
// bookmarks section exists only while it is shown: it starts (loads, fetches logos) when
// the header first shows it.
#include "app/content/model/bookmarks/brand_headers.h"
#include "app/content/screens/bookmarks/bookmarks_section.h"
#include "app/shell/views/screen_state.h"

#include <QObject>
#include <QPointer>

namespace velmor::app {

class WebSearchBoxState;

class TopSitesHeaderState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(bool searchBoxShown READ searchBoxShown NOTIFY changed)
    Q_PROPERTY(bool bookmarksShown READ bookmarksShown NOTIFY changed)
    Q_PROPERTY(QObject* searchBox READ searchBox CONSTANT)
    // Null while the bookmarks are not shown.
    Q_PROPERTY(QObject* bookmarks READ bookmarks NOTIFY changed)

public:
    explicit TopSitesHeaderState(BookmarksSectionState::Dependencies bookmarks = {}, QObject* parent = nullptr);
    ~TopSitesHeaderState() override;
    Q_DISABLE_COPY_MOVE(TopSitesHeaderState)

    [[nodiscard]] const BrandHeader& header() const { return m_header; }
    [[nodiscard]] bool searchBoxShown() const { return m_header.searchBox; }
    [[nodiscard]] bool bookmarksShown() const { return m_header.bookmarks; }
    [[nodiscard]] QObject* searchBox() const;
    [[nodiscard]] BookmarksSectionState* bookmarksSection() const { return m_bookmarks.data(); }
    [[nodiscard]] QObject* bookmarks() const { return m_bookmarks.data(); }

    // Reads the style and the two switches again.
    Q_INVOKABLE void rebuild();

signals:
    void changed();

protected:
    void onDispose() override;

private:
    BookmarksSectionState::Dependencies m_bookmarkDependencies;
    BrandHeader m_header;
    WebSearchBoxState* m_searchBox = nullptr;
    QPointer<BookmarksSectionState> m_bookmarks;
};

} // namespace velmor::app
