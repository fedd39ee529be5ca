import QtQuick
import Velmor.App

// The bookmarks section alone, across the top of the page.
Item {
    property QtObject pageState: null

    BookmarksSection {
        anchors.top: parent.top
        anchors.topMargin: 40
        width: parent.width
        sectionState: parent.pageState
    }
}
