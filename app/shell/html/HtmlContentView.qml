// Server HTML in the house style: blocks, runs of text, images and tables drawn by our own
// items over HtmlContentModel. Nothing of the HTML is run; a tapped link goes to the
// system's handler for it.
//
// The body is laid out as one column of rows (HtmlBlockList): the view is as tall as all of
// them, but items are made only for the rows in its window and near it, wherever the view
// sits (a page that scrolls, a dialog, a list's delegate), and they follow as the window's
// part of the view moves. Rows not made yet take an estimated height, corrected once made.
import QtQuick
import Velmor.Style
import Velmor.Content

Item {
    id: view

    property string html: ""
    // Selector -> declarations ("font-size: 10px; margin: 0") or a map of CSS properties.
    property var styleOverrides: ({})
    // Take only the width the content needs instead of the full width.
    property bool shrinkWrap: false

    // The widest made row's content with the room of its boxes beside it.
    implicitWidth: {
        let widest = 0
        const made = rows.children
        for (let i = 0; i < made.length; ++i) {
            if (made[i].neededWidth !== undefined)
                widest = Math.max(widest, made[i].neededWidth)
        }
        return widest
    }
    implicitHeight: blocks.contentHeight

    HtmlContentModel {
        id: content
        html: view.html
        styleOverrides: view.styleOverrides || ({})
    }
    Connections {
        target: Brand
        function onStyleChanged() { content.rebuild() }
    }

    HtmlBlockList {
        id: blocks
        objectName: "htmlBlockList"
        body: content.body
        width: view.width
        onBodyChanged: view.track()
    }

    // Tells the rows which part of the view the window shows, with half a window above and
    // below kept made; a view outside a window makes its first screenful.
    function track() {
        const win = view.Window.window
        let top = 0
        let bottom = 800
        if (!view.visible) {
            bottom = 0
        } else if (win) {
            top = -view.mapToItem(null, 0, 0).y
            bottom = top + win.height
        }
        const keep = Math.max(200, bottom - top) / 2
        blocks.setView(top - keep, bottom + keep)
        if (blocks.pending && win)
            win.update()
    }
    Connections {
        target: view.Window.window
        function onAfterAnimating() { view.track() }
    }
    onVisibleChanged: Qt.callLater(view.track)
    onHeightChanged: Qt.callLater(view.track)
    Window.onWindowChanged: Qt.callLater(view.track)
    Component.onCompleted: track()

    Item {
        id: rows
        width: view.width
        height: view.height

        Repeater {
            model: blocks
            delegate: Item {
                id: row
                objectName: "htmlBlockRow"
                required property int position
                required property var block
                required property string kind
                required property real leftInset
                required property real rightInset
                required property real spaceAbove
                required property real spaceBelow
                required property var frames
                readonly property real bodyHeight: body.item ? body.item.implicitHeight : 0
                readonly property real neededWidth: leftInset + rightInset + (body.item ? body.item.implicitWidth : 0)

                y: blocks.revision, blocks.topOf(position)
                width: view.shrinkWrap ? Math.min(view.width, view.implicitWidth) : view.width
                height: spaceAbove + bodyHeight + spaceBelow
                onBodyHeightChanged: if (body.item) blocks.setMeasured(position, bodyHeight)

                // The slices of the enclosing boxes' backgrounds and borders in this row.
                HtmlFramesItem {
                    objectName: "htmlFrames"
                    width: row.width
                    height: row.height
                    frames: row.frames
                }

                Loader {
                    id: body
                    x: row.leftInset
                    y: row.spaceAbove
                    width: Math.max(0, row.width - row.leftInset - row.rightInset)
                    sourceComponent: row.kind === "run" ? runItem : row.kind === "table" ? tableItem : null
                    onLoaded: {
                        item.width = Qt.binding(function() { return body.width })
                        item.content = content
                        item.shrinkWrap = view.shrinkWrap
                        item.block = row.block
                        blocks.setMeasured(row.position, item.implicitHeight)
                    }
                }
            }
        }
    }

    Component {
        id: runItem
        HtmlRunView {}
    }
    Component {
        id: tableItem
        HtmlBlockView {}
    }
}
