import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Velmor.Menus
import Velmor.Shell
import Velmor.Store
import Velmor.Style
import Velmor.Views

// The store: the notice bar, the regular and vip tabs over their plan grids (on a store
// build that asked for it, over the in-app purchase view's), a thin bar while the
// plans load, and under them the checkout panel of the selected plan: devices, totals, the
// vip hint, the coupon entry and the checkout button, the coupon's error and extra days.
ScreenAppBar {
    id: page
    objectName: "storePage"

    property QtObject pageState: null
    readonly property bool ready: pageState !== null

    titleText: SharedViews.translate("store_title")
    scrollTarget: null

    actions: PlanUpgradeButton {
        objectName: "store_upgrade_button"
    }

    Binding {
        target: page.pageState
        when: page.ready
        property: "windowWidth"
        value: page.Window.width
    }
    Binding {
        target: page.pageState
        when: page.ready
        property: "currentTab"
        value: bar.currentIndex
    }

    Column {
        id: top
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right

        Rectangle {
            objectName: "store_notice_bar"
            visible: page.ready && page.pageState.noticeBar !== ""
            width: parent.width - 24
            x: 12
            height: visible ? notice.implicitHeight + 16 : 0
            radius: 8
            color: "#FFFF9800"
            Text {
                id: notice
                anchors.centerIn: parent
                width: parent.width - 24
                wrapMode: Text.Wrap
                text: page.ready ? page.pageState.noticeBar : ""
                font.family: Brand.fontFamily
                font.pixelSize: 13
                color: Brand.textColorOn(parent.color)
            }
        }

        TabBar {
            id: bar
            objectName: "store_tab_bar"
            // The tabs' list would move its highlight (an empty item: the underline is the tab's
            // own) to the current tab at 400 px/s, a frame for every step after each change of the
            // tabs' widths, for nothing to see: it stays put.
            Component.onCompleted: contentItem.highlightFollowsCurrentItem = false
            width: parent.width
            // Both builds: on a store build it switches the purchase view's lists.
            visible: page.ready
            currentIndex: page.ready ? page.pageState.initialTab : 0
            Repeater {
                model: ["plan_regular", "plan_vip"]
                delegate: TabButton {
                    id: tab
                    required property string modelData
                    required property int index
                    objectName: "store_tab_" + index
                    text: SharedViews.translate(modelData)
                    onClicked: page.pageState.tabTapped(index)
                    contentItem: Text {
                        text: tab.text
                        font.family: Brand.fontFamily
                        font.pixelSize: 14
                        font.bold: tab.checked
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: tab.checked ? Brand.accentTextColor : Brand.secondaryTextColor
                    }
                    background: Rectangle {
                        implicitHeight: 44
                        color: "transparent"
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 2
                            color: tab.checked ? Brand.accentColor : "transparent"
                        }
                    }
                }
            }
        }

        Rectangle {
            objectName: "store_loading_bar"
            width: parent.width
            height: 2
            color: page.ready && page.pageState.loading ? Brand.accentColor : "transparent"
        }
    }

    // The plan area: one grid per tab.
    Item {
        id: plans
        objectName: "store_plan_area"
        anchors.top: top.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: panel.visible ? panel.top : parent.bottom
        anchors.margins: 12
        clip: true

        PlanListView {
            objectName: "store_regular_plans"
            anchors.fill: parent
            visible: page.ready && !page.pageState.showsStoreView && bar.currentIndex === 0
            listState: page.ready ? page.pageState.regularList : null
            tabBar: bar
        }
        PlanListView {
            objectName: "store_vip_plans"
            anchors.fill: parent
            visible: page.ready && !page.pageState.showsStoreView && bar.currentIndex === 1
            listState: page.ready ? page.pageState.vipList : null
            tabBar: bar
        }
        // The in-app purchase view takes the whole area on a store build that asked for it.
        Item {
            id: storeViewArea
            objectName: "store_iap_area"
            anchors.fill: parent
            visible: page.ready && page.pageState.showsStoreView

            IapStoreView {
                anchors.fill: parent
                viewState: page.ready ? page.pageState.storeView : null
                tabBar: bar
            }
        }
    }

    Rectangle {
        id: panel
        objectName: "store_checkout_panel"
        visible: page.ready && page.pageState.hasSelection
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: visible ? rows.implicitHeight + 24 : 0
        color: Brand.surfaceColor

        Column {
            id: rows
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 12
            spacing: 8

            Row {
                objectName: "store_devices_row"
                spacing: 8
                Text {
                    objectName: "store_devices_label"
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.ready ? page.pageState.devicesLabel : ""
                    font.family: Brand.fontFamily
                    font.pixelSize: 14
                    color: Brand.surfaceTextColor
                }
                ToolButton {
                    objectName: "store_devices_minus"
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
                    objectName: "store_devices_count"
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.ready ? String(page.pageState.devices) : ""
                    font.family: Brand.fontFamily
                    font.pixelSize: 16
                    font.bold: true
                    color: Brand.surfaceTextColor
                }
                ToolButton {
                    objectName: "store_devices_plus"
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

            Row {
                objectName: "store_total_row"
                spacing: 8
                visible: page.ready && page.pageState.hasTotal
                Text {
                    text: SharedViews.translate("checkout_total")
                    font.family: Brand.fontFamily
                    font.pixelSize: 14
                    color: Brand.surfaceTextColor
                }
                Text {
                    objectName: "store_total_discounted"
                    visible: page.ready && page.pageState.discounted
                    text: page.ready ? page.pageState.discountedTotal : ""
                    font.family: Brand.fontFamily
                    font.pixelSize: 16
                    font.bold: true
                    color: Brand.surfaceTextColor
                }
                Text {
                    objectName: "store_total_full"
                    visible: page.ready && page.pageState.showsFullTotal
                    text: page.ready ? page.pageState.fullTotal : ""
                    font.family: Brand.fontFamily
                    font.pixelSize: page.ready && page.pageState.discounted ? 13 : 16
                    font.bold: !(page.ready && page.pageState.discounted)
                    font.strikeout: page.ready && page.pageState.discounted
                    color: page.ready && page.pageState.discounted ? Brand.surfaceErrorTextColor : Brand.surfaceTextColor
                }
            }

            Row {
                objectName: "store_vip_hint"
                spacing: 6
                visible: page.ready && page.pageState.vipHint !== ""
                width: parent.width
                MaterialIcon {
                    name: "workspace_premium"
                    size: 18
                    color: Brand.surfaceWarningTextColor
                }
                Text {
                    objectName: "store_vip_hint_text"
                    width: parent.width - 24
                    wrapMode: Text.Wrap
                    text: page.ready ? page.pageState.vipHint : ""
                    font.family: Brand.fontFamily
                    font.pixelSize: 13
                    color: Brand.surfaceWarningTextColor
                }
            }

            Item {
                width: parent.width
                height: Math.max(coupon.implicitHeight, checkout.implicitHeight)
                CouponEntry {
                    id: coupon
                    objectName: "store_coupon_entry"
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    visible: page.ready && page.pageState.couponEnabled
                    entryState: page.ready ? page.pageState.couponEntry : null
                }
                BrandButton {
                    id: checkout
                    objectName: "store_checkout"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    look: "brand"
                    enabled: page.ready && page.pageState.canCheckout
                    text: SharedViews.translate("checkout")
                    onClicked: page.pageState.checkoutPressed()
                }
            }

            Row {
                objectName: "store_coupon_error"
                spacing: 6
                visible: page.ready && page.pageState.couponRejected
                MaterialIcon {
                    name: "error"
                    size: 16
                    color: Brand.surfaceErrorTextColor
                }
                Text {
                    objectName: "store_coupon_error_text"
                    text: page.ready ? page.pageState.couponError : ""
                    font.family: Brand.fontFamily
                    font.pixelSize: 13
                    color: Brand.surfaceErrorTextColor
                }
            }

            Row {
                objectName: "store_extra_time"
                spacing: 6
                visible: page.ready && page.pageState.extraTime
                Text {
                    text: SharedViews.translate("days")
                    font.family: Brand.fontFamily
                    font.pixelSize: 13
                    color: Brand.surfaceTextColor
                }
                Text {
                    objectName: "store_extra_time_days"
                    text: page.ready ? page.pageState.finalDays : ""
                    font.family: Brand.fontFamily
                    font.pixelSize: 13
                    font.bold: true
                    color: Brand.surfaceTextColor
                }
                Text {
                    objectName: "store_extra_time_plan_days"
                    text: page.ready ? page.pageState.planDays : ""
                    font.family: Brand.fontFamily
                    font.pixelSize: 13
                    font.strikeout: true
                    color: Brand.surfaceErrorTextColor
                }
            }
        }
    }
}
