import QtQuick

// The shell route's page: the pages of the shell navigator.
Item {
    id: shell
    objectName: "shellRoute"

    property QtObject pageState: null
    property QtObject navigator: null

    RouteStack {
        objectName: "shellStack"
        anchors.fill: parent
        navigator: shell.navigator
    }
}
