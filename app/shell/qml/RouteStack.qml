import QtQuick
import QtQuick.Controls

// Shows one navigator: its pages in a StackView, its dialogs over them (or, with
// hostsDialogs off, only the pages). The navigator is
// the C++ stack; this view only follows it.
Item {
    id: root
    objectName: "routeStack"

    property QtObject navigator: null
    property bool hostsDialogs: true
    readonly property Item pageStack: stack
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

    // Its dialogs over its pages, unless the window draws them itself (the root navigator's
    // go over the root overlay too).
    RouteDialogs {
        anchors.fill: parent
        z: 10
        navigator: root.hostsDialogs ? root.navigator : null
        blurSource: stack
    }
}
