import QtQuick
import Velmor.App
import Velmor.Ads
import Velmor.Content

// One ad's content: its picture (or, for a text ad or a picture that failed, its text) with
// the ad label in the top left corner; a tap anywhere on it is the ad's tap. Inline hosts
// give the placement and the ad (the record's JSON text) and hear `done` when it ended;
// the overlay's view hands in its state instead.
Item {
    id: view
    objectName: "adView"

    property string placement: ""
    property string adJson: ""
    property QtObject viewState: null
    readonly property QtObject adState: viewState ? viewState : ownState
    // The height of a picture that brings no size of its own.
    property real imageHeight: width * 0.3125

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
                                       ? imageHeight : Math.max(text.implicitHeight, adState.textMinHeight)) : 0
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
            anchors.fill: parent
            visible: view.adState.mediaKind === "image" && !view.adState.showText
            source: view.adState.mediaKind === "image" ? view.adState.imageUrl : ""
            onStatusChanged: if (status === CachedImage.Error) view.adState.imageFailed()
        }

        HtmlContentView {
            id: text
            objectName: "adText"
            visible: view.adState.showText
            // The text starts beside the label, which would cover its first words.
            x: adLabel.x + adLabel.width + 6
            width: parent.width - x
            height: Math.max(implicitHeight, view.adState.textMinHeight)
            html: visible ? view.adState.bodyHtml : ""
            styleOverrides: view.adState.textStyle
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
            x: 8
            y: 8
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
