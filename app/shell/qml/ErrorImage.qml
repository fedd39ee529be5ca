import QtQuick
import Velmor.Style

// The current brand style's error picture: its tinted theme asset, else the error circle.
Item {
    id: view
    objectName: "errorImage"
    implicitWidth: 60
    implicitHeight: 60

    Component {
        id: circle
        ErrorIconCircle {}
    }

    Loader {
        anchors.centerIn: parent
        active: Brand.errorImageTemplate === ""
        sourceComponent: circle
    }

    FutureImage {
        anchors.fill: parent
        visible: Brand.errorImageTemplate !== ""
        assetTemplate: Brand.errorImageTemplate
        tint: Brand.errorImageTint
        fallback: circle
    }
}
