import QtQuick

// Shows one navigator: its pages one over the other, only the top one shown (the others keep
// their state underneath), its dialogs over them (or, with hostsDialogs off, only the
// pages). The navigator is the C++ stack; this view only follows it. A plain stack of items,
// with no toolkit control behind it: the first page shows before Qt Quick Controls is
// loaded.
Item {
    id: root
    objectName: "routeStack"

    property QtObject navigator: null
    property bool hostsDialogs: true
    readonly property Item pageStack: stack
    readonly property int depth: hosts.length
    readonly property var currentItem: hosts.length > 0 ? hosts[hosts.length - 1] : null

    // The page hosts shown, bottom first.
    property var hosts: []

    // The top page has the focus within the stack, as it would in a StackView.
    FocusScope {
        id: stack
        anchors.fill: parent
    }

    Component {
        id: hostComponent
        RoutePageHost {
            anchors.fill: parent
        }
    }

    // Keeps the pages both sides agree on, takes away the rest and adds what is new.
    function sync() {
        const pages = navigator ? navigator.pages : []
        let keep = 0
        while (keep < hosts.length && keep < pages.length && hosts[keep].entryId === pages[keep].entryId)
            ++keep
        const shown = hosts.slice(0, keep)
        for (let i = hosts.length - 1; i >= keep; --i) {
            hosts[i].visible = false
            hosts[i].destroy()
        }
        for (let i = keep; i < pages.length; ++i) {
            shown.push(hostComponent.createObject(stack, {
                entryId: pages[i].entryId,
                view: pages[i].view,
                pageState: pages[i].pageState,
                viewProperties: pages[i].properties
            }))
        }
        for (let i = 0; i < shown.length; ++i) {
            const top = i === shown.length - 1
            shown[i].visible = top
            shown[i].focus = top
        }
        hosts = shown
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
