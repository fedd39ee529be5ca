import QtQuick
import Velmor.Search

// The top-sites screen's brand header: the web search box (Zorvane look, behind its switch)
// over the bookmarks section (behind its switch); nothing takes the place of a hidden part.
// The host hands over the header's state.
Column {
    id: header
    objectName: "topSitesHeader"

    property QtObject headerState: null

    spacing: 10

    Item {
        objectName: "top_sites_search_row"
        visible: header.headerState ? header.headerState.searchBoxShown : false
        width: header.width
        height: visible ? search.implicitHeight + 10 : 0
        WebSearchBox {
            id: search
            x: 10
            y: 10
            width: parent.width - 20
            boxState: header.headerState ? header.headerState.searchBox : null
        }
    }

    BookmarksSection {
        visible: header.headerState ? header.headerState.bookmarksShown : false
        width: header.width
        sectionState: header.headerState ? header.headerState.bookmarks : null
    }
}
