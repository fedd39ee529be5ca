import QtQuick
import Velmor.App
import Velmor.Style

// Plan cards as a store tab wraps them, from the values the page's state lists.
Rectangle {
    id: sheet
    property QtObject pageState: null
    color: Brand.backgroundColor

    Flickable {
        anchors.fill: parent
        anchors.margins: 16
        contentHeight: grid.implicitHeight
        Flow {
            id: grid
            width: parent.width
            spacing: 16
            Repeater {
                model: sheet.pageState ? sheet.pageState.cards : []
                PlanCard {
                    required property var modelData
                    card: modelData
                    width: Math.min(grid.width, naturalWidth)
                    height: naturalHeight
                }
            }
        }
    }
}
