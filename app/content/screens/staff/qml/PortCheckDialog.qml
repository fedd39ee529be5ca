import QtQuick
import QtQuick.Controls

// The port check's report: a bold heading, the report in a selectable monospaced block and
// "Close" at the bottom right. Light in the Brello style, dark in the other.
Item {
    id: dialog
    objectName: "portCheckDialog"

    property QtObject pageState: null
    readonly property bool ready: pageState !== null
    readonly property bool light: ready && pageState.light
    readonly property color textColor: light ? "#FF000000" : "#FFFFFFFF"

    Rectangle {
        id: card
        objectName: "port_check_card"
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 400)
        height: content.height + 40
        radius: 12
        color: dialog.light ? "#FFFFFFFF" : "#FF2A2A2E"

        MouseArea {
            anchors.fill: parent
        }

        Column {
            id: content
            x: 20
            y: 20
            width: card.width - 40
            spacing: 16

            Text {
                objectName: "port_check_heading"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: 18
                color: dialog.textColor
                text: dialog.ready ? dialog.pageState.heading : ""
            }
            TextEdit {
                objectName: "port_check_report"
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                // Rich text only for the line height of 1.4; the report itself is escaped.
                textFormat: TextEdit.RichText
                font.family: "monospace"
                font.pixelSize: 13
                color: dialog.textColor
                readonly property string report: dialog.ready ? dialog.pageState.report : ""
                text: "<p style=\"line-height:140%\">"
                      + report.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/\n/g, "<br>")
                      + "</p>"
            }
            Item {
                width: parent.width
                height: closeButton.height
                Button {
                    id: closeButton
                    objectName: "port_check_close"
                    anchors.right: parent.right
                    flat: true
                    text: dialog.ready ? dialog.pageState.closeLabel : ""
                    palette.buttonText: dialog.textColor
                    onClicked: dialog.pageState.close()
                }
            }
        }
    }
}
