import QtQuick
import Velmor.Style

// The card with a coloured header block on the left (badge, name, price per day) and the
// duration, price and limits on a white or grey right part.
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
    implicitHeight: Math.max(header.implicitHeight, body.implicitHeight) + 20
    radius: 20
    color: selected ? "#FFFFFFFF" : "#FFDFDFDF"
    border.width: selected ? 3 : 0
    border.color: card.accent
    clip: true

    Rectangle {
        id: headerBlock
        objectName: "planCardHeader"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.margins: cardView.border.width
        width: 110
        radius: 18
        color: cardView.card.headerColor

        // The corners on the right of the block are square.
        Rectangle {
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: parent.radius
            color: parent.color
        }

        Column {
            id: header
            anchors.centerIn: parent
            width: parent.width - 12
            spacing: 3

            PlanCardBadge {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 40
                height: 53.5
                vip: cardView.card.vipTab === true
                assetTemplate: cardView.card.badgeTemplate || ""
            }
            Text {
                objectName: "planName"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                text: cardView.card.name || ""
                color: Brand.textColorOn(headerBlock.color)
                font.family: Brand.fontFamily; font.pixelSize: 12; font.bold: true
            }
            Text {
                objectName: "planUnitPrice"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                visible: cardView.card.showUnitPrice === true
                text: cardView.card.unitPrice || ""
                // A long price shrinks to the header rather than running out of it.
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 6
                elide: Text.ElideRight
                color: Brand.textColorOn(headerBlock.color)
                font.family: Brand.fontFamily; font.pixelSize: 10
            }
        }
    }

    Column {
        id: body
        anchors.left: headerBlock.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3

        Text {
            objectName: "planDuration"
            text: cardView.card.duration || ""
            color: Brand.surfaceTextColor
            font.family: Brand.fontFamily; font.pixelSize: 16; font.bold: true
        }
        Row {
            visible: cardView.card.showBonus === true
            spacing: 4
            Text {
                text: cardView.card.bonusDays || ""
                font.strikeout: true
                color: Brand.surfaceTextColor
                font.family: Brand.fontFamily; font.pixelSize: 11
            }
            Text {
                objectName: "planBonus"
                text: cardView.card.bonus || ""
                color: Brand.surfaceTextColor
                font.family: Brand.fontFamily; font.pixelSize: 12
            }
        }
        Row {
            id: priceRow
            spacing: 6
            // What the price and the struck price may take of the body's width.
            readonly property real room: body.width - (discountRate.visible ? discountRate.width + spacing : 0)
            Text {
                id: priceText
                objectName: "planPrice"
                width: Math.min(implicitWidth, listPrice.visible ? priceRow.room * 0.6 : priceRow.room)
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 8
                elide: Text.ElideRight
                text: cardView.card.price || ""
                color: Brand.readableOn(cardView.accent, cardView.color)
                font.family: Brand.fontFamily; font.pixelSize: 18; font.bold: true
            }
            Text {
                id: listPrice
                objectName: "planListPrice"
                anchors.baseline: parent.children[0].baseline
                width: Math.min(implicitWidth, Math.max(0, priceRow.room - priceText.width - priceRow.spacing))
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 7
                elide: Text.ElideRight
                visible: cardView.card.showListPrice === true
                text: cardView.card.listPrice || ""
                font.strikeout: true
                color: Brand.surfaceTextColor
                font.family: Brand.fontFamily; font.pixelSize: 11
            }
            Text {
                id: discountRate
                objectName: "planDiscountRate"
                anchors.baseline: parent.children[0].baseline
                visible: cardView.card.showDiscountRate === true
                text: cardView.card.discountRate || ""
                color: Brand.readableOn(Brand.surfaceErrorTextColor, cardView.color)
                font.family: Brand.fontFamily; font.pixelSize: 12
            }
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

    PlanCardRibbon {
        anchors.top: parent.top
        anchors.right: parent.right
        visible: cardView.card.showRibbon === true
        text: cardView.card.ribbon || ""
        color: cardView.card.ribbonColor || "#FF0EAE65"
    }

    MouseArea {
        anchors.fill: parent
        onClicked: cardView.tapped()
    }
}
