import QtQuick
import Velmor.App
import Velmor.Style

// The check-in cards the page's state lists (before the first check-in and after it), then
// one with the keyboard focus.
Rectangle {
    id: sheet
    property QtObject pageState: null
    color: Brand.backgroundColor

    // Once the window is active, the focus goes to the card that shows its focused look.
    Timer {
        interval: 100
        running: true
        onTriggered: focusedCard.forceActiveFocus()
    }

    Column {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16
        Repeater {
            model: sheet.pageState ? sheet.pageState.cards : []
            CheckInCard {
                required property var modelData
                width: 130
                cardState: modelData
            }
        }
        CheckInCard {
            id: focusedCard
            width: 130
            cardState: sheet.pageState ? sheet.pageState.focusedCard : null
        }
    }
}
