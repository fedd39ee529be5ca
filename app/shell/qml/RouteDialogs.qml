import QtQuick

// The dialogs of one navigator, newest on top, each over a dimmed barrier (a click on it asks
// the navigator to dismiss the dialog) and, when the dialog asks for it, a blur of
// `blurSource`.
Item {
    id: root
    objectName: "dialogLayerHost"

    property QtObject navigator: null
    property Item blurSource: null

    Repeater {
        id: dialogLayer
        objectName: "dialogLayer"
        model: root.navigator ? root.navigator.dialogs : []

        delegate: Item {
            id: dialogRoute
            required property var modelData
            objectName: "dialogRoute"
            anchors.fill: parent
            z: 10

            // Qt Quick's software renderer draws no shader effects: there the dim barrier
            // alone stands behind the dialog.
            Loader {
                anchors.fill: parent
                active: dialogRoute.modelData.blur && GraphicsInfo.api !== GraphicsInfo.Software
                source: "DialogBackdropBlur.qml"
                onLoaded: item.source = root.blurSource
            }
            Rectangle {
                anchors.fill: parent
                color: "#8A000000"
            }

            MouseArea {
                objectName: "dialogBarrier"
                anchors.fill: parent
                onClicked: root.navigator.dismissDialog(dialogRoute.modelData.entryId)
            }

            RoutePageHost {
                anchors.fill: parent
                entryId: dialogRoute.modelData.entryId
                view: dialogRoute.modelData.view
                pageState: dialogRoute.modelData.pageState
                viewProperties: dialogRoute.modelData.properties
            }
        }
    }
}
