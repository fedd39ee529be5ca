// A plain text that may be long, wrapped in the width it is given. A text over one part is
// laid out in parts, each by a text item of its own, made one after another between frames,
// so that no one item lays out more than a part at once and the window keeps answering.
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

    // As wide as its widest part unwrapped, as tall as its parts.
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

    Column {
        id: column
        width: view.width

        Repeater {
            model: view.parts
            delegate: Loader {
                id: part
                required property string modelData
                width: column.width
                asynchronous: view.parts.length > 1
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
                }
            }
        }
    }
}
