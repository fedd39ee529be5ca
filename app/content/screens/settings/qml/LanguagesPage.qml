import QtQuick
import Velmor.Menus
import Velmor.Style

// The two languages of the app, each named in its own language, the current one in the
// primary colour; a tap switches to it and the page stays.
ScreenAppBar {
    id: page
    objectName: "languagesPage"

    property QtObject pageState: null

    titleText: pageState ? pageState.title : ""

    Column {
        anchors.fill: parent
        anchors.margins: 15
        spacing: 8

        Repeater {
            model: page.pageState ? page.pageState.cards : []

            delegate: Rectangle {
                id: card
                required property var modelData
                required property int index
                objectName: modelData.objectName
                width: parent.width
                height: 56
                radius: Brand.cornerRadius
                color: Brand.cardFillColor

                MouseArea {
                    objectName: "language_card_tap"
                    anchors.fill: parent
                    onClicked: page.pageState.choose(card.index)
                }
                Text {
                    objectName: "language_card_label"
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    font.family: Brand.fontFamily
                    font.pixelSize: 16
                    font.bold: card.modelData.current
                    color: card.modelData.color
                    text: card.modelData.label
                }
            }
        }
    }
}
