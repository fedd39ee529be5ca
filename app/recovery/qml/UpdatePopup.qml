import QtQuick
import Velmor.Shell
import Velmor.Style

// The update popup's progress and failure states: a 125-pixel ring with the percentage
// and the cancel button while the package downloads; the failure text and the dismiss button
// once a step failed.
// The popup that hosts it opens the web download page when asked to.
Item {
    id: popup
    objectName: "updatePopup"

    // An UpdatePopupState.
    property var popupState: null
    readonly property real progress: popupState ? popupState.progress : 0
    readonly property bool finished: popupState ? popupState.finished : false

    signal dismissRequested()
    signal cancelRequested()
    signal openDownloadPageRequested()

    implicitWidth: 300
    implicitHeight: column.implicitHeight

    Connections {
        target: popup.popupState
        function onChanged() {
            if (popup.popupState.takeOpenDownloadPage())
                popup.openDownloadPageRequested()
        }
    }

    Column {
        id: column
        width: parent.width
        spacing: 12

        Item {
            width: 125
            height: 125
            anchors.horizontalCenter: parent.horizontalCenter

            Canvas {
                id: ring
                objectName: "updateProgressRing"
                anchors.fill: parent
                property real value: Math.max(0, Math.min(100, popup.progress))
                onValueChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    const r = Math.min(width, height) / 2 - 4
                    ctx.lineWidth = 8
                    ctx.strokeStyle = "#22000000"
                    ctx.beginPath()
                    ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI, false)
                    ctx.stroke()
                    ctx.strokeStyle = Brand.accentColor
                    ctx.beginPath()
                    ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * value / 100, false)
                    ctx.stroke()
                }
            }

            Text {
                objectName: "updateProgressText"
                anchors.centerIn: parent
                text: Math.round(ring.value) + "%"
                font.family: Brand.fontFamily
                font.pixelSize: 15
                font.weight: Font.Bold
                color: "#FF000000"
            }
        }

        Text {
            objectName: "updateErrorText"
            width: parent.width
            visible: text.length > 0
            text: popup.popupState ? popup.popupState.errorText : ""
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.family: Brand.fontFamily
            font.pixelSize: 16
            font.weight: Font.Bold
            color: "#FF000000"
        }

        BrandButton {
            objectName: "updateDismissButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: popup.finished
            labelSize: 20
            text: popup.popupState ? popup.popupState.dismissLabel : ""
            onClicked: popup.dismissRequested()
        }

        BrandButton {
            objectName: "updateCancelButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: popup.popupState !== null && popup.popupState.downloading
            labelSize: 20
            text: popup.popupState ? popup.popupState.cancelLabel : ""
            onClicked: popup.cancelRequested()
        }
    }
}
