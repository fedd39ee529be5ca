// A run of inline markup: text pieces as rich text, images in the line. Links hand their
// target to the content model, which opens it through the system's handler.
import QtQuick
import Velmor.Style

Flow {
    id: run

    property var block: ({})
    property var content: null
    property bool shrinkWrap: false

    readonly property int alignment: block.align === "center" ? Text.AlignHCenter
                                   : block.align === "right" ? Text.AlignRight : Text.AlignLeft

    // The ring's share: received over total when the total is known and not below what
    // arrived; -1 for the indeterminate ring.
    function share(received, total) {
        return total > 0 && total >= received ? received / total : -1
    }

    Repeater {
        model: run.block.pieces || []
        delegate: Loader {
            id: piece
            required property var modelData
            sourceComponent: modelData.kind === "image" ? imagePiece : textPiece
        }
    }

    Component {
        id: textPiece
        Text {
            objectName: "htmlText"
            width: run.block.pieces.length === 1 && !run.shrinkWrap ? run.width : Math.min(implicitWidth, run.width)
            text: parent ? parent.modelData.text : ""
            textFormat: Text.RichText
            wrapMode: Text.Wrap
            color: run.block.color
            font.family: Brand.fontFamily
            font.pixelSize: run.block.fontPx
            lineHeight: run.block.lineHeight
            lineHeightMode: Text.ProportionalHeight
            horizontalAlignment: run.alignment
            onLinkActivated: function(link) { if (run.content) run.content.openLink(link) }
            HoverHandler { cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor }
        }
    }

    Component {
        id: imagePiece
        Item {
            objectName: "htmlImage"
            readonly property var data_: parent ? parent.modelData : ({})
            width: picture.status === Image.Ready ? picture.width : (picture.status === Image.Loading ? ring.width : 0)
            height: picture.status === Image.Ready ? picture.height : (picture.status === Image.Loading ? ring.height : 0)

            Image {
                id: picture
                source: parent.data_.src || ""
                asynchronous: true
                cache: true
                visible: status === Image.Ready
                width: parent.data_.width > 0 ? Math.min(parent.data_.width, run.width) : Math.min(implicitWidth, run.width)
                height: parent.data_.height > 0 ? parent.data_.height
                      : (implicitWidth > 0 ? implicitHeight * width / implicitWidth : 0)
                fillMode: Image.PreserveAspectFit
            }
            HtmlProgressRing {
                id: ring
                objectName: "htmlImageRing"
                visible: picture.status === Image.Loading
                value: picture.progress > 0 && picture.progress <= 1 ? picture.progress : -1
                color: run.block.color
            }
        }
    }
}
