import QtQuick
import Qt5Compat.GraphicalEffects
import Velmor.Style

// A round button with a glow around it; changes of size and glow animate over 300 ms.
Item {
    id: button
    objectName: "glowCircleButton"

    property color glowColor: Brand.accentColor
    property real glowBlur: 20
    default property alias content: holder.data
    signal tapped()

    implicitWidth: 150
    implicitHeight: 150

    Behavior on width { NumberAnimation { duration: 300 } }
    Behavior on height { NumberAnimation { duration: 300 } }
    Behavior on glowBlur { NumberAnimation { duration: 300 } }
    Behavior on glowColor { ColorAnimation { duration: 300 } }

    // Blur radius as given, spread 10, no offset.
    RectangularGlow {
        anchors.fill: parent
        visible: GraphicsInfo.api !== GraphicsInfo.Software
        glowRadius: button.glowBlur / 2 + 10
        spread: 0.3
        cornerRadius: Math.min(150, width / 2) + glowRadius
        color: button.glowColor
    }

    // The software renderer has no shader effects: rings of fading colour stand in.
    Repeater {
        model: GraphicsInfo.api === GraphicsInfo.Software ? 8 : 0
        delegate: Rectangle {
            required property int index
            readonly property real grow: 10 + (button.glowBlur / 2) * (index + 1) / 8
            x: -grow
            y: -grow
            width: button.width + 2 * grow
            height: button.height + 2 * grow
            radius: width / 2
            color: "transparent"
            border.width: button.glowBlur / 16 + 1
            border.color: Qt.rgba(button.glowColor.r, button.glowColor.g, button.glowColor.b, 0.35 * (1 - index / 8))
        }
    }
    Rectangle {
        visible: GraphicsInfo.api === GraphicsInfo.Software
        x: -10
        y: -10
        width: button.width + 20
        height: button.height + 20
        radius: width / 2
        color: Qt.rgba(button.glowColor.r, button.glowColor.g, button.glowColor.b, 0.35)
    }

    Rectangle {
        id: face
        anchors.fill: parent
        radius: Math.min(150, width / 2)
        color: "transparent"
    }

    Rectangle {
        anchors.fill: parent
        radius: face.radius
        color: Brand.dividerColor
        visible: tap.pressed
    }

    Item {
        id: holder
        anchors.centerIn: parent
        width: childrenRect.width
        height: childrenRect.height
    }

    MouseArea {
        id: tap
        anchors.fill: parent
        onClicked: button.tapped()
    }
}
