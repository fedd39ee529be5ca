import QtQuick
import QtQuick.Controls

// The router's plain message and confirm dialog. Every button closes it through its state,
// which pops the root navigator's top route.
Item {
    id: dialog
    objectName: "shellDialog"

    property QtObject pageState: null
    readonly property bool ready: pageState !== null

    Rectangle {
        id: card
        objectName: "dialogCard"
        anchors.centerIn: parent
        width: parent.width - 80
        height: content.height + 40
        radius: 12
        color: "#FFFFFFFF"

        // Taps on the card never reach the barrier behind it.
        MouseArea {
            anchors.fill: parent
        }

        Column {
            id: content
            x: 20
            y: 20
            width: card.width - 40
            spacing: 10

            Loader {
                objectName: "dialogCustomContent"
                width: parent.width
                active: dialog.ready && dialog.pageState.customContent.toString() !== ""
                source: active ? dialog.pageState.customContent : ""
            }

            Text {
                objectName: "dialogTitle"
                width: parent.width
                visible: dialog.ready && dialog.pageState.title !== ""
                         && dialog.pageState.customContent.toString() === ""
                text: dialog.ready ? dialog.pageState.title : ""
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 26
                font.weight: Font.Bold
            }

            Repeater {
                model: dialog.ready && dialog.pageState.customContent.toString() === "" ? dialog.pageState.lines : []
                delegate: Text {
                    required property string modelData
                    width: content.width
                    text: modelData
                    wrapMode: Text.Wrap
                    horizontalAlignment: dialog.pageState.centreText ? Text.AlignHCenter : Text.AlignLeft
                    font.pixelSize: 16
                }
            }

            Text {
                objectName: "dialogContent"
                width: parent.width
                visible: dialog.ready && dialog.pageState.confirm && dialog.pageState.content !== ""
                text: dialog.ready ? dialog.pageState.content : ""
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 16
                font.weight: Font.Bold
                color: "#FF000000"
            }

            Button {
                objectName: "popup_dismiss_button"
                anchors.horizontalCenter: parent.horizontalCenter
                width: dialog.ready && dialog.pageState.fullWidthButton ? parent.width : implicitWidth
                text: dialog.ready ? dialog.pageState.buttonLabel : ""
                onClicked: dialog.pageState.pressMain()
            }

            Button {
                objectName: "dialog_cancel_button"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: dialog.ready && dialog.pageState.confirm && dialog.pageState.showCancel
                text: dialog.ready ? dialog.pageState.cancelLabel : ""
                flat: true
                onClicked: dialog.pageState.pressCancel()
            }

            Button {
                objectName: "dialog_extra_button"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: dialog.ready && dialog.pageState.hasExtraButton
                text: dialog.ready ? dialog.pageState.extraButtonLabel : ""
                flat: true
                font.pixelSize: 20
                font.weight: Font.Bold
                onClicked: dialog.pageState.pressExtra()
            }
        }

        Button {
            objectName: "dialog_close_button"
            anchors.top: parent.top
            anchors.right: parent.right
            visible: dialog.ready && dialog.pageState.showCloseButton
            text: "\u2715"
            flat: true
            onClicked: dialog.pageState.pressClose()
        }
    }
}
