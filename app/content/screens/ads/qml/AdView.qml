import QtQuick
import Velmor.Ads
import Velmor.Content

// One ad's content: its picture (or, for a text ad or a picture that failed, its text) with
// the ad label in the media's top left corner; a tap anywhere on it is the ad's tap. The
// picture keeps its proportions: with cover it fills the box it is given and is cropped;
// otherwise it has its own size, made smaller only to fit the box, and stands centred; on a
// tablet it is fitted to the box. Nothing shows while it loads. Inline hosts give the
// placement and the ad (the record's JSON text) and hear `done` when it ended; the
// overlay's view hands in its state instead.
Item {
    id: view
    objectName: "adView"

    property string placement: ""
    property string adJson: ""
    property QtObject viewState: null
    readonly property QtObject adState: viewState ? viewState : ownState
    readonly property bool showsImage: adState.mediaKind === "image" && !adState.showText
    readonly property bool imageReady: image.status === CachedImage.Ready && image.implicitWidth > 0
                                       && image.implicitHeight > 0
    // The most height the ad's place gives it (a picture is made smaller to fit, keeping its
    // proportions; a longer text scrolls within it), and the least a picture is shown at (a
    // picture whose proportions would make it lower fills a box this high, cropped at its
    // sides, so that a thin strip stays readable).
    property real mostHeight: Infinity
    property real leastImageHeight: 0
    // The picture's height at the view's width: its own, smaller when it is wider than the
    // view, stretched to the width on a tablet.
    readonly property real naturalImageHeight: !imageReady ? 0
                                        : (adState.fitImage || image.implicitWidth > width
                                           ? image.implicitHeight * width / image.implicitWidth : image.implicitHeight)
    readonly property bool imageTooLow: imageReady && naturalImageHeight < leastImageHeight
    readonly property real imageHeight: Math.min(mostHeight, Math.max(naturalImageHeight, imageReady ? leastImageHeight : 0))
    // How much the picture is scaled to stand in the box it was given (cover and tablet
    // pictures fill it themselves).
    readonly property real imageScale: !imageReady ? 0
                                       : Math.min(1, width / image.implicitWidth, height / image.implicitHeight)

    signal done()

    // The host gives the ad again (the same one after it ended starts it over).
    function showAd() {
        if (!viewState)
            ownState.showAd(placement, adJson)
    }

    onAdJsonChanged: showAd()
    Component.onCompleted: showAd()

    implicitWidth: 320
    implicitHeight: content.visible ? (adState.mediaKind === "image" && !adState.showText
                                       ? imageHeight
                                       : Math.min(mostHeight, Math.max(text.implicitHeight, adState.textMinHeight))) : 0
    // Something to show: a picture to load, or a text. A slot with neither is left out
    // rather than shown as its label alone.
    readonly property bool hasContent: adState.mediaKind !== "none"
                                       && (adState.showText ? adState.bodyHtml.trim() !== ""
                                                            : adState.imageUrl.toString() !== "")

    AdViewState {
        id: ownState
        onDone: view.done()
    }

    Item {
        id: content
        anchors.fill: parent
        visible: view.hasContent
        clip: true

        CachedImage {
            id: image
            objectName: "adImage"
            readonly property bool fillsBox: view.adState.coverImage || view.adState.fitImage || view.imageTooLow
            x: fillsBox ? 0 : (parent.width - width) / 2
            y: fillsBox ? 0 : (parent.height - height) / 2
            width: fillsBox ? parent.width : implicitWidth * view.imageScale
            height: fillsBox ? parent.height : implicitHeight * view.imageScale
            fit: view.adState.coverImage || view.imageTooLow ? "cover" : "contain"
            visible: view.showsImage && view.imageReady
            source: view.adState.mediaKind === "image" ? view.adState.imageUrl : ""
            onStatusChanged: if (status === CachedImage.Error) view.adState.imageFailed()
        }

        // A text taller than the ad's place scrolls within it (by the wheel: a press anywhere
        // on the ad is its tap).
        Flickable {
            id: textArea
            objectName: "adTextArea"
            visible: view.adState.showText
            // The text starts beside the label, which would cover its first words.
            x: adLabel.x + adLabel.width + 6
            width: parent.width - x
            height: parent.height
            contentWidth: width
            contentHeight: text.height
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            HtmlContentView {
                id: text
                objectName: "adText"
                width: textArea.width
                height: Math.max(implicitHeight, view.adState.textMinHeight)
                html: textArea.visible ? view.adState.bodyHtml : ""
                styleOverrides: view.adState.textStyle
            }
        }

        MouseArea {
            objectName: "adTapArea"
            anchors.fill: parent
            cursorShape: view.adState.hasLink ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: view.adState.onAdTap()
        }

        Rectangle {
            id: adLabel
            objectName: "adLabel"
            // On the picture's own corner, where it stands smaller than the box.
            x: (image.visible && !image.fillsBox ? image.x : 0) + 8
            y: (image.visible && !image.fillsBox ? image.y : 0) + 8
            width: label.implicitWidth + 8
            height: label.implicitHeight + 4
            radius: 3
            color: "#99000000"

            Text {
                id: label
                anchors.centerIn: parent
                text: view.adState.adLabel
                color: "white"
                font.bold: true
                font.pixelSize: 10
            }
        }
    }
}
