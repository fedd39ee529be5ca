import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmor.Menus
import Velmor.Shell
import Velmor.Style
import Velmor.Views

// The coupon centre: the coupons tab (a spinner during the first load, the empty message,
// or the rows) and the store-credit tab (the redeem-code view, the header with the count of
// credits still to redeem, the information banner and the credit cards).
ScreenAppBar {
    id: page
    objectName: "couponCenterPage"

    property QtObject pageState: null
    readonly property bool ready: pageState !== null
    // Read through the views' translate function, so that every binding calling it follows
    // a language change.
    function pageText(keys) { return ready && SharedViews.translate ? pageState.pageText(keys) : "" }

    titleText: pageText("coupon_center_title")
    scrollTarget: null

    Connections {
        target: page.pageState
        function onFocusReleased() { if (credits.headerItem) credits.headerItem.redeemView.releaseFocus() }
    }

    TabBar {
        id: bar
        objectName: "couponCenterTabBar"
        // The tabs' list would move its highlight (an empty item: the underline is the tab's
        // own) to the current tab at 400 px/s, a frame for every step after each change of the
        // tabs' widths, for nothing to see: it stays put.
        Component.onCompleted: contentItem.highlightFollowsCurrentItem = false
        anchors.top: parent.top
        width: parent.width
        currentIndex: page.ready ? page.pageState.tab : 0
        onCurrentIndexChanged: if (page.ready) page.pageState.tab = currentIndex
        background: Item {}
        Repeater {
            model: ["coupons_tab", "store_credit_tab"]
            delegate: BrandTabButton {
                required property string modelData
                required property int index
                objectName: "couponCenterTab_" + index
                text: page.pageText(modelData)
            }
        }
    }

    StackLayout {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        currentIndex: bar.currentIndex

        // --- coupons
        Item {
            objectName: "couponsTab"

            BusyIndicator {
                objectName: "couponsLoading"
                anchors.centerIn: parent
                visible: running
                running: page.ready && page.pageState.couponsLoading
            }
            Text {
                objectName: "couponsEmpty"
                anchors.centerIn: parent
                width: parent.width - 48
                visible: page.ready && !page.pageState.couponsLoading && page.pageState.couponRows.length === 0
                text: page.pageText("coupons_empty_msg")
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.family: Brand.fontFamily
                font.pixelSize: 14
                color: Brand.secondaryTextColor
            }
            ListView {
                objectName: "couponList"
                anchors.fill: parent
                clip: true
                visible: page.ready && page.pageState.couponRows.length > 0
                model: page.ready ? page.pageState.couponRows : []
                delegate: CouponRow {
                    required property var modelData
                    required property int index
                    objectName: "couponRow_" + index
                    width: ListView.view.width
                    coupon: modelData
                    onUsed: page.pageState.useCoupon(index)
                }
            }
        }

        // --- store credits: one delegate per card on screen, the redeem view and the
        // cards' title, information and state above them.
        ListView {
            id: credits
            objectName: "storeCreditTab"
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: page.ready ? page.pageState.creditCards : []

            header: Column {
                id: creditColumn
                property alias redeemView: redeem
                width: credits.width
                bottomPadding: 12

                RedeemCodeView {
                    id: redeem
                    width: parent.width
                    viewState: page.ready ? page.pageState.redeemView : null
                }
                Rectangle {
                    width: parent.width
                    height: 1
                    color: Brand.dividerColor
                }
                Item {
                    width: parent.width
                    height: Math.max(48, cardsTitle.implicitHeight + 16)
                    Text {
                        id: cardsTitle
                        objectName: "storeCreditTitle"
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, parent.width - 32 - countBadge.width - 8)
                        text: page.pageText("store_credit_my_cards_title")
                        wrapMode: Text.Wrap
                        font.family: Brand.fontFamily
                        font.pixelSize: 16
                        font.bold: true
                        color: Brand.foregroundColor
                    }
                    Rectangle {
                        id: countBadge
                        objectName: "storeCreditCountBadge"
                        anchors.left: cardsTitle.right
                        anchors.leftMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        width: countText.implicitWidth + 12
                        height: countText.implicitHeight + 4
                        radius: height / 2
                        color: Qt.rgba(Brand.accentColor.r, Brand.accentColor.g, Brand.accentColor.b, 0.15)
                        Text {
                            id: countText
                            objectName: "storeCreditCount"
                            anchors.centerIn: parent
                            text: page.ready ? page.pageState.creditCountText : ""
                            font.family: Brand.fontFamily
                            font.pixelSize: 12
                            font.bold: true
                            color: Brand.foregroundColor
                        }
                    }
                }
                Rectangle {
                    objectName: "storeCreditInfo"
                    visible: page.ready && page.pageState.creditInfo !== ""
                    x: 16
                    width: parent.width - 32
                    height: visible ? info.implicitHeight + 16 : 0
                    radius: 8
                    color: "#FFE3F2FD"
                    Row {
                        anchors.fill: parent
                        anchors.margins: 8
                        spacing: 6
                        MaterialIcon {
                            objectName: "storeCreditInfoIcon"
                            name: "info"
                            size: 16
                            color: "#FF1976D2"
                        }
                        Text {
                            id: info
                            width: parent.width - 22
                            text: page.ready ? page.pageState.creditInfo : ""
                            wrapMode: Text.Wrap
                            font.family: Brand.fontFamily
                            font.pixelSize: 12
                            // On the banner's own light blue in both looks.
                            color: "#DD000000"
                        }
                    }
                }
                Item {
                    width: parent.width
                    height: 12
                }
                BusyIndicator {
                    objectName: "storeCreditsLoading"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: running
                    running: page.ready && page.pageState.creditsLoading
                }
                Text {
                    objectName: "storeCreditsEmpty"
                    x: 16
                    width: parent.width - 32
                    visible: page.ready && !page.pageState.creditsLoading && page.pageState.creditCards.length === 0
                    text: page.pageText("store_credit_empty_msg")
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font.family: Brand.fontFamily
                    font.pixelSize: 14
                    color: Brand.secondaryTextColor
                }
            }
            delegate: Item {
                required property var modelData
                required property int index
                width: credits.width
                height: cardView.implicitHeight + 10
                StoreCreditCard {
                    id: cardView
                    objectName: "storeCreditCard_" + parent.index
                    x: 16
                    width: parent.width - 32
                    card: parent.modelData
                    onOpened: page.pageState.openCredit(parent.index)
                }
            }
        }
    }
}
