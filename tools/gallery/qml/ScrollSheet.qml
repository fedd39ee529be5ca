import QtQuick
import Velmor.App
import Velmor.Style

// EdgeArrowScrollView at its start (down arrow only) and scrolled into the middle (both).
Item {
    Column {
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 14

        SheetTitle { text: "At the start" }
        Rectangle {
            width: parent.width
            height: 300
            color: Brand.cardFillColor
            radius: 12
            EdgeArrowScrollView {
                anchors.fill: parent
                padding: 12
                Repeater {
                    model: 20
                    delegate: Text {
                        required property int index
                        text: "Line " + (index + 1)
                        font.family: Brand.fontFamily
                        font.pixelSize: 16
                        color: Brand.foregroundColor
                        height: 28
                    }
                }
            }
        }
        SheetTitle { text: "Scrolled into the middle" }
        Rectangle {
            width: parent.width
            height: 300
            color: Brand.cardFillColor
            radius: 12
            EdgeArrowScrollView {
                id: middle
                anchors.fill: parent
                padding: 12
                Repeater {
                    model: 20
                    delegate: Text {
                        required property int index
                        text: "Line " + (index + 1)
                        font.family: Brand.fontFamily
                        font.pixelSize: 16
                        color: Brand.foregroundColor
                        height: 28
                    }
                }
                Component.onCompleted: flickable.contentY = 150
            }
        }
    }
}
