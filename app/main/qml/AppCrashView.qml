import QtQuick

// Shown alone after a failed start-up: the error line with the progress, the title, the
// message and the error text, centred from top to bottom. It has no controls.
Item {
    id: view
    objectName: "appCrashView"
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    property QtObject crashState: null

    readonly property color errorRed: "#FFF44336"

    Column {
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 12

        Row {
            objectName: "crashErrorRow"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8

            // Material icon 0xE238 (error_outline), by its code point in the icon font.
            Text {
                objectName: "crashErrorIcon"
                anchors.verticalCenter: parent.verticalCenter
                font.family: "Material Icons"
                font.pixelSize: 50
                color: view.errorRed
                text: "\ue001"
            }
            Text {
                objectName: "crashErrorLine"
                anchors.verticalCenter: parent.verticalCenter
                font.pixelSize: 22
                font.bold: true
                color: view.errorRed
                text: view.crashState ? view.crashState.errorLine : ""
            }
        }
        Text {
            objectName: "crashTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 24
            font.bold: true
            color: "#FF000000"
            text: view.crashState ? view.crashState.title : ""
        }
        Text {
            objectName: "crashMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: "#FF000000"
            text: view.crashState ? view.crashState.message : ""
        }
        Text {
            objectName: "crashErrorText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: "#FF000000"
            visible: text.length > 0
            text: view.crashState ? view.crashState.errorText : ""
        }
    }
}
