import QtQuick
import Velmor.App

// An ad view on a page: a banner inside the screen near its bottom, or an overlay ad over
// the whole page, with the state's countdown as it stands when the ad starts.
Item {
    id: sheet
    property QtObject pageState: null
    readonly property bool overlay: pageState ? pageState.overlay : false

    Rectangle {
        anchors.fill: parent
        color: "#FF2A3450"
    }

    SheetTitle {
        x: 16
        y: 16
        text: "The banner slot is near the bottom"
        color: "white"
    }

    AdView {
        visible: !sheet.overlay
        viewState: sheet.overlay ? null : sheet.pageState
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        height: implicitHeight
    }

    Loader {
        anchors.fill: parent
        active: sheet.overlay
        sourceComponent: AdOverlayView {
            viewState: sheet.pageState
        }
    }
}
