import QtQuick
import Velmor.App
import Velmor.Style

// The subscription cards the page's state lists, then the upgrade row and the store's
// upgrade button over one upgrade state.
Rectangle {
    id: sheet
    property QtObject pageState: null
    color: Brand.backgroundColor

    Column {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16
        Repeater {
            model: sheet.pageState ? sheet.pageState.cards : []
            SubscriptionCard {
                required property var modelData
                width: parent.width
                cardState: modelData
            }
        }
        PlanUpgradeStatusView {
            viewState: sheet.pageState ? sheet.pageState.upgrade : null
        }
        PlanUpgradeButton {
            viewState: sheet.pageState ? sheet.pageState.upgrade : null
        }
    }
}
