import QtQuick
import Velmor.Style

// The white card: texts on the left in the accent colour, the price in an accent box and
// the badge on the right, the ribbon across the corner.
Rectangle {
    id: cardView
    objectName: "planCard"

    property var card: ({})
    readonly property string pid: card.pid || ""
    readonly property bool selected: card.selected === true
    // The accent the card is drawn in; the look's until the card's values arrive.
    readonly property color accent: card.accent !== undefined ? card.accent : Brand.accentColor
    signal tapped()

    implicitWidth: 360
    implicitHeight: Math.max(texts.implicitHeight, priceBox.height + 8) + 24
    radius: 12
    color: "#FFFFFFFF"
    border.width: 4
    border.color: selected ? card.accent : "#FFFFFFFF"

    Column {
        id: texts
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.right: priceBox.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3

        Text {
            objectName: "planName"
            width: parent.width
            elide: Text.ElideRight
            text: cardView.card.name || ""
            color: Brand.readableOn(cardView.accent, cardView.color)
            font.family: Brand.fontFamily; font.pixelSize: 16; font.bold: true
        }
        Text {
            objectName: "planDuration"
            text: cardView.card.duration || ""
            color: Brand.readableOn(cardView.accent, cardView.color)
            font.family: Brand.fontFamily; font.pixelSize: 16; font.bold: true
        }
        Row {
            visible: cardView.card.showBonus === true
            spacing: 4
            Text {
                text: cardView.card.bonusDays || ""
                font.strikeout: true
                color: Brand.surfaceSecondaryTextColor
                font.family: Brand.fontFamily; font.pixelSize: 12
            }
            Text {
                objectName: "planBonus"
                text: cardView.card.bonus || ""
                color: Brand.surfaceSecondaryTextColor
                font.family: Brand.fontFamily; font.pixelSize: 12
            }
        }
        Text {
            objectName: "planUnitPrice"
            width: Math.min(implicitWidth, parent.width)
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 8
            elide: Text.ElideRight
            visible: cardView.card.showUnitPrice === true
            text: cardView.card.unitPrice || ""
            color: Brand.readableOn(cardView.accent, cardView.color)
            font.family: Brand.fontFamily; font.pixelSize: 12
        }
        Text {
            objectName: "planDevicesData"
            width: parent.width
            elide: Text.ElideRight
            text: (cardView.card.devices || "") + "  " + (cardView.card.data || "")
            color: Brand.surfaceTextColor
            font.family: Brand.fontFamily; font.pixelSize: 11
        }
    }

    Rectangle {
        id: priceBox
        anchors.right: badge.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: 100
        height: 70
        radius: 8
        color: cardView.accent

        Column {
            anchors.centerIn: parent
            spacing: 1
            Text {
                objectName: "planPrice"
                anchors.horizontalCenter: parent.horizontalCenter
                // A long price shrinks to the box rather than running out of it.
                width: Math.min(implicitWidth, 96)
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 8
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
                text: cardView.card.price || ""
                color: Brand.textColorOn(priceBox.color)
                font.family: Brand.fontFamily; font.pixelSize: 18; font.bold: true
            }
            Text {
                objectName: "planListPrice"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, 96)
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 7
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
                visible: cardView.card.showListPrice === true
                text: cardView.card.listPrice || ""
                font.strikeout: true
                color: Brand.textColorOn(priceBox.color)
                font.family: Brand.fontFamily; font.pixelSize: 12
            }
            Text {
                objectName: "planDiscountRate"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, 96)
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 8
                horizontalAlignment: Text.AlignHCenter
                visible: cardView.card.showDiscountRate === true
                text: cardView.card.discountRate || ""
                color: Brand.textColorOn(priceBox.color)
                font.family: Brand.fontFamily; font.pixelSize: 14; font.bold: true
            }
        }
    }

    PlanCardBadge {
        id: badge
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        height: 63.5
        width: 48
        vip: cardView.card.vipTab === true
        assetTemplate: cardView.card.badgeTemplate || ""
    }

    PlanCardRibbon {
        anchors.top: parent.top
        anchors.right: parent.right
        visible: cardView.card.showRibbon === true
        text: cardView.card.ribbon || ""
        color: cardView.card.ribbonColor || "#FFF76525"
    }

    MouseArea {
        anchors.fill: parent
        onClicked: cardView.tapped()
    }
}
