import QtQuick
import Velmor.Style
import Velmor.Views

// The snack bar at the bottom of the window: the queue's current message, in its colour,
// cut with an ellipsis after its line limit. It has no controls and takes no input.
Rectangle {
    id: bar
    objectName: "snackBar"

    readonly property bool showing: SnackBars.showing

    visible: showing
    height: message.implicitHeight + 28
    color: SnackBars.background

    Text {
        id: message
        objectName: "snackBarText"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        text: SnackBars.text
        wrapMode: Text.Wrap
        maximumLineCount: SnackBars.maxLines > 0 ? SnackBars.maxLines : 10000
        elide: Text.ElideRight
        font.family: Brand.fontFamily
        font.pixelSize: 14
        color: "#FFFFFFFF"
    }

    // Each new message slides in from the bottom edge.
    transform: Translate {
        id: slide
    }
    Connections {
        target: SnackBars
        function onCurrentChanged() { if (SnackBars.showing) entrance.restart() }
    }
    NumberAnimation {
        id: entrance
        target: slide
        property: "y"
        from: bar.height
        to: 0
        duration: 150
    }
}
