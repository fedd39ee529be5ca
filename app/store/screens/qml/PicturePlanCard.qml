import QtQuick
import Velmor.Style
import Velmor.Views

// The picture card: the theme's card picture as ground, the badge on the left, the price
// on a tinted price picture, the ribbon as a tab above the top right corner. The first
// card of a list leaves room above it for its tab.
Item {
    id: cardView
    objectName: "planCard"

    property var card: ({})
    readonly property string pid: card.pid || ""
    readonly property bool selected: card.selected === true
    // The accent the card is drawn in; the look's until the card's values arrive.
    readonly property color accent: card.accent !== undefined ? card.accent : Brand.accentColor
    readonly property real tabSpace: card.index === 0 ? 16 : 6
    // The card picture is light in both looks, a little darker than white where its texts lie:
    // they are made to read on white with a margin.
    readonly property color cardSurface: "#FFFFFFFF"
    readonly property real cardMargin: 5.2
    signal tapped()

    implicitWidth: 360
    implicitHeight: ground.height + tabSpace

    Rectangle {
        id: ground
        objectName: "planCardGround"
        y: cardView.tabSpace
        width: parent.width
        height: Math.max(112, content.implicitHeight + 24)
        radius: 12
        color: "transparent"
        border.width: 4
        border.color: cardView.selected ? cardView.card.accent : "#FFFFFFFF"

        Image {
            anchors.fill: parent
            anchors.margins: 4
            fillMode: Image.Stretch
            source: Brand.assetUrl("assets/images/themes/zorvane/plan_bg" + (cardView.card.vipTab ? "_vip" : "") + ".png")
        }

        Row {
            id: content
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.right: priceArea.left
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10

            PlanCardBadge {
                height: 53.5
                width: 40
                anchors.verticalCenter: parent.verticalCenter
                vip: cardView.card.vipTab === true
                assetTemplate: cardView.card.badgeTemplate || ""
            }

            Column {
                spacing: 3
                width: content.width - 50
                Text {
                    objectName: "planName"
                    width: parent.width
                    elide: Text.ElideRight
                    text: cardView.card.name || ""
                    color: Brand.readableOn(cardView.accent, cardView.cardSurface, cardView.cardMargin)
                    font.family: Brand.fontFamily; font.pixelSize: 16; font.bold: true
                }
                Text {
                    objectName: "planDuration"
                    text: cardView.card.duration || ""
                    color: Brand.readableOn(cardView.accent, cardView.cardSurface, cardView.cardMargin)
                    font.family: Brand.fontFamily; font.pixelSize: 16; font.bold: true
                }
                Row {
                    visible: cardView.card.showBonus === true
                    spacing: 4
                    Text {
                        text: cardView.card.bonusDays || ""
                        font.strikeout: true
                        color: Brand.surfaceSecondaryTextColor
                        font.family: Brand.fontFamily; font.pixelSize: 12; font.bold: true
                    }
                    Text {
                        objectName: "planBonus"
                        text: cardView.card.bonus || ""
                        color: Brand.surfaceSecondaryTextColor
                        font.family: Brand.fontFamily; font.pixelSize: 12; font.bold: true
                    }
                }
                Text {
                    objectName: "planDevices"
                    text: cardView.card.devices || ""
                    color: Brand.surfaceTextColor
                    font.family: Brand.fontFamily; font.pixelSize: 12; font.bold: true
                }
                Text {
                    objectName: "planData"
                    text: cardView.card.data || ""
                    color: Brand.surfaceTextColor
                    font.family: Brand.fontFamily; font.pixelSize: 12; font.bold: true
                }
            }
        }

        Column {
            id: priceArea
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            Item {
                width: 100
                height: 44
                Image {
                    anchors.fill: parent
                    fillMode: Image.Stretch
                    // No picture until the card has its accent (a card starts empty).
                    source: cardView.card.accent
                            ? SharedViews.tintedImageUrl(Brand.assetUrl("assets/images/themes/zorvane/plan_price_bg.png"),
                                                         cardView.card.accent)
                            : ""
                }
                Text {
                    objectName: "planPrice"
                    anchors.centerIn: parent
                    // A long price shrinks to its picture rather than running out of it.
                    width: Math.min(implicitWidth, parent.width - 8)
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 8
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignHCenter
                    text: cardView.card.price || ""
                    color: Brand.textColorOn(cardView.accent)
                    font.family: Brand.fontFamily; font.pixelSize: 18; font.bold: true
                }
            }
            Text {
                objectName: "planListPrice"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, 100)
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 7
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
                visible: cardView.card.showListPrice === true
                text: cardView.card.listPrice || ""
                font.strikeout: true
                color: Brand.surfaceSecondaryTextColor
                font.family: Brand.fontFamily; font.pixelSize: 12; font.bold: true
            }
        }
    }

    Rectangle {
        objectName: "planRibbon"
        visible: cardView.card.showRibbon === true
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: cardView.tabSpace - height + 4
        width: ribbonText.implicitWidth + 16
        height: 20
        radius: 4
        color: cardView.card.ribbonColor || "#FFA21327"

        Text {
            id: ribbonText
            objectName: "planRibbonText"
            anchors.centerIn: parent
            text: cardView.card.ribbon || ""
            color: Brand.textColorOn(parent.color)
            font.family: Brand.fontFamily; font.pixelSize: 11; font.bold: true
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: cardView.tapped()
    }
}
