import QtQuick
import Velmor.Shell
import Velmor.Content

// A screen's tour over the current screen: the step's shade, its image placed by the
// tour's configuration (its tour's title in its place when the image fails), the round
// skip control and the row of previous / next buttons. Taps on the shade do nothing. The
// keyboard moves between the three controls as the state's key table says; "Go Back" (Back
// or Escape) skips the tour.
Item {
    id: overlay
    objectName: "tourOverlay"

    property QtObject viewState: null
    readonly property var step: viewState ? viewState.currentStep : ({})

    // For the root overlay: what this is, the skip control's centre in the window and
    // whether a tap there skips the tour (always, until it ended).
    readonly property string overlayKind: "tour"
    readonly property point closeCentre: {
        skipPiece.x; skipPiece.y; skipPiece.width; skipPiece.height
        skipButton.x; skipButton.y; skipButton.width
        return skipButton.mapToItem(null, skipButton.width / 2, skipButton.height / 2)
    }
    readonly property bool closeReady: viewState ? !viewState.ended : false

    Rectangle {
        objectName: "tourShade"
        anchors.fill: parent
        color: overlay.step.shadeColor !== undefined ? overlay.step.shadeColor : "black"
        opacity: overlay.viewState ? overlay.viewState.shadeOpacity : 0.8
    }

    // Swallows the taps on the shade.
    MouseArea {
        anchors.fill: parent
    }

    Item {
        id: stepLayer
        anchors.fill: parent

        // Each step comes in over the focus time.
        NumberAnimation on opacity {
            id: stepIn
            from: 0
            to: 1
            duration: overlay.viewState ? overlay.viewState.focusDuration : 0
        }
        Connections {
            target: overlay.viewState
            function onStepChanged() { stepIn.restart() }
        }

        TourPiece {
            objectName: "tourContent"
            edges: overlay.step.content !== undefined ? overlay.step.content : ({})
            padding: overlay.step.contentPadding !== undefined ? overlay.step.contentPadding : 0
            height: hasTop && hasBottom ? undefined
                    : parent.height - (hasTop ? edges.top : 0) - (hasBottom ? edges.bottom : 0)

            CachedImage {
                id: stepImage
                objectName: "tourImage"
                anchors.fill: parent
                source: overlay.step.media !== undefined ? overlay.step.media : ""
                fit: overlay.step.fit !== undefined ? overlay.step.fit : "cover"
            }

            // A picture that cannot be had leaves the step its tour's title.
            Text {
                objectName: "tourText"
                anchors.centerIn: parent
                width: parent.width - 48
                visible: stepImage.status === CachedImage.Error && text.length > 0
                text: overlay.step.text !== undefined ? overlay.step.text : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: "white"
                font.pixelSize: 20
                font.bold: true
            }
        }

        TourPiece {
            id: skipPiece
            objectName: "tourSkipPiece"
            edges: overlay.step.skip !== undefined ? overlay.step.skip : ({})
            height: skipButton.height + 20
            readonly property int align: edges.align !== undefined ? edges.align : -1

            FocusScope {
                id: skipButton
                objectName: "tourSkip"
                width: Math.max(27, icon.size + 10)
                height: width
                anchors.verticalCenter: parent.verticalCenter
                x: skipPiece.align < 0 ? 10 : skipPiece.align > 0 ? parent.width - width - 10 : (parent.width - width) / 2
                activeFocusOnTab: true

                onActiveFocusChanged: if (activeFocus && overlay.viewState) overlay.viewState.setFocusedControl("skip")
                Keys.onPressed: (event) => {
                    event.accepted = overlay.viewState ? overlay.viewState.keyPressed("skip", event.key) : false
                }

                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: "white"
                    border.width: skipButton.activeFocus ? 2 : 0
                    border.color: "black"
                }
                MaterialIcon {
                    id: icon
                    anchors.centerIn: parent
                    codePoint: overlay.viewState ? overlay.viewState.skipIcon : 0
                    size: 17
                    color: "black"
                }
                MouseArea {
                    objectName: "tourSkipArea"
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: if (overlay.viewState) overlay.viewState.skip()
                }
            }
        }

        TourPiece {
            objectName: "tourControls"
            edges: overlay.step.controls !== undefined ? overlay.step.controls : ({})
            padding: overlay.step.controlsPadding !== undefined ? overlay.step.controlsPadding : 10
            height: nextCell.implicitHeight + 2 * padding

            // The buttons share the row equally.
            Item {
                id: row
                anchors.fill: parent
                readonly property int cells: previousCell.visible ? 2 : 1

                Item {
                    id: previousCell
                    width: row.width / row.cells
                    height: row.height
                    implicitHeight: previousButton.implicitHeight + 20
                    visible: overlay.viewState ? overlay.viewState.showPrevious : false

                    BrandButton {
                        id: previousButton
                        objectName: "tourPrevious"
                        anchors.fill: parent
                        anchors.margins: 10
                        look: "accent"
                        labelSize: 16
                        implicitWidth: Math.max(180, implicitContentWidth + leftPadding + rightPadding)
                        implicitHeight: Math.max(50, implicitContentHeight + topPadding + bottomPadding)
                        text: overlay.viewState ? overlay.viewState.previousLabel : ""
                        onActiveFocusChanged: if (activeFocus && overlay.viewState) overlay.viewState.setFocusedControl("previous")
                        Keys.onPressed: (event) => {
                            event.accepted = overlay.viewState ? overlay.viewState.keyPressed("previous", event.key) : false
                        }
                        onClicked: if (overlay.viewState) overlay.viewState.previous()
                    }
                }

                Item {
                    id: nextCell
                    x: previousCell.visible ? row.width / 2 : 0
                    width: row.width / row.cells
                    height: row.height
                    implicitHeight: nextButton.implicitHeight + 20

                    BrandButton {
                        id: nextButton
                        objectName: "tourNext"
                        anchors.fill: parent
                        anchors.margins: 10
                        look: "accent"
                        labelSize: 16
                        implicitWidth: Math.max(180, implicitContentWidth + leftPadding + rightPadding)
                        implicitHeight: Math.max(50, implicitContentHeight + topPadding + bottomPadding)
                        text: overlay.viewState ? overlay.viewState.nextLabel : ""
                        onActiveFocusChanged: if (activeFocus && overlay.viewState) overlay.viewState.setFocusedControl("next")
                        Keys.onPressed: (event) => {
                            event.accepted = overlay.viewState ? overlay.viewState.keyPressed("next", event.key) : false
                        }
                        onClicked: if (overlay.viewState) overlay.viewState.next()
                    }
                }
            }
        }
    }

    // The keyboard focus follows the state.
    function focusControl() {
        if (!viewState || viewState.ended)
            return
        const control = viewState.focusedControl
        if (control === "skip")
            skipButton.forceActiveFocus()
        else if (control === "previous" && viewState.showPrevious)
            previousButton.forceActiveFocus()
        else
            nextButton.forceActiveFocus()
    }
    Connections {
        target: overlay.viewState
        function onFocusedControlChanged() { overlay.focusControl() }
        function onStepChanged() { Qt.callLater(overlay.focusControl) }
    }
    Component.onCompleted: focusControl()
}
