import QtQuick
import Velmor.App

// A screen's tour over a page: the overlay's shade, the step's picture, the skip control
// and the row of buttons, at the step the state stands on.
Item {
    id: sheet
    property QtObject pageState: null

    Rectangle {
        anchors.fill: parent
        color: "#FF2A3450"
    }

    TourOverlayView {
        anchors.fill: parent
        viewState: sheet.pageState
    }
}
