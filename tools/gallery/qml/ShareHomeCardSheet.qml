import QtQuick
import Velmor.App
import Velmor.Style

// The share home card, then one with the keyboard focus.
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
        ShareHomeCard {
            width: 130
            cardState: sheet.pageState ? sheet.pageState.card : null
        }
        ShareHomeCard {
            id: focusedCard
            width: 130
            cardState: sheet.pageState ? sheet.pageState.focusedCard : null
        }
    }
}
