import QtQuick
import Velmor.Shell
import Velmor.Style
import Velmor.Views
import Velmor.Help

// The backup-domain card, the whole body of its message dialog: the app's name, the heading,
// the address as a QR code (or as bold text when it does not fit in one) and the
// description on a white card that the save button captures.
Column {
    id: view
    objectName: "backupDomainView"

    property QtObject dialogState: null
    readonly property bool fillsWidth: true

    spacing: 10

    BackupDomainState {
        id: backup
        dialogState: view.dialogState
    }

    Rectangle {
        id: card
        objectName: "backupDomainCard"
        width: view.width
        height: cardColumn.implicitHeight + 20
        radius: 8
        color: "#FFFFFFFF"
        Component.onCompleted: backup.captureKey.boundary = card

        Column {
            id: cardColumn
            x: 10
            y: 10
            width: parent.width - 20
            spacing: 6

            Text {
                objectName: "backupDomainAppName"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: backup.appName
                font.family: Brand.fontFamily
                font.bold: true
                font.pixelSize: 18
                color: "#FF000000"
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "backupDomainHeading"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: backup.heading
                font.family: Brand.fontFamily
                font.bold: true
                font.pixelSize: 16
                color: "#FF000000"
                wrapMode: Text.Wrap
            }
            QrCodeView {
                id: code
                objectName: "backupDomainQr"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: encodable
                width: Math.min(parent.width, 187)
                height: visible ? width : 0
                quietBorder: 10
                text: backup.address
            }
            Text {
                objectName: "backupDomainAddressText"
                width: parent.width
                visible: !code.encodable
                horizontalAlignment: Text.AlignHCenter
                text: backup.address
                textFormat: Text.PlainText
                font.family: Brand.fontFamily
                font.bold: true
                font.pixelSize: 16
                color: "#FF000000"
                wrapMode: Text.WrapAnywhere
            }
            Text {
                objectName: "backupDomainDescription"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: backup.description
                font.family: Brand.fontFamily
                font.bold: true
                font.pixelSize: 14
                color: "#FF000000"
                wrapMode: Text.Wrap
            }
        }
    }

    BrandButton {
        objectName: "backupDomainSave"
        width: view.width
        height: Math.max(50, implicitHeight)
        labelSize: 16
        text: backup.saveLabel
        onClicked: backup.save()
    }
}
