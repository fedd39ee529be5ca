import QtQuick
import QtQuick.Controls
import Velmor.Menus
import Velmor.Shell
import Velmor.Store
import Velmor.Style
import Velmor.Views

// The plan upgrade: a thin bar while loading; the running plan with its trade-in, the
// dropdown of new plans, the devices, the new total, the amount to pay with the minimum's
// warning, and the upgrade button. An order that cannot be upgraded shows why, with the
// way to the store.
ScreenAppBar {
    id: page
    objectName: "planUpgradePage"

    property QtObject pageState: null
    readonly property bool ready: pageState !== null
    // Opens the plan list once it has plans (for a picture of it).
    property bool showPlanList: false

    titleText: SharedViews.translate("plan_upgrade_title")
    scrollTarget: flick

    Rectangle {
        id: loadingBar
        objectName: "plan_upgrade_loading_bar"
        anchors.top: parent.top
        width: parent.width
        height: 2
        color: page.ready && page.pageState.loading ? Brand.accentColor : "transparent"
    }

    Flickable {
        id: flick
        anchors.top: loadingBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        contentWidth: width
        contentHeight: page.ready && !page.pageState.upgradeable ? blocked.implicitHeight : content.implicitHeight
        clip: true

        // An order that cannot be upgraded.
        Column {
            id: blocked
            objectName: "plan_upgrade_blocked"
            width: flick.width
            spacing: 12
            visible: page.ready && !page.pageState.upgradeable

            Item { width: 1; height: 40 }
            Text {
                objectName: "plan_not_upgradeable"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: SharedViews.translate("plan_not_upgradeable")
                font.family: Brand.fontFamily
                font.pixelSize: 20
                font.bold: true
                color: Brand.accentTextColor
            }
            Text {
                objectName: "plan_expired_title"
                visible: page.ready && page.pageState.expired
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: SharedViews.translate("plan_expired_title")
                font.family: Brand.fontFamily
                font.pixelSize: 16
                color: Brand.errorTextColor
            }
            Text {
                objectName: "plan_not_upgradeable_msg"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: page.ready ? page.pageState.notUpgradeableMessage : ""
                font.family: Brand.fontFamily
                font.pixelSize: 14
                color: Brand.foregroundColor
            }
            BrandButton {
                objectName: "plan_not_upgradeable_button"
                anchors.horizontalCenter: parent.horizontalCenter
                look: "plain"
                labelSize: 16
                text: page.ready ? page.pageState.notUpgradeableButton : ""
                onClicked: page.pageState.openStore()
            }
        }

        Column {
            id: content
            objectName: "plan_upgrade_content"
            width: flick.width
            spacing: 10
            visible: page.ready && page.pageState.upgradeable && page.pageState.hasCurrentOrder

            Text {
                text: SharedViews.translate("plan_current")
                font.family: Brand.fontFamily
                font.pixelSize: 18
                font.bold: true
                color: Brand.foregroundColor
            }
            Text {
                objectName: "plan_upgrade_current_name"
                width: parent.width
                wrapMode: Text.Wrap
                text: page.ready ? page.pageState.currentName : ""
                font.family: Brand.fontFamily
                font.pixelSize: 15
                font.bold: true
                color: Brand.foregroundColor
            }
            Text {
                objectName: "plan_upgrade_current_details"
                width: parent.width
                wrapMode: Text.Wrap
                text: page.ready ? page.pageState.currentDetails : ""
                font.family: Brand.fontFamily
                font.pixelSize: 14
                color: Brand.secondaryTextColor
            }
            Text {
                objectName: "plan_upgrade_trade_in"
                width: parent.width
                wrapMode: Text.Wrap
                text: page.ready ? page.pageState.tradeInText : ""
                font.family: Brand.fontFamily
                font.pixelSize: 14
                color: Brand.foregroundColor
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: SharedViews.translate("plan_trade_in_amount_msg")
                font.family: Brand.fontFamily
                font.pixelSize: 12
                color: Brand.secondaryTextColor
            }

            Item { width: 1; height: 6 }
            Text {
                text: SharedViews.translate("plan_new")
                font.family: Brand.fontFamily
                font.pixelSize: 18
                font.bold: true
                color: Brand.foregroundColor
            }

            ComboBox {
                id: dropdown
                objectName: "plan_upgrade_dropdown"
                width: parent.width
                enabled: page.ready && !page.pageState.busy
                model: page.ready ? page.pageState.planEntries : []
                currentIndex: page.ready ? page.pageState.selectedIndex : -1
                onActivated: index => page.pageState.selectPlanAt(index)
                onCountChanged: {
                    if (page.showPlanList && count > 0)
                        popup.open()
                }

                delegate: ItemDelegate {
                    id: entry
                    required property var modelData
                    required property int index
                    objectName: "plan_upgrade_entry_" + index
                    width: dropdown.width
                    contentItem: PlanUpgradeEntry {
                        entry: entry.modelData
                        highlighted: entry.index === dropdown.currentIndex
                    }
                }
                contentItem: PlanUpgradeEntry {
                    leftPadding: 10
                    rightPadding: dropdown.indicator.width + 10
                    entry: dropdown.currentIndex >= 0 && dropdown.currentIndex < dropdown.count
                           ? dropdown.model[dropdown.currentIndex] : null
                    highlighted: true
                }
                background: Rectangle {
                    implicitHeight: 56
                    radius: 8
                    color: Brand.surfaceColor
                    border.width: 1
                    border.color: dropdown.enabled ? Brand.accentColor : "#FFBDBDBD"
                }
            }

            Column {
                objectName: "plan_upgrade_checkout"
                width: parent.width
                spacing: 10
                visible: page.ready && page.pageState.hasSelection

                Row {
                    objectName: "plan_upgrade_devices_row"
                    spacing: 8
                    Text {
                        objectName: "plan_upgrade_devices_label"
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.ready ? page.pageState.devicesLabel : ""
                        font.family: Brand.fontFamily
                        font.pixelSize: 14
                        color: Brand.foregroundColor
                    }
                    ToolButton {
                        objectName: "plan_upgrade_devices_minus"
                        enabled: page.ready && page.pageState.minusEnabled
                        onClicked: page.pageState.removeDevice()
                        contentItem: MaterialIcon {
                            name: "remove"
                            size: 20
                            color: parent.enabled ? Brand.accentColor : "#FFBDBDBD"
                        }
                        background: Item {}
                    }
                    Text {
                        objectName: "plan_upgrade_devices_count"
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.ready ? String(page.pageState.devices) : ""
                        font.family: Brand.fontFamily
                        font.pixelSize: 16
                        font.bold: true
                        color: Brand.foregroundColor
                    }
                    ToolButton {
                        objectName: "plan_upgrade_devices_plus"
                        enabled: page.ready && page.pageState.plusEnabled
                        onClicked: page.pageState.addDevice()
                        contentItem: MaterialIcon {
                            name: "add"
                            size: 20
                            color: parent.enabled ? Brand.accentColor : "#FFBDBDBD"
                        }
                        background: Item {}
                    }
                }

                Text {
                    objectName: "plan_upgrade_total"
                    visible: text !== ""
                    text: page.ready ? page.pageState.totalText : ""
                    font.family: Brand.fontFamily
                    font.pixelSize: 14
                    color: Brand.foregroundColor
                }
                Row {
                    spacing: 8
                    Text {
                        objectName: "plan_upgrade_to_pay"
                        text: page.ready ? page.pageState.toPayText : ""
                        font.family: Brand.fontFamily
                        font.pixelSize: 16
                        font.bold: true
                        color: Brand.foregroundColor
                    }
                    BusyIndicator {
                        objectName: "plan_upgrade_busy"
                        visible: page.ready && page.pageState.busy
                        running: visible
                        width: 18
                        height: 18
                    }
                }
                Text {
                    objectName: "plan_upgrade_checkout_msg"
                    visible: text !== ""
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: page.ready ? page.pageState.checkoutMessage : ""
                    font.family: Brand.fontFamily
                    font.pixelSize: 13
                    color: Brand.secondaryTextColor
                }
                Text {
                    objectName: "plan_upgrade_min_amount_msg"
                    visible: text !== ""
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: page.ready ? page.pageState.minimumMessage : ""
                    font.family: Brand.fontFamily
                    font.pixelSize: 13
                    // The warning amber, in the shade that reads on the look's ground.
                    color: Brand.readableOn("#FFFFC107", Brand.backgroundColor)
                }
                BrandButton {
                    objectName: "plan_upgrade_button"
                    width: Math.min(parent.width, 400)
                    anchors.horizontalCenter: parent.horizontalCenter
                    look: "brand"
                    enabled: page.ready && page.pageState.canUpgrade
                    text: SharedViews.translate("upgrade")
                    onClicked: page.pageState.upgradePressed()
                }
            }
        }
    }
}
