// A run of inline markup: text pieces as rich text, images in the line, aligned with its
// bottom, the line placed as the run is aligned. Links (and pictures inside links) hand
// their target to the content model, which opens it through the system's handler.
import QtQuick
import Velmor.Content
import Velmor.Style

Item {
    id: run

    property var block: ({})
    property var content: null
    property bool shrinkWrap: false

    readonly property int alignment: block.align === "center" ? Text.AlignHCenter
                                   : block.align === "right" ? Text.AlignRight : Text.AlignLeft

    height: flow.height
    implicitHeight: flow.implicitHeight
    implicitWidth: flow.piecesWidth

    // The size a picture is drawn at: the asked width and height, one of them with the
    // other from the picture's own proportions, or its own size; never wider than the run,
    // and made smaller whole, keeping its proportions.
    function pictureSize(askedWidth, askedHeight, naturalWidth, naturalHeight, room) {
        let w = askedWidth > 0 ? askedWidth : -1
        let h = askedHeight > 0 ? askedHeight : -1
        if (w < 0 && h < 0) {
            w = naturalWidth
            h = naturalHeight
        } else if (w < 0) {
            w = naturalHeight > 0 ? naturalWidth * h / naturalHeight : 0
        } else if (h < 0) {
            h = naturalWidth > 0 ? naturalHeight * w / naturalWidth : 0
        }
        if (w > room && w > 0) {
            h = h * room / w
            w = room
        }
        return Qt.size(Math.max(0, w), Math.max(0, h))
    }

    // The ring's share: received over total when the total is known and not below what
    // arrived; -1 for the indeterminate ring.
    function share(received, total) {
        return total > 0 && total >= received ? received / total : -1
    }

    // How far a piece moves down so that its bottom sits on the bottom of its line: the
    // Flow puts every piece at the top of its line, which is as tall as its tallest piece.
    function lineDrop(item) {
        if (!item)
            return 0
        let bottom = item.y + item.height
        for (let i = 0; i < flow.children.length; ++i) {
            const other = flow.children[i]
            if (other !== item && other.visible && other.y === item.y)
                bottom = Math.max(bottom, other.y + other.height)
        }
        return bottom - item.y - item.height
    }

    Flow {
        id: flow
        // One line's worth of pieces, placed in the run as the run is aligned; pieces that
        // need more than a line take the whole width.
        readonly property real piecesWidth: {
            let sum = 0
            for (let i = 0; i < children.length; ++i)
                sum += children[i].visible ? children[i].width : 0
            return sum
        }
        width: run.alignment === Text.AlignLeft ? run.width : Math.min(run.width, piecesWidth)
        x: run.alignment === Text.AlignHCenter ? (run.width - width) / 2
         : run.alignment === Text.AlignRight ? run.width - width : 0

        Repeater {
            model: run.block.pieces || []
            delegate: Loader {
                id: piece
                required property var modelData
                sourceComponent: modelData.kind === "image" ? imagePiece : textPiece
            }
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
            id: piece
            objectName: "htmlImage"
            readonly property var data_: parent ? parent.modelData : ({})
            readonly property string src: data_.src || ""
            // http(s) pictures come through the app's image cache; data: pictures are the
            // toolkit's own.
            readonly property bool network: /^https?:/i.test(src)
            readonly property bool ready: network ? remote.status === CachedImage.Ready : picture.status === Image.Ready
            readonly property bool loading: network ? remote.status === CachedImage.Loading : picture.status === Image.Loading
            readonly property real naturalWidth: network ? remote.implicitWidth : picture.implicitWidth
            readonly property real naturalHeight: network ? remote.implicitHeight : picture.implicitHeight
            readonly property size shownSize: run.pictureSize(data_.width, data_.height, naturalWidth, naturalHeight, run.width)
            readonly property real shownWidth: shownSize.width
            readonly property real shownHeight: shownSize.height
            readonly property string href: data_.href || ""
            width: ready ? shownWidth : (loading ? ring.width : 0)
            height: ready ? shownHeight : (loading ? ring.height : 0)
            // Pictures sit on the bottom of their line; moving them draws them lower without
            // changing the line.
            transform: Translate { y: run.lineDrop(piece.parent) }

            Image {
                id: picture
                source: piece.network ? "" : piece.src
                asynchronous: true
                cache: true
                visible: status === Image.Ready
                width: piece.shownWidth
                height: piece.shownHeight
                fillMode: Image.PreserveAspectFit
            }
            CachedImage {
                id: remote
                objectName: "htmlCachedImage"
                source: piece.network ? piece.src : ""
                visible: status === CachedImage.Ready
                width: piece.shownWidth
                height: piece.shownHeight
            }
            // A picture inside a link opens the link.
            TapHandler {
                enabled: piece.href !== ""
                onTapped: if (run.content) run.content.openLink(piece.href)
            }
            HoverHandler {
                enabled: piece.href !== ""
                cursorShape: Qt.PointingHandCursor
            }
            HtmlProgressRing {
                id: ring
                objectName: "htmlImageRing"
                visible: piece.loading
                value: piece.network ? remote.progress
                                     : (picture.progress > 0 && picture.progress <= 1 ? picture.progress : -1)
                color: run.block.color
            }
        }
    }
}
