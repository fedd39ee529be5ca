import QtQuick
import QtQuick.Controls
import Velmor.App
import Velmor.Style
import Velmor.Views

// One store credit in the coupon centre: the number and plan on the left, the status badge
// and the date on the right; a 2-pixel accent border while it holds the keyboard focus.
// A tap (or Enter while focused) opens the gift code page.
Rectangle {
    id: creditCard
    objectName: "storeCreditCard"

    // {number, planName, date, dateLine, badge, enabled}
    property var card: ({})
    signal opened()

    activeFocusOnTab: true
    implicitHeight: content.implicitHeight + 24
    radius: 10
    color: "#FFFFFFFF"
    border.width: activeFocus ? 2 : 0
    border.color: Brand.accentColor

    Keys.onReturnPressed: creditCard.opened()
    Keys.onEnterPressed: creditCard.opened()

    Item {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        implicitHeight: Math.max(left.implicitHeight, right.implicitHeight)

        Column {
            id: left
            anchors.left: parent.left
            anchors.right: right.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            Text {
                objectName: "storeCreditNumber"
                width: parent.width
                text: creditCard.card.number || ""
                elide: Text.ElideRight
                font.family: Brand.fontFamily
                font.pixelSize: 16
                font.bold: true
                color: Brand.foregroundColor
            }
            Row {
                visible: (creditCard.card.planName || "") !== "" || (creditCard.card.date || "") !== ""
                spacing: 4
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "card_giftcard"
                    size: 14
                    color: "#8A000000"
                }
                Text {
                    objectName: "storeCreditPlan"
                    anchors.verticalCenter: parent.verticalCenter
                    text: creditCard.card.planName || ""
                    font.family: Brand.fontFamily
                    font.pixelSize: 12
                    color: "#8A000000"
                }
            }
        }

        Column {
            id: right
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            Rectangle {
                objectName: "storeCreditBadge"
                anchors.right: parent.right
                width: badgeText.implicitWidth + 16
                height: badgeText.implicitHeight + 6
                radius: height / 2
                readonly property bool enabledCredit: creditCard.card.enabled === true
                color: enabledCredit ? Qt.rgba(Brand.accentColor.r, Brand.accentColor.g, Brand.accentColor.b, 0.12)
                                     : "#FFEEEEEE"
                border.width: enabledCredit ? 1 : 0
                border.color: Brand.accentColor
                Text {
                    id: badgeText
                    objectName: "storeCreditBadgeText"
                    anchors.centerIn: parent
                    text: creditCard.card.badge || ""
                    font.family: Brand.fontFamily
                    font.pixelSize: 12
                    color: parent.enabledCredit ? Brand.accentColor : "#FF757575"
                }
            }
            Text {
                objectName: "storeCreditDate"
                anchors.right: parent.right
                visible: (creditCard.card.date || "") !== ""
                text: creditCard.card.dateLine || ""
                font.family: Brand.fontFamily
                font.pixelSize: 12
                color: "#8A000000"
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            creditCard.forceActiveFocus()
            creditCard.opened()
        }
    }
}
