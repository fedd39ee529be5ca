import QtQuick
import Velmor.Style

// A band across a card's top right corner, turned 45 degrees, holding the ribbon text.
Item {
    id: ribbon
    objectName: "planRibbon"

    property string text: ""
    property color color: "#FFF76525"

    width: 76
    height: 76
    clip: true
    // The length of the band that shows inside the corner: its centre line runs from the
    // top edge 24 from the left to the right edge 24 from the bottom.
    readonly property real shownLength: Math.SQRT2 * (width - 24)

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
            // Kept to the band's part that shows: a long text is drawn smaller, not cut.
            width: ribbon.shownLength - 10
            horizontalAlignment: Text.AlignHCenter
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 7
            text: ribbon.text
            font.family: Brand.fontFamily
            font.pixelSize: 10
            font.bold: true
            color: Brand.textColorOn(ribbon.color)
        }
    }
}
