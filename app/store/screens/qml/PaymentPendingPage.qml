import QtQuick
import QtQuick.Controls
import Velmor.Menus
import Velmor.Shell
import Velmor.Style
import Velmor.Views

// A payment waiting for the service: how to pay, the QR code or a progress ring, the
// countdown to the order's expiry and the inquiry button; for an upgrade both plans and
// the cancel button.
ScreenAppBar {
    id: page
    objectName: "paymentPendingPage"

    property QtObject pageState: null
    readonly property bool hasState: pageState !== null

    titleText: hasState ? pageState.title : ""
    scrollTarget: flick

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.margins: 16
        contentWidth: width
        contentHeight: Math.max(content.implicitHeight, page.hasState && page.pageState.hasCurrentOrder ? 0 : height)
        clip: true

        Column {
            id: content
            width: flick.width
            spacing: 12
            y: page.hasState && page.pageState.hasCurrentOrder ? 0 : Math.max(0, (flick.height - implicitHeight) / 2)

            Column {
                width: parent.width
                spacing: 6
                visible: page.hasState && page.pageState.hasCurrentOrder
                Text {
                    text: SharedViews.translate("plan_current")
                    font.family: Brand.fontFamily
                    font.bold: true
                    color: Brand.foregroundColor
                }
                Text {
                    objectName: "payment_current_plan"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: page.hasState ? page.pageState.currentPlanLine : ""
                    font.family: Brand.fontFamily
                    color: Brand.foregroundColor
                }
                Text {
                    visible: page.hasState && page.pageState.newPlanLine !== ""
                    text: SharedViews.translate("plan_new")
                    font.family: Brand.fontFamily
                    font.bold: true
                    color: Brand.foregroundColor
                }
                Text {
                    objectName: "payment_new_plan"
                    width: parent.width
                    wrapMode: Text.Wrap
                    visible: text !== ""
                    text: page.hasState ? page.pageState.newPlanLine : ""
                    font.family: Brand.fontFamily
                    color: Brand.foregroundColor
                }
                BrandButton {
                    objectName: "payment_upgrade_cancel"
                    look: "brand"
                    text: SharedViews.translate("plan_upgrade_cancel")
                    onClicked: page.pageState.cancelUpgrade()
                }
            }

            Rectangle {
                width: parent.width
                visible: page.hasState && page.pageState.alert.text !== ""
                height: visible ? alert.implicitHeight + 16 : 0
                radius: 6
                color: "#FFF8E1"
                PaymentInstruction {
                    id: alert
                    x: 8
                    y: 8
                    width: parent.width - 16
                    entry: page.hasState ? page.pageState.alert : ({ text: "" })
                    // On the light amber alert box in both looks.
                    textColor: Brand.readableOn(Brand.surfaceWarningTextColor, parent.color)
                }
            }
            PaymentInstruction {
                entry: page.hasState ? page.pageState.headnote : ({ text: "" })
                bold: true
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6
                visible: page.hasState && page.pageState.usdtAmount !== ""
                Text {
                    objectName: "payment_usdt_amount"
                    text: page.hasState ? page.pageState.usdtAmount : ""
                    font.family: Brand.fontFamily
                    font.pixelSize: 32
                    font.bold: true
                    color: Brand.foregroundColor
                }
                Text {
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 6
                    text: "USDT"
                    font.family: Brand.fontFamily
                    color: Brand.foregroundColor
                }
            }
            Item {
                objectName: "payment_usdt_address"
                anchors.horizontalCenter: parent.horizontalCenter
                width: addressRow.width
                height: addressRow.height
                visible: page.hasState && page.pageState.address !== ""
                Row {
                    id: addressRow
                    spacing: 6
                    Text {
                        text: page.hasState ? page.pageState.address : ""
                        font.family: Brand.fontFamily
                        font.bold: true
                        color: Brand.foregroundColor
                    }
                    MaterialIcon {
                        name: "content_copy"
                        size: 16
                        color: Brand.foregroundColor
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: page.pageState.copyAddress()
                }
            }

            QrCodeView {
                id: qr
                objectName: "payment_qr_code"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 220
                height: 220
                visible: page.hasState && page.pageState.showQrCode && encodable
                text: page.hasState && page.pageState.showQrCode ? page.pageState.payurl : ""
                Accessible.name: "qr code"
                Accessible.role: Accessible.Graphic
            }
            Column {
                width: parent.width
                spacing: 8
                visible: page.hasState && !page.pageState.showQrCode
                BusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: parent.visible
                }
                Text {
                    objectName: "payment_pending_text"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: SharedViews.translate("payment_pending")
                    font.family: Brand.fontFamily
                    color: Brand.foregroundColor
                }
            }

            Column {
                width: parent.width
                visible: page.hasState && page.pageState.showCountdown
                Text {
                    objectName: "payment_countdown"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: page.hasState ? page.pageState.countdown : ""
                    font.family: Brand.fontFamily
                    font.pixelSize: 24
                    color: Brand.errorTextColor
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: SharedViews.translate("time_format_hms_unit", "HH:MM:SS")
                    font.family: Brand.fontFamily
                    color: Brand.secondaryTextColor
                }
            }

            PaymentInstruction {
                entry: page.hasState ? page.pageState.description : ({ text: "" })
            }
            PaymentInstruction {
                entry: page.hasState ? page.pageState.footnote : ({ text: "" })
                textColor: Brand.errorTextColor
            }

            BrandButton {
                objectName: "payment_inquiry_button"
                anchors.horizontalCenter: parent.horizontalCenter
                look: "outlined"
                visible: page.hasState && page.pageState.canInquire
                text: SharedViews.translate("payment_inquiry_button")
                onClicked: page.pageState.inquire()
            }
        }
    }
}
