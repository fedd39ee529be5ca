import QtQuick
import Velmor.App

// The web search box alone, across the top of the page.
Item {
    property QtObject pageState: null

    WebSearchBox {
        anchors.top: parent.top
        anchors.topMargin: 40
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width - 40
        boxState: parent.pageState
    }
}
