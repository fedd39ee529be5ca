import QtQuick
import Velmor.Content
import Velmor.Style

// One instruction text of the payment pending page: HTML through the HTML view, else plain
// text, centred unless it is a numbered list; nothing when the text is empty.
Item {
    id: block
    property var entry: ({ text: "", html: false, alignStart: false })
    property color textColor: Brand.foregroundColor
    property bool bold: false

    width: parent ? parent.width : 0
    visible: entry.text !== ""
    implicitHeight: visible ? (entry.html ? html.implicitHeight : plain.implicitHeight) : 0

    HtmlContentView {
        id: html
        width: block.width
        // An entry without the flag is plain text.
        visible: block.entry.html === true
        html: visible ? block.entry.text : ""
    }
    Text {
        id: plain
        width: block.width
        visible: block.entry.html !== true
        text: visible ? block.entry.text : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: block.entry.alignStart ? Text.AlignLeft : Text.AlignHCenter
        font.family: Brand.fontFamily
        font.bold: block.bold
        color: block.textColor
    }
}
