import QtQuick
import Velmor.Style

// A band across a card's top right corner, turned 45 degrees, holding the ribbon text.
Item {
    id: ribbon
    objectName: "planRibbon"

    property string text: ""
    property color color: "#FFF76525"

    width: 64
    height: 64
    clip: true

    Rectangle {
        x: ribbon.width / 2 - width / 2 + 12
        y: ribbon.height / 2 - height / 2 - 12
        width: ribbon.width * 1.6
        height: 18
        rotation: 45
        color: ribbon.color

        Text {
            objectName: "planRibbonText"
            anchors.centerIn: parent
            text: ribbon.text
            font.family: Brand.fontFamily
            font.pixelSize: 10
            font.bold: true
            color: "#FFFFFFFF"
        }
    }
}
