import QtQuick
import QtQuick.Controls
import Velmor.Store
import Velmor.Style
import Velmor.Views

// Two halves of equal width: the plan's expiry or the data left (a tap switches), and the
// points (a tap opens the share page). Expiry and data turn red while their warning is on.
Item {
    id: card
    objectName: "subscriptionCard"

    property QtObject cardState: SubscriptionCardState {}
    readonly property color warningColor: Brand.errorTextColor

    implicitHeight: Math.max(left.implicitHeight, right.implicitHeight)

    component Half: AbstractButton {
        id: half
        property string glyph: ""
        property string label: ""
        property string value: ""
        property string suffix: ""
        property bool warning: false
        readonly property color ground: Brand.isBrello ? Brand.cardFillColor : (half.activeFocus ? Brand.accentColor : Brand.tileFillColor)
        readonly property color textColor: Brand.textColorOn(ground)

        focusPolicy: Qt.StrongFocus
        implicitHeight: Math.max(60, column.implicitHeight + 16)
        background: Rectangle {
            radius: Brand.isBrello ? 8 : height / 2
            color: half.ground
            border.width: Brand.isBrello ? 0 : 1
            border.color: Brand.accentColor
        }
        contentItem: Item {
            Row {
                anchors.verticalCenter: parent.verticalCenter
                x: 16
                spacing: 10
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: half.glyph
                    font.pixelSize: 20
                    color: half.textColor
                }
                Column {
                    id: column
                    Text {
                        text: half.label
                        font.pixelSize: 12
                        font.family: Brand.fontFamily
                        color: half.textColor
                    }
                    Row {
                        Text {
                            id: valueText
                            objectName: half.objectName + "Value"
                            text: half.value
                            font.bold: true
                            font.pixelSize: 16
                            font.family: Brand.fontFamily
                            color: half.warning ? Brand.readableOn(card.warningColor, half.ground) : half.textColor
                        }
                        Text {
                            objectName: half.objectName + "Suffix"
                            visible: text !== ""
                            anchors.baseline: valueText.baseline
                            text: half.suffix
                            font.pixelSize: 12
                            font.family: Brand.fontFamily
                            color: half.warning ? Brand.readableOn(card.warningColor, half.ground) : half.textColor
                        }
                    }
                }
            }
        }
    }

    Row {
        width: card.width
        spacing: 12

        Half {
            id: left
            objectName: "cardLeft"
            width: (card.width - 12) / 2
            readonly property bool showingData: card.cardState !== null && card.cardState.showingData
            glyph: showingData ? "\u21C5" : "\u21E5"
            label: SharedViews.translate(showingData ? "data_left" : "expiry")
            value: !card.cardState ? ""
                   : showingData ? card.cardState.dataText
                   : card.cardState.expiryDate !== "" ? card.cardState.expiryDate
                   : SharedViews.translate("not_applicable")
            suffix: card.cardState && !showingData ? card.cardState.expiryTime : ""
            warning: card.cardState !== null
                     && (showingData ? card.cardState.dataWarning : card.cardState.expiryWarning)
            onClicked: card.cardState.toggle()
        }
        Half {
            id: right
            objectName: "cardRight"
            width: (card.width - 12) / 2
            glyph: "\u2605"
            label: SharedViews.translate("my_point")
            value: card.cardState ? String(card.cardState.points) : "0"
            onClicked: card.cardState.openPoints()
        }
    }
}
