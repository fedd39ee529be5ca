import QtQuick
import QtQuick.Controls
import Velmor.Menus
import Velmor.Shell
import Velmor.Style
import Velmor.Views

// The end of a payment: the outcome in green or red, the way to the account (or the bought
// plans) and home, and for a payment that did not succeed the inquiry button.
ScreenAppBar {
    id: page
    objectName: "paymentStatusPage"

    property QtObject pageState: null
    readonly property bool hasState: pageState !== null
    readonly property color outcome: hasState ? pageState.outcomeColor : "#F44336"

    titleText: hasState ? pageState.title : ""
    scrollTarget: flick
    actions: ToolButton {
        objectName: "payment_status_home"
        contentItem: MaterialIcon { name: "home"; size: 22 }
        onClicked: page.pageState.goHome()
    }

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.margins: 16
        contentWidth: width
        contentHeight: Math.max(content.implicitHeight, height)
        clip: true

        Column {
            id: content
            width: flick.width
            spacing: 16
            y: Math.max(0, (flick.height - implicitHeight) / 2)

            MaterialIcon {
                objectName: "payment_status_icon"
                anchors.horizontalCenter: parent.horizontalCenter
                name: page.hasState && page.pageState.successful ? "check_circle" : "error"
                size: 72
                color: page.outcome
            }
            Text {
                objectName: "payment_status_message"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: page.hasState ? page.pageState.message : ""
                font.family: Brand.fontFamily
                font.pixelSize: 22
                font.bold: true
                color: Brand.readableOn(page.outcome, Brand.backgroundColor, 3.2)
            }
            Text {
                objectName: "payment_status_description"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: page.hasState ? page.pageState.descriptionText : ""
                font.family: Brand.fontFamily
                font.bold: true
                color: Brand.foregroundColor
            }
            BrandButton {
                objectName: "payment_status_account"
                anchors.horizontalCenter: parent.horizontalCenter
                look: "brand"
                text: SharedViews.translate("account_redirect")
                onClicked: page.pageState.goAccount()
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
