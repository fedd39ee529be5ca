import QtQuick
import Velmor.Shell
import Velmor.Style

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
    color: Brand.cardFillColor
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
                wrapMode: Text.WrapAnywhere
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: Brand.fontFamily
                font.pixelSize: 16
                font.bold: true
                color: Brand.foregroundColor
            }
            Row {
                width: parent.width
                visible: (creditCard.card.planName || "") !== "" || (creditCard.card.date || "") !== ""
                spacing: 4
                MaterialIcon {
                    id: planIcon
                    name: "card_giftcard"
                    size: 14
                    color: Brand.secondaryTextColor
                }
                // A long plan name wraps inside its column, line after line: the card grows with it.
                Text {
                    objectName: "storeCreditPlan"
                    width: parent.width - planIcon.width - parent.spacing
                    text: creditCard.card.planName || ""
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    font.family: Brand.fontFamily
                    font.pixelSize: 12
                    color: Brand.secondaryTextColor
                }
            }
        }

        // At most 45 % of the card, so the number and the plan keep the rest.
        Column {
            id: right
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(Math.max(badge.width, dateText.implicitWidth), content.width * 0.45)
            spacing: 4

            Rectangle {
                id: badge
                objectName: "storeCreditBadge"
                anchors.right: parent.right
                width: Math.min(badgeText.implicitWidth + 16, content.width * 0.45)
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
                    width: Math.min(implicitWidth, parent.width - 16)
                    elide: Text.ElideRight
                    text: creditCard.card.badge || ""
                    font.family: Brand.fontFamily
                    font.pixelSize: 12
                    font.bold: parent.enabledCredit
                    // On the accent's tint the accent itself does not read in the light look.
                    color: parent.enabledCredit ? Brand.foregroundColor : "#FF616161"
                }
            }
            Text {
                id: dateText
                objectName: "storeCreditDate"
                anchors.right: parent.right
                width: parent.width
                visible: (creditCard.card.date || "") !== ""
                text: creditCard.card.dateLine || ""
                horizontalAlignment: Text.AlignRight
                wrapMode: Text.Wrap
                font.family: Brand.fontFamily
                font.pixelSize: 12
                color: Brand.secondaryTextColor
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
