import QtQuick

// A red cross in a red-bordered circle: the picture of errors when no better one exists.
Rectangle {
    objectName: "errorIconCircle"
    width: 60
    height: 60
    radius: 30
    color: "transparent"
    border.width: 3
    border.color: "#FFF44336"

    MaterialIcon {
        anchors.centerIn: parent
        name: "close"
        size: 44
        color: "#FFF44336"
    }
}
