import QtQuick
import QtQuick.Controls
import Velmor.Style

// The shared confirm dialog: a title, the caller's content, a confirm button and, when
// asked for, a cancel button. Confirm asks the state (and its guard); cancel answers nothing.
Item {
    id: dialog
    objectName: "confirmDialog"

    property QtObject pageState: null
    readonly property bool ready: pageState !== null
    readonly property real cardWidth: Math.max(0, width - 80)

    focus: true
    Keys.onEscapePressed: (event) => { event.accepted = true; if (dialog.ready) dialog.pageState.pressBack() }
    Keys.onBackPressed: (event) => { event.accepted = true; if (dialog.ready) dialog.pageState.pressBack() }
    Component.onCompleted: forceActiveFocus()

    Rectangle {
        id: card
        objectName: "dialogCard"
        anchors.centerIn: parent
        readonly property real widthBound: dialog.ready && dialog.pageState.maxWidth >= 0 ? dialog.pageState.maxWidth : dialog.cardWidth
        readonly property real heightBound: dialog.ready && dialog.pageState.maxHeight >= 0 ? dialog.pageState.maxHeight : Infinity
        width: Math.min(dialog.cardWidth, widthBound)
        height: Math.min(scroll.implicitHeight, Math.max(0, dialog.height - 48), heightBound)
        radius: 8
        color: "#FFFFFFFF"

        MouseArea {
            anchors.fill: parent
        }

        EdgeArrowScrollView {
            id: scroll
            anchors.fill: parent
            padding: 20

            Text {
                objectName: "confirmTitle"
                width: parent.width
                text: dialog.ready ? dialog.pageState.title : ""
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.family: Brand.fontFamily
                font.pixelSize: 26
                font.weight: Font.Bold
                color: Brand.readableOn(dialog.ready ? dialog.pageState.titleColor : Brand.primaryColor, Brand.dialogColor, 3)
            }

            Item {
                width: 1
                height: 20
                visible: contentRepeater.count > 0
            }

            Column {
                objectName: "confirmContent"
                width: parent.width

                Repeater {
                    id: contentRepeater
                    model: dialog.ready ? dialog.pageState.content : []
                    delegate: DialogViewLoader {
                        required property var modelData
                        anchors.horizontalCenter: parent.horizontalCenter
                        view: modelData
                        dialogState: dialog.pageState
                    }
                }
            }

            Item {
                width: 1
                height: 20
            }

            // The buttons spread to both ends; a row too narrow for both puts cancel below.
            Item {
                id: buttons
                objectName: "confirmButtons"
                width: parent.width
                readonly property bool fits: !cancelButton.visible
                                             || confirmButton.implicitWidth + 15 + cancelButton.implicitWidth <= width
                height: fits ? Math.max(confirmButton.height, cancelButton.visible ? cancelButton.height : 0)
                             : confirmButton.height + 15 + cancelButton.height

                Button {
                    id: confirmButton
                    objectName: "confirm_delete_button"
                    x: 0
                    anchors.verticalCenter: buttons.fits ? parent.verticalCenter : undefined
                    // A label wider than the card wraps (the two stack first).
                    width: Math.min(implicitWidth, buttons.width)
                    flat: true
                    text: dialog.ready ? dialog.pageState.confirmLabel : ""
                    onClicked: dialog.pageState.pressConfirm()
                    background: Rectangle {
                        radius: 20
                        color: confirmButton.down ? Brand.dividerColor : "transparent"
                        border.width: confirmButton.visualFocus ? 1.7 : 0
                        border.color: Brand.accentColor
                    }
                    contentItem: Text {
                        text: confirmButton.text
                        font.family: Brand.fontFamily
                        font.pixelSize: 20
                        font.weight: Font.Bold
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        color: Brand.readableOn(dialog.ready ? dialog.pageState.confirmColor : Brand.primaryColor, "#FFFFFFFF", 3)
                    }
                }

                Button {
                    id: cancelButton
                    objectName: "confirm_cancel_button"
                    x: buttons.fits ? buttons.width - width : 0
                    y: buttons.fits ? (buttons.height - height) / 2 : confirmButton.height + 15
                    visible: dialog.ready && dialog.pageState.showCancel
                    // A label wider than the card wraps (the two stack first).
                    width: Math.min(implicitWidth, buttons.width)
                    flat: true
                    text: dialog.ready ? dialog.pageState.cancelLabel : ""
                    onClicked: dialog.pageState.pressCancel()
                    background: Rectangle {
                        radius: 20
                        color: cancelButton.down ? Brand.dividerColor : "transparent"
                        border.width: cancelButton.visualFocus ? 1.7 : 0
                        border.color: Brand.accentColor
                    }
                    contentItem: Text {
                        text: cancelButton.text
                        font.family: Brand.fontFamily
                        font.pixelSize: 20
                        font.weight: Font.Bold
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        color: Brand.surfaceTextColor
                    }
                }
            }
        }
    }
}
