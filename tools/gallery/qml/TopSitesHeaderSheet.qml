import QtQuick
import Velmor.App

// The top-sites screen's brand header, at the top of the page.
Item {
    property QtObject pageState: null

    TopSitesHeader {
        anchors.top: parent.top
        width: parent.width
        headerState: parent.pageState
    }
}
