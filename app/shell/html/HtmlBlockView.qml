// One box of the block tree (the body, a paragraph, a list item, a table cell): its
// margin, border, background and padding around its runs, boxes and tables.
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

    implicitWidth: margin[1] + margin[3] + padding[1] + padding[3] + inner.implicitWidth
    implicitHeight: margin[0] + margin[2] + frame.height

    function cellsOf(table) {
        var cells = []
        var rows = table.children || []
        for (var r = 0; r < rows.length; ++r) {
            var row = rows[r].children || []
            for (var c = 0; c < table.columns; ++c)
                cells.push(c < row.length ? row[c] : null)
        }
        return cells
    }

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
                    source: modelData.kind === "run" ? "HtmlRunView.qml" : "HtmlBlockView.qml"
                    onLoaded: {
                        item.width = Qt.binding(function() { return child.width })
                        item.content = box.content
                        item.shrinkWrap = box.shrinkWrap
                        item.block = child.modelData
                    }
                }
            }

            Grid {
                id: grid
                visible: box.isTable
                columns: Math.max(1, box.block.columns || 1)
                width: inner.width

                Repeater {
                    model: box.isTable ? box.cellsOf(box.block) : []
                    delegate: Loader {
                        id: cell
                        required property var modelData
                        width: grid.width / grid.columns
                        source: "HtmlBlockView.qml"
                        onLoaded: {
                            item.width = Qt.binding(function() { return cell.width })
                            item.content = box.content
                            item.block = cell.modelData || ({})
                        }
                    }
                }
            }
        }
    }
}
