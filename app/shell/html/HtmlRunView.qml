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

    // Where the pieces go, worked out in one pass over their sizes: left to right, a piece
    // that does not fit the rest of a line beginning the next, each line as tall as its
    // tallest piece; pictures sit on the bottom of their line (text stays at its top). The
    // line box is as wide as the run when it is left-aligned, else as its pieces together
    // (at most the run's width), placed as the run is aligned.
    property var placed: ({ xs: [], ys: [], drops: [], height: 0, piecesWidth: 0 })
    property bool layoutDue: false

    height: placed.height
    implicitHeight: placed.height
    implicitWidth: placed.piecesWidth

    function scheduleLayout() {
        if (layoutDue)
            return
        layoutDue = true
        Qt.callLater(run.layOut)
    }

    function layOut() {
        layoutDue = false
        const count = pieces.count
        const sizes = []
        let piecesWidth = 0
        for (let i = 0; i < count; ++i) {
            const piece = pieces.itemAt(i)
            const shown = piece !== null && piece.item !== null
            sizes.push([shown ? piece.width : 0, shown ? piece.height : 0, shown && piece.isPicture])
            piecesWidth += sizes[i][0]
        }
        const boxWidth = run.alignment === Text.AlignLeft ? run.width : Math.min(run.width, piecesWidth)
        const boxX = run.alignment === Text.AlignHCenter ? (run.width - boxWidth) / 2
                   : run.alignment === Text.AlignRight ? run.width - boxWidth : 0
        const xs = new Array(count)
        const ys = new Array(count)
        const drops = new Array(count)
        let x = 0
        let y = 0
        let lineHeight = 0
        let lineStart = 0
        for (let i = 0; i <= count; ++i) {
            const w = i < count ? sizes[i][0] : 0
            const h = i < count ? sizes[i][1] : 0
            if (i === count || (x > 0 && w + h > 0 && x + w > boxWidth)) {
                for (let j = lineStart; j < i; ++j)
                    drops[j] = sizes[j][2] ? lineHeight - sizes[j][1] : 0
                if (i === count)
                    break
                y += lineHeight
                x = 0
                lineHeight = 0
                lineStart = i
            }
            xs[i] = boxX + x
            ys[i] = y
            x += w
            lineHeight = Math.max(lineHeight, h)
        }
        placed = { xs: xs, ys: ys, drops: drops, height: y + lineHeight, piecesWidth: piecesWidth }
    }

    onWidthChanged: scheduleLayout()
    onAlignmentChanged: scheduleLayout()

    Repeater {
        id: pieces
        model: run.block.pieces || []
        delegate: Loader {
            required property var modelData
            required property int index
            readonly property bool isPicture: modelData.kind === "image"
            x: run.placed.xs[index] || 0
            y: run.placed.ys[index] || 0
            sourceComponent: isPicture ? imagePiece : textPiece
            onWidthChanged: run.scheduleLayout()
            onHeightChanged: run.scheduleLayout()
            onLoaded: run.scheduleLayout()
        }
        onItemAdded: run.scheduleLayout()
        onItemRemoved: run.scheduleLayout()
    }

    Component {
        id: textPiece
        Text {
            objectName: "htmlText"
            width: pieces.count === 1 && !run.shrinkWrap ? run.width : Math.min(implicitWidth, run.width)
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
            width: ready ? shownWidth : (loading ? 24 : 0)
            height: ready ? shownHeight : (loading ? 24 : 0)
            // Pictures sit on the bottom of their line; moving them draws them lower without
            // changing the line.
            transform: Translate { y: piece.parent ? (run.placed.drops[piece.parent.index] || 0) : 0 }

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
                // Kept no larger than it can be drawn: the asked size, at most the run's width.
                sourceSize: Qt.size(Math.ceil(piece.data_.width > 0 ? Math.min(piece.data_.width, run.width) : run.width),
                                    piece.data_.height > 0 && !(piece.data_.width > run.width) ? Math.ceil(piece.data_.height) : 0)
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
            // The ring (a canvas of its own) is made only while a network picture loads.
            Loader {
                active: piece.loading && piece.network
                sourceComponent: HtmlProgressRing {
                    objectName: "htmlImageRing"
                    value: piece.network ? remote.progress
                                         : (picture.progress > 0 && picture.progress <= 1 ? picture.progress : -1)
                    color: run.block.color
                }
            }
        }
    }
}
