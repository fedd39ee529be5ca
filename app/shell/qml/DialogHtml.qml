import QtQuick
import Velmor.Content

// A block of HTML in a dialog's content, through the house HTML view: black body text of
// 16 pixels, as the plain dialog text has.
HtmlContentView {
    objectName: "dialogHtml"
    property alias text: htmlView.html
    property real size: 16
    property color color: "#FF000000"
    // Takes the width of the place it is shown in.
    readonly property bool fillsWidth: true

    id: htmlView
    styleOverrides: ({
        "body": { "font-size": size + "px", "color": color, "line-height": "1.38", "margin": "0" }
    })
}
