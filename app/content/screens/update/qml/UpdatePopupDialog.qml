import QtQuick
import Velmor.Shell
import Velmor.Style

// The update popup as a dialog: the title, the progress ring with its failure line and
// dismiss button, and the browser button once the 30-second timer has stopped. Neither the
// back action nor a tap outside closes it.
Item {
    id: dialog
    objectName: "updatePopupDialog"

    // An UpdatePopupDialogState.
    property QtObject pageState: null
    readonly property bool ready: pageState !== null
    readonly property var popupState: ready ? pageState.popup : null

    focus: true
    Keys.onEscapePressed: (event) => { event.accepted = true }
    Keys.onBackPressed: (event) => { event.accepted = true }
    Component.onCompleted: forceActiveFocus()

    Rectangle {
        id: card
        objectName: "updatePopupCard"
        anchors.centerIn: parent
        // Insets of 40 on the sides and 24 above and below.
        width: Math.max(0, dialog.width - 80)
        height: Math.min(column.implicitHeight + 48, Math.max(0, dialog.height - 48))
        radius: Brand.dialogRadius
        color: Brand.dialogColor

        // Taps on the card never reach the barrier behind it.
        MouseArea {
            anchors.fill: parent
        }

        Column {
            id: column
            anchors.centerIn: parent
            width: parent.width - 40
            spacing: 16

            Text {
                objectName: "updatePopupTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: dialog.ready ? dialog.pageState.title : ""
                font.family: Brand.fontFamily
                font.pixelSize: 26
                font.weight: Font.Bold
                color: "#FF000000"
            }

            // The popup itself: the recovery room's view, handed in by address
            // (pageState.popupView).
            Loader {
                width: parent.width
                source: dialog.ready ? dialog.pageState.popupView : ""
                onLoaded: {
                    item.objectName = "updatePopupBody"
                    item.popupState = Qt.binding(() => dialog.popupState)
                    item.dismissRequested.connect(() => dialog.pageState.dismiss())
                    item.cancelRequested.connect(() => dialog.pageState.cancelDownload())
                    item.openDownloadPageRequested.connect(() => dialog.pageState.openWebDownload())
                }
            }

            BrandButton {
                objectName: "updateWebDownloadButton"
                anchors.horizontalCenter: parent.horizontalCenter
                look: "brand"
                labelSize: 20
                visible: dialog.popupState !== null && !dialog.popupState.timerPending && !dialog.popupState.installed
                text: dialog.ready ? dialog.pageState.webDownloadLabel : ""
                onClicked: dialog.pageState.openWebDownload()
            }
        }
    }
}
