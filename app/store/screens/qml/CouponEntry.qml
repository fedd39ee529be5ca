import QtQuick
import QtQuick.Controls
import Velmor.Shell
import Velmor.Style
import Velmor.Views

// The coupon field of the store page's checkout row: collapsed, the link that opens it;
// expanded, a rounded box with the code field and at its right end the apply button (while
// there is no result) or the remove icon. The page's state decides everything shown.
Item {
    id: entry
    objectName: "couponEntry"

    property QtObject entryState: null
    readonly property bool ready: entryState !== null
    readonly property bool expanded: ready && entryState.expanded

    implicitWidth: expanded ? box.width : link.implicitWidth
    implicitHeight: expanded ? box.height : link.implicitHeight

    Button {
        id: link
        objectName: "couponEntryLink"
        visible: !entry.expanded
        flat: true
        onClicked: entry.entryState.toggle()
        contentItem: Row {
            spacing: 4
            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "local_offer"
                size: 16
                color: Brand.accentColor
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: SharedViews.translate("apply_coupon")
                font.family: Brand.fontFamily
                font.pixelSize: 13
                // The entry lies on the checkout's light panel in both looks.
                color: Brand.readableOn(Brand.accentTextColor, Brand.surfaceColor)
            }
        }
        background: Item {}
    }

    Rectangle {
        id: box
        objectName: "couponEntryBox"
        visible: entry.expanded
        width: entry.ready && entry.entryState.tablet ? 320 : 240
        height: 40
        radius: Brand.isBrello ? 6 : 20
        color: "#FFFFFFFF"
        border.width: 1
        border.color: entry.ready && entry.entryState.rejected ? "#FFF44336" : "#FFE5E5EA"

        TextField {
            id: field
            objectName: "couponEntryField"
            anchors.left: parent.left
            anchors.right: control.left
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 12
            anchors.rightMargin: 4
            text: entry.ready && entry.entryState.controller ? entry.entryState.controller.text : ""
            placeholderText: SharedViews.translate("enter_coupon")
            readOnly: entry.ready && entry.entryState.readOnly
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            EnterKey.type: Qt.EnterKeyNext
            font.family: Brand.fontFamily
            font.pixelSize: 14
            background: Item {}
            onTextEdited: entry.entryState.edit(text)
            onAccepted: entry.entryState.apply()
        }

        Item {
            id: control
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.rightMargin: 4
            width: entry.ready && entry.entryState.showsApplyButton ? applyButton.implicitWidth : removeButton.implicitWidth
            height: parent.height - 8

            BrandButton {
                id: applyButton
                objectName: "couponEntryApply"
                anchors.fill: parent
                visible: entry.ready && entry.entryState.showsApplyButton
                enabled: entry.ready && !entry.entryState.applying
                look: "plain"
                labelSize: 13
                text: SharedViews.translate("apply_button")
                onClicked: entry.entryState.apply()
            }
            ToolButton {
                id: removeButton
                objectName: "couponEntryRemove"
                anchors.fill: parent
                visible: entry.ready && !entry.entryState.showsApplyButton
                onClicked: entry.entryState.remove()
                contentItem: MaterialIcon {
                    name: "cancel"
                    size: 20
                    color: "#FF8E8E93"
                }
                background: Item {}
            }
        }
    }
}
