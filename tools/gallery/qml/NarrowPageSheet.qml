import QtQuick
import Velmor.App

// A page's view in a column narrower than the window, for layouts that change with the
// width; the rest of the window stays the brand background.
Item {
    id: sheet
    property QtObject pageState: null
    property url view
    property real columnWidth: 360

    Loader {
        id: loader
        width: sheet.columnWidth
        height: sheet.height
        anchors.horizontalCenter: parent.horizontalCenter
        Component.onCompleted: loader.setSource(sheet.view, {pageState: sheet.pageState})
    }
}
