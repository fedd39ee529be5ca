import QtQuick
import Velmor.Shell
import Velmor.Style

// The plan cards of one tab as a wrapping grid inside a pull-to-reload area. The header
// shows a spinner while the plans reload, then the outcome for a moment. A tap reports the
// card's plan; the tab bar given as tabBar follows a preselected plan.
Item {
    id: view
    objectName: "planListView"

    property QtObject listState: null
    // The enclosing tab bar, moved to a preselected plan's tab.
    property var tabBar: null
    readonly property bool ready: listState !== null
    readonly property real pullDistance: 60

    // Only a list in view is drawn: a hidden tab's list picks no plan.
    Connections {
        target: view.listState
        function onCardsChanged() {
            if (view.listState && view.visible)
                view.listState.drawn()
        }
        function onTabRequested(tab) {
            if (view.tabBar)
                view.tabBar.currentIndex = tab
        }
    }
    onListStateChanged: if (listState && visible) listState.drawn()
    onVisibleChanged: if (listState && visible) listState.drawn()

    Item {
        id: header
        objectName: "planListHeader"
        readonly property string mode: view.ready ? view.listState.header : "idle"
        width: parent.width
        height: mode === "idle" ? Math.max(0, flick.originY - flick.contentY) : 40
        clip: true

        ProgressRing {
            objectName: "planListSpinner"
            anchors.centerIn: parent
            visible: header.mode === "reloading"
        }
        Row {
            anchors.centerIn: parent
            spacing: 6
            visible: header.mode === "completed" || header.mode === "failed"
            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: header.mode === "failed" ? "error_outline" : "check_circle"
                size: 18
                color: header.mode === "failed" ? "#FFF44336" : Brand.accentColor
            }
            Text {
                objectName: "planListHeaderText"
                anchors.verticalCenter: parent.verticalCenter
                text: view.ready ? view.listState.headerText : ""
                color: Brand.foregroundColor
                font.family: Brand.fontFamily
                font.pixelSize: 13
            }
        }
    }

    // One delegate per row of cards on screen: a tab's plans have no length limit. The
    // cards flow left to right, as many to a row as fit, 16 apart.
    ListView {
        id: flick
        objectName: "planListFlick"
        // No row is chosen: without this the view grows an empty highlight to its first row
        // for a quarter of a second, drawing a frame each step.
        highlightFollowsCurrentItem: false
        anchors.top: header.mode === "idle" ? parent.top : header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        spacing: 16
        boundsBehavior: Flickable.DragOverBounds
        onDragEnded: if (contentY - originY < -view.pullDistance && view.ready) view.listState.reload()

        readonly property var cards: view.ready ? view.listState.cards : []
        readonly property bool tablet: view.ready && view.listState.tablet
        // Every card design is this wide when its grid gives it the room.
        readonly property real naturalCardWidth: 360
        readonly property real cardWidth: tablet ? 370 : Math.min(width, naturalCardWidth)
        readonly property int perRow: Math.max(1, Math.floor((width + spacing) / (cardWidth + spacing)))
        model: Math.ceil(cards.length / perRow)

        delegate: Row {
            id: cardRow
            objectName: "planGrid"
            required property int index
            readonly property int first: index * flick.perRow
            spacing: 16

            Repeater {
                objectName: "planCards"
                model: flick.cards.slice(cardRow.first, cardRow.first + flick.perRow)

                PlanCard {
                    id: cardHolder
                    required property var modelData
                    required property int index
                    card: modelData
                    width: flick.tablet ? 370 : Math.min(flick.width, naturalWidth)
                    height: flick.tablet ? 140 : naturalHeight
                    onTapped: view.listState.tap(cardRow.first + cardHolder.index)
                }
            }
        }
    }
}
