import QtQuick
import QtQuick.Controls
import Velmor.Shell
import Velmor.Style

// The payment-method chooser: the title, the description (or the empty text), one tile per
// offered method, the pay button and a close icon in the top right corner. The pay button
// answers the selected method, the close icon nothing.
Item {
    id: sheet
    objectName: "paymentMethodSheet"

    property QtObject pageState: null
    readonly property bool ready: pageState !== null
    // Two tiles a row, so that a method's name has the room it needs.
    readonly property real tileWidth: ready && pageState.tablet ? 200 : Math.max(120, Math.floor((card.width - 40 - 10) / 2))

    focus: true
    Keys.onEscapePressed: (event) => { event.accepted = true; if (sheet.ready) sheet.pageState.close() }

    Connections {
        target: sheet.pageState
        // After the focus change under way, which would take the focus back.
        function onTileFocusRequested(index) {
            Qt.callLater(() => {
                const tile = tileRepeater.itemAt(index)
                if (tile)
                    tile.forceActiveFocus()
            })
        }
    }

    // The card is white in both looks, so its texts are dark in both.
    Rectangle {
        id: card
        objectName: "dialogCard"
        anchors.centerIn: parent
        width: Math.max(0, Math.min(sheet.width - 40, sheet.ready && sheet.pageState.tablet ? 520 : 400))
        height: Math.min(scroll.implicitHeight, Math.max(0, sheet.height - 48))
        radius: Brand.isBrello ? 8 : 16
        color: "#FFFFFFFF"

        MouseArea {
            anchors.fill: parent
        }

        EdgeArrowScrollView {
            id: scroll
            anchors.fill: parent
            padding: 20

            Text {
                objectName: "paymentMethodTitle"
                width: parent.width
                text: sheet.ready ? sheet.pageState.title : ""
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.family: Brand.fontFamily
                font.pixelSize: 20
                font.weight: Font.Bold
                color: Brand.surfaceTextColor
            }

            Item { width: 1; height: 12 }

            Text {
                objectName: "paymentMethodDescription"
                width: parent.width
                text: sheet.ready ? sheet.pageState.description : ""
                horizontalAlignment: sheet.ready && sheet.pageState.descriptionAtStart ? Text.AlignLeft : Text.AlignHCenter
                wrapMode: Text.Wrap
                font.family: Brand.fontFamily
                font.pixelSize: 14
                color: Brand.surfaceSecondaryTextColor
            }

            Item { width: 1; height: 16 }

            Flow {
                objectName: "paymentMethodTiles"
                width: parent.width
                spacing: 10

                Repeater {
                    id: tileRepeater
                    model: sheet.ready ? sheet.pageState.tiles : []
                    delegate: Rectangle {
                        id: tile
                        required property var modelData
                        required property int index
                        objectName: "paymentMethodTile_" + modelData.name
                        readonly property bool selected: sheet.ready && sheet.pageState.selectedMethod === modelData.name
                        width: sheet.tileWidth
                        height: 56
                        radius: 8
                        color: "#FFF5F5F7"
                        border.width: selected ? 2 : (activeFocus ? 1 : 0)
                        border.color: sheet.ready ? sheet.pageState.frameColor : "transparent"
                        activeFocusOnTab: true
                        Keys.onReturnPressed: sheet.pageState.select(modelData.name)
                        Keys.onSpacePressed: sheet.pageState.select(modelData.name)

                        Row {
                            anchors.fill: parent
                            anchors.margins: 8
                            spacing: 8

                            Item {
                                width: 32
                                height: 32
                                anchors.verticalCenter: parent.verticalCenter
                                Image {
                                    id: picture
                                    objectName: "paymentMethodImage"
                                    anchors.fill: parent
                                    source: tile.modelData.image
                                    sourceSize.width: 64
                                    sourceSize.height: 64
                                    fillMode: Image.PreserveAspectFit
                                    visible: status === Image.Ready
                                }
                                MaterialIcon {
                                    objectName: "paymentMethodFallbackIcon"
                                    anchors.centerIn: parent
                                    visible: picture.status !== Image.Ready
                                    name: "payment"
                                    size: 28
                                    color: sheet.ready ? sheet.pageState.iconColor : "#FF000000"
                                }
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 40
                                Text {
                                    objectName: "paymentMethodLabel"
                                    width: parent.width
                                    text: tile.modelData.label
                                    elide: Text.ElideRight
                                    font.family: Brand.fontFamily
                                    font.pixelSize: 14
                                    fontSizeMode: Text.HorizontalFit
                                    minimumPixelSize: 11
                                    color: Brand.surfaceTextColor
                                }
                                Text {
                                    objectName: "paymentMethodRecommended"
                                    visible: tile.modelData.recommended
                                    text: sheet.ready ? sheet.pageState.recommendedLabel : ""
                                    font.family: Brand.fontFamily
                                    font.pixelSize: 11
                                    color: Brand.readableOn(sheet.ready ? sheet.pageState.highlightColor : Brand.surfaceTextColor, tile.color, 4.6)
                                }
                            }
                        }

                        MouseArea {
                            anchors.fill: parent
                            onClicked: sheet.pageState.select(tile.modelData.name)
                        }
                    }
                }
            }

            Item { width: 1; height: 20; visible: payButton.visible }

            BrandButton {
                id: payButton
                objectName: "paymentMethodPayButton"
                look: "plain"
                width: parent.width
                visible: sheet.ready && sheet.pageState.hasPayButton
                text: sheet.ready ? sheet.pageState.payLabel : ""
                onClicked: sheet.pageState.pay()
                onActiveFocusChanged: if (!activeFocus && visible && sheet.ready) sheet.pageState.payFocusLost()
            }
        }

        ToolButton {
            objectName: "paymentMethodClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 4
            onClicked: sheet.pageState.close()
            contentItem: MaterialIcon {
                name: "close"
                size: 22
                color: "#FF8E8E93"
            }
            background: Item {}
        }
    }
}
