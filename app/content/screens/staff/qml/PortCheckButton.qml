import QtQuick
import Velmor.Shell
import Velmor.Style

// The local port check's button; its fixed English label stands beside an icon.
BrandButton {
    id: button
    objectName: "portCheckButton"

    labelSize: 16
    bold: true
    text: "Check Ports"
    contentItem: Row {
        spacing: 8
        MaterialIcon {
            objectName: "port_check_icon"
            name: "network_check"
            size: 20
            color: button.resolved.foreground
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "port_check_label"
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            font.family: Brand.fontFamily
            font.pixelSize: button.labelSize
            font.bold: button.bold
            color: button.resolved.foreground
            text: button.text
        }
    }
}
