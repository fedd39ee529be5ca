import QtQuick
import Velmor.App
import Velmor.Style

// The in-app purchase plan area as the store page places it, on one tab.
Rectangle {
    id: sheet
    property QtObject pageState: null
    property int tab: 0
    color: Brand.backgroundColor

    IapStoreView {
        anchors.fill: parent
        anchors.margins: 16
        viewState: sheet.pageState
        tab: sheet.tab
    }
}
