import QtQuick

// An overlay ad over the current screen: fullscreen on black (the black counts as the ad),
// a dialog over a 54 % black backdrop, or the same dialog floating without one. Taps on
// the backdrop do nothing. The close control in the top right corner shows the countdown
// and, once the ad may be closed, the close icon; a click on it, or "Go Back" (the Back or
// Escape key) while it has the focus, closes the ad.
Item {
    id: overlay
    objectName: "adOverlay"

    property QtObject viewState: null
    readonly property string presentation: viewState ? viewState.presentation : "dialog"

    // For the root overlay: what this is, the close control's centre in the window and
    // whether a tap there closes the ad yet.
    readonly property string overlayKind: "ad"
    readonly property point closeCentre: {
        closeControl.x; closeControl.y; closeControl.width; closeControl.height
        return closeControl.mapToItem(null, closeControl.width / 2, closeControl.height / 2)
    }
    readonly property bool closeReady: viewState ? viewState.displaySecondsLeft < 1 && !viewState.closed : false

    Rectangle {
        objectName: "adBackdrop"
        anchors.fill: parent
        visible: overlay.presentation !== "float"
        color: overlay.presentation === "fullscreen" ? "black" : "#8A000000"
    }

    // Swallows the taps outside the ad; on a fullscreen ad the black is the ad.
    MouseArea {
        anchors.fill: parent
        visible: overlay.presentation !== "float"
        onClicked: if (overlay.presentation === "fullscreen" && overlay.viewState) overlay.viewState.onAdTap()
    }

    AdView {
        id: ad
        viewState: overlay.viewState
        anchors.centerIn: parent
        width: overlay.presentation === "fullscreen" ? parent.width : parent.width - 48
        // The ad fits the window: on a dialog or float it leaves room above it for the close
        // control (and as much below, as it stands centred), so the control is always on screen.
        mostHeight: Math.max(0, overlay.presentation === "fullscreen" ? parent.height
                                                                    : parent.height - 2 * closeControl.height)
        height: overlay.presentation === "fullscreen" && overlay.viewState && overlay.viewState.coverImage
                ? parent.height : implicitHeight
    }

    FocusScope {
        id: closeControl
        objectName: "adClose"
        anchors.top: overlay.presentation === "fullscreen" ? parent.top : undefined
        anchors.bottom: overlay.presentation === "fullscreen" ? undefined : ad.top
        anchors.right: overlay.presentation === "fullscreen" ? parent.right : ad.right
        width: pill.width + 24
        height: pill.height + 24
        focus: true
        Component.onCompleted: forceActiveFocus()

        function close() { if (overlay.viewState) overlay.viewState.dismiss() }

        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Back || event.key === Qt.Key_Escape) {
                close()
                event.accepted = true
            }
        }

        Rectangle {
            id: pill
            anchors.centerIn: parent
            width: row.implicitWidth + 12
            height: Math.max(row.implicitHeight + 6, 24)
            radius: height / 2
            color: closeControl.activeFocus ? "#FFE6E6E6" : "white"

            Row {
                id: row
                anchors.centerIn: parent
                spacing: 4

                Text {
                    objectName: "adCloseText"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: text.length > 0
                    text: overlay.viewState ? overlay.viewState.closeText : ""
                    color: "black"
                    font.pixelSize: 12
                }
                Text {
                    objectName: "adCloseIcon"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: overlay.viewState ? overlay.viewState.closeIcon : false
                    text: "\u2715"
                    color: "black"
                    font.pixelSize: 14
                }
            }
        }

        MouseArea {
            objectName: "adCloseArea"
            anchors.fill: parent
            onClicked: closeControl.close()
        }
    }
}
