import QtQuick
import Velmor.Style

// The page background of the current look: its colour, and its picture over the whole area
// (centred, covering, not repeated) where the look has one.
Rectangle {
    objectName: "brandBackground"
    color: Brand.backgroundColor

    Image {
        anchors.fill: parent
        visible: Brand.backgroundImage.toString() !== "" && status === Image.Ready
        source: Brand.backgroundImage
        fillMode: Image.PreserveAspectCrop
        horizontalAlignment: Image.AlignHCenter
        verticalAlignment: Image.AlignVCenter
    }
}
