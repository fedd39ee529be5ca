// Server HTML in the house style: blocks, runs of text, images and tables drawn by our own
// items over HtmlContentModel. Nothing of the HTML is run; a tapped link goes to the
// system's handler for it.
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

    implicitWidth: body.implicitWidth
    implicitHeight: body.implicitHeight

    HtmlContentModel {
        id: content
        html: view.html
        styleOverrides: view.styleOverrides || ({})
    }
    Connections {
        target: Brand
        function onStyleChanged() { content.rebuild() }
    }

    HtmlBlockView {
        id: body
        width: view.width
        block: content.body
        content: content
        shrinkWrap: view.shrinkWrap
    }
}
