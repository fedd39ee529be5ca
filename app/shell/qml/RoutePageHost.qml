import QtQuick

// One route's view with the state it binds to.
Item {
    id: host
    objectName: "routePageHost"

    property int entryId: -1
    property url view
    property QtObject pageState: null
    property var viewProperties: ({})
    readonly property alias content: loader.item

    Loader {
        id: loader
        anchors.fill: parent
    }

    Component.onCompleted: {
        if (view.toString() === "")
            return
        const properties = Object.assign({}, viewProperties)
        properties.pageState = pageState
        loader.setSource(view, properties)
    }
}
