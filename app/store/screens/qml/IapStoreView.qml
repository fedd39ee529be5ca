import QtQuick
import Velmor.Style

// The store page's plan area for in-app purchase: a centred line while the app store is
// asked or when it is not available, else the plan list of the tab the page's tab bar
// shows (0 regular, 1 vip) with the app store's prices.
Item {
    id: view
    objectName: "iapStoreView"

    property QtObject viewState: null
    // The store page's tab bar; its index picks the list and a preselected plan moves it.
    property var tabBar: null
    property int tab: tabBar ? tabBar.currentIndex : 0
    readonly property string mode: viewState ? viewState.mode : "connecting"

    Text {
        objectName: "iapStoreStatus"
        anchors.centerIn: parent
        width: parent.width - 32
        visible: view.mode !== "plans"
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: view.viewState ? view.viewState.statusText : ""
        color: Brand.foregroundColor
        font.family: Brand.fontFamily
        font.pixelSize: 15
    }

    PlanListView {
        objectName: "iapPlanList"
        anchors.fill: parent
        visible: view.mode === "plans"
        tabBar: view.tabBar
        listState: view.viewState && view.mode === "plans"
                   ? (view.tab === 1 ? view.viewState.vipList : view.viewState.regularList) : null
    }
}
