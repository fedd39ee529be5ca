import QtQuick
import Velmor.Shell

// The shell route's page: the routed pages of the shell navigator and, in the Brello look,
// the bottom navigation bar.
Item {
    id: shell
    objectName: "navigationShell"

    property QtObject pageState: null
    property QtObject navigator: null

    RouteStack {
        objectName: "shellStack"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: navigationBar.top
        navigator: shell.navigator
    }

    ShellNavigationBar {
        id: navigationBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: visible ? implicitHeight : 0
        visible: shell.pageState ? shell.pageState.showBar : false
        entries: shell.pageState ? shell.pageState.entries : []
        currentIndex: shell.pageState ? shell.pageState.currentIndex : 0
        selectedColor: shell.pageState ? shell.pageState.selectedColor : "#FFF8B500"
        onEntryTapped: (index) => shell.pageState.tapEntry(index)
    }
}
