import QtQuick
import Velmor.Style
import Velmor.Views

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

    // Blur radius as given, spread 10, no offset; drawn as a picture, so every renderer
    // shows the same glow.
    SoftGlow {
        readonly property real reach: glowRadius + cornerRadius
        x: -reach
        y: -reach
        width: button.width + 2 * reach
        height: button.height + 2 * reach
        glowRadius: button.glowBlur / 2 + 10
        spread: 0.3
        cornerRadius: Math.min(150, button.width / 2, button.height / 2) + glowRadius
        color: button.glowColor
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
