import QtQuick

// The app's one window: fixed at 420 x 720 logical pixels. It shows the router's root
// navigator once the app root hands the router in, and the snack bar at its bottom.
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

    Item {
        id: rootView
        objectName: "rootView"
        anchors.fill: parent

        RouteStack {
            objectName: "rootStack"
            anchors.fill: parent
            navigator: root.router ? root.router.rootNavigator : null
        }

        // Over every page and dialog, so that a message is seen whatever is open.
        SnackBar {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
        }
    }
}
