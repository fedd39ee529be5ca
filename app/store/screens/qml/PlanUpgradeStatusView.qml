import QtQuick
import Velmor.Store
import Velmor.Views

// Under the plan in use on the bought plans page: add a device, or upgrade. Shows nothing
// unless the plan is the session's order of this app and the service switches it on.
Item {
    id: view
    objectName: "planUpgradeStatus"

    // The order id of the plan in use.
    property string accessOid: ""
    property QtObject viewState: PlanUpgradeViewState { accessOid: view.accessOid }
    // Lines the buttons up with the item's texts.
    property real indent: 0

    visible: viewState !== null && viewState.statusShown
    implicitWidth: visible ? buttons.implicitWidth + indent : 0
    implicitHeight: visible ? buttons.implicitHeight : 0

    Row {
        id: buttons
        x: view.indent
        spacing: 12
        UpgradeActionButton {
            objectName: "addDeviceButton"
            glyph: "+"
            label: SharedViews.translate("add_device_btn")
            onClicked: view.viewState.addDevice()
        }
        UpgradeActionButton {
            objectName: "upgradeButton"
            glyph: "\u2191"
            label: view.viewState ? view.viewState.upgradeLabel : ""
            onClicked: view.viewState.upgrade()
        }
    }
}
