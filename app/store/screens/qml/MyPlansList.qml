import QtQuick
import QtQuick.Controls
import Velmor.Style
import Velmor.Views

// The bought plans over a page state, inside another page's scrolling: a header row, the
// enabled plans (the one in use marked in the accent colour, with the upgrade row under it,
// the others choosable), then the disabled ones in red. The plans page of its own draws
// them in a list view (MyPlansPage).
//
// A user's plans have no length limit, so the rows are made only where the enclosing
// scrolling shows them: a list view that does not scroll by itself covers the part of the
// rows inside the scrolling's window and follows it, while the column keeps the height of
// all rows (measured where made, estimated by the list view elsewhere).
Column {
    id: list

    property QtObject pageState: null
    spacing: 8

    // The nearest scrolling area this list lies in; none when it lies in none.
    property Item viewport: null
    function findViewport() {
        for (let item = list.parent; item; item = item.parent) {
            if (item.contentY !== undefined && item.contentItem !== undefined && item.flicking !== undefined)
                return item
        }
        return null
    }
    Component.onCompleted: viewport = findViewport()
    onParentChanged: viewport = findViewport()

    Text {
        visible: !Brand.isBrello
        width: parent.width
        text: SharedViews.translate("my_plan")
        wrapMode: Text.Wrap
        font.bold: true
        font.pixelSize: 20
        font.family: Brand.fontFamily
        color: Brand.foregroundColor
    }
    ProgressBar {
        width: parent.width
        visible: list.pageState !== null && list.pageState.loading
        indeterminate: true
    }
    Row {
        width: parent.width
        Text {
            width: parent.width / 2
            text: list.pageState ? list.pageState.headerPlan : ""
            wrapMode: Text.Wrap
            font.family: Brand.fontFamily
            color: Brand.foregroundColor
        }
        Text {
            width: parent.width / 2
            horizontalAlignment: Text.AlignRight
            text: list.pageState ? list.pageState.headerPayTime : ""
            wrapMode: Text.Wrap
            font.family: Brand.fontFamily
            color: Brand.foregroundColor
        }
    }
    Item {
        id: rowsArea
        objectName: "myPlansRows"
        width: parent.width
        height: rows.count > 0 ? rows.contentHeight : 0

        // Puts the list view over the part of the rows inside the scrolling's window, in the
        // rows' own coordinates. Run after every scroll, resize and move, once per turn of
        // the event loop: the list view's height estimate moves as it makes rows.
        function follow() {
            let top = 0
            let shown = height
            if (list.viewport) {
                const at = rowsArea.mapToItem(list.viewport.contentItem, 0, 0).y
                top = Math.max(0, Math.min(height, list.viewport.contentY - at))
                shown = Math.min(list.viewport.height, height - top)
            }
            rows.y = top
            rows.height = Math.max(1, shown)
            rows.contentY = rows.originY + top
        }
        function followLater() { Qt.callLater(rowsArea.follow) }
        onHeightChanged: followLater()
        Component.onCompleted: followLater()
        Connections {
            target: list.viewport
            function onContentYChanged() { rowsArea.follow() }
            function onHeightChanged() { rowsArea.followLater() }
            function onContentHeightChanged() { rowsArea.followLater() }
        }
        Connections {
            target: list
            function onYChanged() { rowsArea.followLater() }
            function onViewportChanged() { rowsArea.followLater() }
        }

        ListView {
            id: rows
            objectName: "myPlansRowList"
            // No row is chosen: without this the view grows an empty highlight to its first row
            // for a quarter of a second, drawing a frame each step.
            highlightFollowsCurrentItem: false
            width: parent.width
            height: 1
            interactive: false
            spacing: 8
            model: list.pageState ? list.pageState.items : []
            onOriginYChanged: rowsArea.followLater()
            delegate: MyPlanRow {
                required property var modelData
                width: rows.width
                plan: modelData
                pageState: list.pageState
            }
        }
    }
}
