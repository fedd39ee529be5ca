import QtQuick
import Velmor.Views

// A brand asset whose path becomes known later: nothing while it is looked up, then the
// image (contained, tinted when a tint is given), or the fallback when there is no path or
// the image does not load.
Item {
    id: view
    objectName: "futureImage"

    property string assetTemplate: ""
    property Component fallback: null
    // Undefined: no tint.
    property var tint: undefined

    implicitWidth: image.status === Image.Ready ? image.implicitWidth : (fallbackLoader.item ? fallbackLoader.item.implicitWidth || fallbackLoader.item.width : 0)
    implicitHeight: image.status === Image.Ready ? image.implicitHeight : (fallbackLoader.item ? fallbackLoader.item.implicitHeight || fallbackLoader.item.height : 0)

    FutureImageState {
        id: state
        assetTemplate: view.assetTemplate
    }

    Image {
        id: image
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        source: !state.finished || !state.hasPath ? ""
                : (view.tint === undefined ? state.source : SharedViews.tintedImageUrl(state.source, view.tint))
        visible: status === Image.Ready
    }

    Loader {
        id: fallbackLoader
        anchors.centerIn: parent
        active: state.finished && (!state.hasPath || image.status === Image.Error)
        sourceComponent: view.fallback
    }
}
