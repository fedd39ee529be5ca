import QtQuick
import QtQuick.Controls
import Velmor.Style

// A filled button in the brand's accent colour with an icon and a bold label side by side.
AbstractButton {
    id: button

    property string glyph: ""
    property string label: ""

    implicitWidth: Math.max(140, content.implicitWidth + 24)
    implicitHeight: Math.max(45, content.implicitHeight + 12)
    text: label

    background: Rectangle {
        radius: 8
        color: Brand.accentColor
        opacity: button.down ? 0.8 : 1
    }
    contentItem: Item {
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6
            Text {
                visible: button.glyph !== ""
                text: button.glyph
                font.bold: true
                font.pixelSize: 16
                color: Brand.onAccentTextColor
            }
            Text {
                text: button.label
                font.bold: true
                font.pixelSize: 14
                font.family: Brand.fontFamily
                color: Brand.onAccentTextColor
            }
        }
    }
}
