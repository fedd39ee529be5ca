import QtQuick
import Velmor.App

// The home screen's location card alone, in the middle of the page.
Item {
    property QtObject pageState: null

    LocationCard {
        anchors.centerIn: parent
        cardState: parent.pageState
    }
}
