import QtQuick
import Velmor.Style
import Velmor.Views

// A bulleted, underlined line that opens itself as a link when tapped.
Item {
    id: bullet
    objectName: "bulletText"

    property string text: ""
    property color color: Brand.foregroundColor

    implicitWidth: dot.implicitWidth + body.implicitWidth
    implicitHeight: Math.max(dot.implicitHeight, body.implicitHeight) + 10

    Text {
        id: dot
        y: 5
        text: "\u2022 "
        color: bullet.color
        font.family: Brand.fontFamily
        font.pixelSize: 14
    }
    Text {
        id: body
        objectName: "bulletTextBody"
        anchors.left: dot.right
        anchors.right: parent.right
        y: 5
        text: bullet.text
        color: bullet.color
        wrapMode: Text.Wrap
        font.family: Brand.fontFamily
        font.pixelSize: 14
        font.underline: true

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: SharedViews.openLink(bullet.text)
        }
    }
}
