import QtQuick
import QtQuick.Controls

// Shows one navigator: its pages in a StackView, its dialogs over them. The navigator is
// the C++ stack; this view only follows it.
Item {
    id: root
    objectName: "routeStack"

    property QtObject navigator: null
    readonly property int depth: stack.depth
    readonly property var currentItem: stack.currentItem

    StackView {
        id: stack
        anchors.fill: parent
    }

    Component {
        id: hostComponent
        RoutePageHost {}
    }

    // Keeps the pages both sides agree on, pops the rest and pushes what is new.
    function sync() {
        const pages = navigator ? navigator.pages : []
        let keep = 0
        while (keep < stack.depth && keep < pages.length) {
            const item = stack.get(keep, StackView.DontLoad)
            if (!item || item.entryId !== pages[keep].entryId)
                break
            ++keep
        }
        if (keep === 0)
            stack.clear(StackView.Immediate)
        else if (keep < stack.depth)
            stack.pop(stack.get(keep - 1, StackView.DontLoad), StackView.Immediate)
        for (let i = keep; i < pages.length; ++i) {
            stack.push(hostComponent, {
                entryId: pages[i].entryId,
                view: pages[i].view,
                pageState: pages[i].pageState,
                viewProperties: pages[i].properties
            }, StackView.Immediate)
        }
    }

    onNavigatorChanged: sync()
    Component.onCompleted: sync()

    Connections {
        target: root.navigator
        function onPagesChanged() { root.sync() }
    }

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

            Loader {
                anchors.fill: parent
                active: dialogRoute.modelData.blur
                source: "DialogBackdropBlur.qml"
                onLoaded: item.source = stack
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
