// One box of the block tree as a whole (a table, and each of its cells; the body's column of
// rows is HtmlContentView's): its margin, border, background and padding around its runs,
// boxes and tables. A table's
// rows are stacked, each dividing the width among its own cells; a table taller than the
// window scrolls within itself, and only the rows in view and near it are made.
import QtQuick

Item {
    id: box

    property var block: ({})
    property var content: null
    property bool shrinkWrap: false

    readonly property var margin: block.margin || [0, 0, 0, 0]
    readonly property var padding: block.padding || [0, 0, 0, 0]
    readonly property bool isTable: block.kind === "table"
    readonly property real innerWidth: Math.max(0, width - margin[1] - margin[3] - padding[1] - padding[3])
    // A large body's items are made a few at a time, between frames.
    readonly property bool incremental: content !== null && content.large === true

    implicitWidth: margin[1] + margin[3] + padding[1] + padding[3] + inner.implicitWidth
    implicitHeight: margin[0] + margin[2] + frame.height

    Rectangle {
        id: frame
        x: box.margin[3]
        y: box.margin[0]
        width: box.shrinkWrap ? box.implicitWidth - box.margin[1] - box.margin[3] : box.width - box.margin[1] - box.margin[3]
        height: box.padding[0] + box.padding[2] + inner.implicitHeight
        color: box.block.background || "transparent"
        border.color: box.block.borderColor || "transparent"
        border.width: box.block.borderWidth || 0

        Column {
            id: inner
            x: box.padding[3]
            y: box.padding[0]
            width: box.innerWidth

            Repeater {
                model: box.isTable ? [] : (box.block.children || [])
                delegate: Loader {
                    id: child
                    required property var modelData
                    width: inner.width
                    asynchronous: box.incremental
                    source: modelData.kind === "run" ? "HtmlRunView.qml" : "HtmlBlockView.qml"
                    onLoaded: {
                        item.width = Qt.binding(function() { return child.width })
                        item.content = box.content
                        item.shrinkWrap = box.shrinkWrap
                        item.block = child.modelData
                    }
                }
            }

            Loader {
                id: table
                active: box.isTable
                width: inner.width
                sourceComponent: tableRows
            }
        }
    }

    Component {
        id: tableRows
        ListView {
            id: rows
            objectName: "htmlTableRows"
            // As tall as its rows, up to the window's height (or 600 outside a window).
            readonly property real most: box.Window.window ? Math.max(200, box.Window.height) : 600
            // A row is at least a line of the table's text tall: its cells learn their
            // height only when they are laid out, and a list of rows that measure nothing
            // would make every row at once.
            readonly property real leastRow: Math.ceil((box.block.fontPx || 14) * Math.max(1, box.block.lineHeight || 1))
            implicitWidth: width
            height: Math.min(contentHeight, most)
            implicitHeight: height
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            model: box.block.children || []
            delegate: Rectangle {
                id: row
                objectName: "htmlTableRow"
                required property var modelData
                readonly property var cells: modelData.children || []
                width: rows.width
                height: Math.max(cellsRow.implicitHeight, rows.leastRow)
                color: modelData.background || "transparent"

                Row {
                    id: cellsRow
                    Repeater {
                        model: row.cells
                        delegate: Loader {
                            id: cell
                            objectName: "htmlTableCell"
                            required property var modelData
                            width: row.width / Math.max(1, row.cells.length)
                            source: "HtmlBlockView.qml"
                            onLoaded: {
                                item.width = Qt.binding(function() { return cell.width })
                                item.content = box.content
                                item.block = cell.modelData
                            }
                        }
                    }
                }
            }
        }
    }
}
