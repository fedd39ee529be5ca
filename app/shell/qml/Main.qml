import QtQuick

// The app's one window: fixed at 420 x 720 logical pixels. It shows the router's root
// navigator's pages once the app root hands the router in, the root overlay's entries over
// them (overlay ads, tours), the root navigator's dialogs over those, and the snack bar at its
// bottom, over everything.
Window {
    id: root
    objectName: "mainWindow"
    width: 420
    height: 720
    minimumWidth: 420
    maximumWidth: 420
    minimumHeight: 720
    maximumHeight: 720
    visible: true
    title: "Velmor"
    color: "#FFFFFFFF"

    property QtObject router: null
    property QtObject overlay: null

    onOverlayChanged: if (overlay) overlay.shown = true
    Component.onDestruction: if (overlay) overlay.shown = false

    Item {
        id: rootView
        objectName: "rootView"
        anchors.fill: parent

        RouteStack {
            id: rootStack
            objectName: "rootStack"
            anchors.fill: parent
            navigator: root.router ? root.router.rootNavigator : null
            hostsDialogs: false
        }

        // The root overlay: entries over the current screen, newest on top; each view gets
        // its entry's state.
        Item {
            objectName: "rootOverlay"
            anchors.fill: parent

            Repeater {
                model: root.overlay ? root.overlay.entries : []

                delegate: Loader {
                    required property var modelData
                    objectName: "overlayEntry"
                    anchors.fill: parent
                    focus: true
                    Component.onCompleted: setSource(modelData.view, {viewState: modelData.viewState})

                    // Where the view's close control is, for the layer to tell (the view
                    // probe reads it).
                    readonly property var closeReport: item && item.closeCentre !== undefined
                        ? [item.overlayKind, item.closeCentre.x, item.closeCentre.y, item.closeReady] : null
                    onCloseReportChanged: if (closeReport && root.overlay)
                        root.overlay.reportCloseControl(modelData.entryId, closeReport[0], closeReport[1],
                                                        closeReport[2], closeReport[3])
                }
            }
        }

        // The root navigator's dialogs, over the overlay: a prompt opened while a tour or an
        // overlay ad shows is seen and answered first.
        RouteDialogs {
            objectName: "rootDialogs"
            anchors.fill: parent
            navigator: root.router ? root.router.rootNavigator : null
            blurSource: rootStack.pageStack
        }

        // Over every page and dialog, so that a message is seen whatever is open.
        SnackBar {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
        }
    }
}
