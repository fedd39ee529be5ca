import QtQuick
import Velmor.App
import Velmor.Style

// The remaining-time card on its own, at the width of one of the three home cards.
Rectangle {
    property QtObject pageState: null
    color: Brand.backgroundColor

    RemainingTimeView {
        x: 20
        y: 40
        width: 126
        viewState: parent.pageState
    }
}
