import QtQuick
import QtQuick.Controls
import Velmor.Store
import Velmor.Style

// The store page's compact upgrade button; shows only while an enabled plan is the
// session's order of this app and the service switches it on.
AbstractButton {
    id: button
    objectName: "planUpgradeButton"

    property QtObject viewState: PlanUpgradeViewState {}

    visible: viewState !== null && viewState.buttonShown
    implicitWidth: visible ? label.implicitWidth + 24 : 0
    implicitHeight: visible ? Math.max(32, label.implicitHeight + 10) : 0
    text: viewState ? viewState.upgradeLabel : ""
    onClicked: viewState.upgrade()

    background: Rectangle {
        radius: Brand.isBrello ? 8 : height / 2
        color: Brand.accentColor
        opacity: button.down ? 0.8 : 1
    }
    contentItem: Text {
        id: label
        text: button.text
        font.bold: true
        font.family: Brand.fontFamily
        color: Brand.onAccentTextColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
