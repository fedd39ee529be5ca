// A plain text that may be long, wrapped in the width it is given. A text over one part is
// laid out in parts, each by a text item of its own, so that no one item lays out more than
// a part at once and the window keeps answering. Only the parts in the window and half a
// window either side are made, wherever the view sits (a page that scrolls, a dialog, a
// list's delegate), between frames; a part not made takes the height it had when it was
// last made, or until then one estimated from its characters.
import QtQuick

Item {
    id: view

    property string text: ""
    property font font
    property color color: "#FF000000"
    property int horizontalAlignment: Text.AlignLeft
    // Proportional to the font's height.
    property real lineHeight: 1.0
    // The name each part's text item is found by.
    property string partName: "plainTextPart"

    // The most characters of one part.
    readonly property int partChars: 4096
    readonly property var parts: split(text)
    // The parts made: [firstMade, lastMade].
    property int firstMade: 0
    property int lastMade: parts.length > 1 ? 0 : parts.length - 1

    // As wide as its widest made part unwrapped, as tall as its parts.
    implicitWidth: {
        let widest = 0
        for (let i = 0; i < column.children.length; ++i) {
            const loaded = column.children[i].item
            if (loaded)
                widest = Math.max(widest, loaded.implicitWidth)
        }
        return widest
    }
    implicitHeight: column.height

    // The text's parts: each ends at the last line break within a part's length, else
    // after its last space there, else at that length; a line break ending a part goes.
    function split(whole) {
        if (whole.length <= partChars)
            return [whole]
        const result = []
        let from = 0
        while (from < whole.length) {
            if (whole.length - from <= partChars) {
                result.push(whole.substring(from))
                break
            }
            const window = whole.substring(from, from + partChars)
            let cut = window.lastIndexOf("\n")
            let skip = 1
            if (cut <= 0) {
                cut = window.lastIndexOf(" ") + 1
                skip = 0
            }
            if (cut <= 0) {
                cut = partChars
                const last = whole.charCodeAt(from + cut - 1)
                if (last >= 0xD800 && last <= 0xDBFF)
                    --cut
            }
            result.push(whole.substring(from, from + cut))
            from += cut + skip
        }
        return result
    }

    // A part's height before it is made: its lines at the font's average width, wrapped
    // at the view's width.
    function estimate(part) {
        const perLine = Math.max(1, Math.floor(Math.max(1, view.width) / Math.max(1, metrics.averageCharacterWidth)))
        let lines = 0
        let from = 0
        while (from <= part.length) {
            let end = part.indexOf("\n", from)
            if (end < 0)
                end = part.length
            lines += Math.max(1, Math.ceil((end - from) / perLine))
            from = end + 1
        }
        return lines * metrics.height * view.lineHeight
    }

    // Which parts the window shows, with half a window above and below; a view outside a
    // window makes its first part.
    function track() {
        if (parts.length <= 1)
            return
        const win = view.Window.window
        if (!win || !view.visible) {
            firstMade = 0
            lastMade = 0
            return
        }
        const top = -view.mapToItem(null, 0, 0).y
        const keep = win.height / 2
        const from = top - keep
        const to = top + win.height + keep
        const placed = column.children
        let first = -1
        let last = -1
        for (let i = 0; i < placed.length; ++i) {
            const part = placed[i]
            if (part.partIndex === undefined)
                continue
            if (part.y + part.height >= from && part.y <= to) {
                if (first < 0)
                    first = part.partIndex
                last = part.partIndex
            }
        }
        if (first < 0) {
            // Nothing of the view is near the window.
            first = 0
            last = -1
        }
        if (first !== firstMade)
            firstMade = first
        if (last !== lastMade)
            lastMade = last
    }
    Connections {
        target: view.parts.length > 1 ? view.Window.window : null
        function onAfterAnimating() { view.track() }
    }
    onPartsChanged: Qt.callLater(view.track)
    onVisibleChanged: Qt.callLater(view.track)
    onWidthChanged: Qt.callLater(view.track)
    Window.onWindowChanged: Qt.callLater(view.track)

    FontMetrics {
        id: metrics
        font: view.font
    }

    Column {
        id: column
        width: view.width

        Repeater {
            model: view.parts
            delegate: Loader {
                id: part
                required property string modelData
                required property int index
                readonly property int partIndex: index
                // The height it had when it was last made, at the width it had then.
                property real lastHeight: -1
                property real lastWidth: -1
                width: column.width
                height: item ? item.implicitHeight
                             : (lastHeight >= 0 && lastWidth === width ? lastHeight : view.estimate(modelData))
                active: index >= view.firstMade && index <= view.lastMade
                asynchronous: view.parts.length > 1
                onLoaded: {
                    lastWidth = width
                    lastHeight = item.implicitHeight
                }
                sourceComponent: Text {
                    objectName: view.partName
                    width: part.width
                    text: part.modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    lineHeightMode: Text.ProportionalHeight
                    lineHeight: view.lineHeight
                    horizontalAlignment: view.horizontalAlignment
                    font: view.font
                    color: view.color
                    onImplicitHeightChanged: {
                        part.lastWidth = part.width
                        part.lastHeight = implicitHeight
                    }
                }
            }
        }
    }
}
