import QtQuick
import QtQuick.Controls
import Velmor.Menus
import Velmor.Shell
import Velmor.Style
import Velmor.Views

// The account page: greeting, the edit button, the class badge with its text, the store's
// subscription card and bought plans, and the delete button when the service offers it.
ScreenAppBar {
    id: page
    objectName: "accountPage"

    property QtObject pageState: null
    readonly property QtObject badgeImage: pageState ? pageState.badge : null

    titleText: SharedViews.translate("my_account_title")
    scrollTarget: flick

    Flickable {
        id: flick
        objectName: "accountPageList"
        anchors.fill: parent
        anchors.margins: 16
        contentWidth: width
        contentHeight: content.implicitHeight
        clip: true

        Column {
            id: content
            width: flick.width
            spacing: 12

            Text {
                objectName: "account_greeting"
                width: parent.width
                text: page.pageState ? page.pageState.greeting : ""
                font.family: Brand.fontFamily
                font.bold: true
                font.pixelSize: 20
                color: Brand.foregroundColor
                wrapMode: Text.Wrap
            }

            Button {
                id: editButton
                objectName: "account_edit"
                flat: true
                leftPadding: 0
                onClicked: page.pageState.edit()
                contentItem: Row {
                    spacing: 6
                    MaterialIcon {
                        name: "edit"
                        size: 18
                        color: Brand.accentColor
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: SharedViews.translate("account_edit")
                        font.family: Brand.fontFamily
                        font.pixelSize: 16
                        color: Brand.accentTextColor
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                background: Item {}
            }

            Row {
                objectName: "account_badge_row"
                spacing: 8
                Item {
                    objectName: "account_badge"
                    width: 28
                    height: 28
                    anchors.verticalCenter: parent.verticalCenter
                    readonly property bool resolved: page.badgeImage !== null && page.badgeImage.finished
                    Image {
                        id: badgeImage
                        anchors.fill: parent
                        fillMode: Image.PreserveAspectFit
                        source: parent.resolved && page.badgeImage.hasPath ? page.badgeImage.source : ""
                        visible: status === Image.Ready
                    }
                    Loader {
                        objectName: "account_badge_fallback"
                        anchors.centerIn: parent
                        active: parent.resolved && (!page.badgeImage.hasPath || badgeImage.status === Image.Error)
                        sourceComponent: !page.pageState || page.pageState.badgeKind === "free" ? freeFallback
                                         : page.pageState.badgeKind === "vip" ? vipFallback : regularFallback
                    }
                }
                Text {
                    objectName: "account_type_text"
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.pageState ? page.pageState.typeText : ""
                    font.family: Brand.fontFamily
                    font.pixelSize: 16
                    color: Brand.foregroundColor
                }
            }

            Loader {
                objectName: "account_subscription_card"
                width: parent.width
                active: page.pageState !== null && page.pageState.subscriptionCard.toString() !== ""
                source: active ? page.pageState.subscriptionCard : ""
            }

            Loader {
                objectName: "account_my_plans"
                width: parent.width
                active: page.pageState !== null && page.pageState.myPlans.toString() !== ""
                source: active ? page.pageState.myPlans : ""
            }

            BrandButton {
                id: deleteButton
                objectName: "delete_account"
                visible: page.pageState !== null && page.pageState.deletionEnabled
                width: parent.width
                height: Math.max(50, implicitHeight)
                radiusOverride: Brand.isBrello ? 8 : -1
                labelSize: 16
                text: SharedViews.translate("delete_account")
                onClicked: page.pageState.deleteAccount()
                contentItem: Text {
                    text: deleteButton.text
                    font.family: Brand.fontFamily
                    font.pixelSize: deleteButton.labelSize
                    font.weight: Font.Bold
                    // The look's red, in the shade that reads on the button's fill.
                    color: Brand.readableOn(Brand.errorTextColor, deleteButton.resolved.fill)
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }

    Component {
        id: vipFallback
        AccentIconSmall {}
    }
    Component {
        id: regularFallback
        ThemedIconSmall {}
    }
    Component {
        id: freeFallback
        ThemedIcon {}
    }
}
