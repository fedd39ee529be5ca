import QtQuick
import QtQuick.Layouts
import Velmor.Content
import Velmor.Menus
import Velmor.Shell
import Velmor.Style
import Velmor.Views

// The agent page: the programme's description, the wallet address and the contact e-mail
// with their save button, then the way to the share poster and, while withdrawal is on,
// to the share page's withdrawal section. Two navigation buttons stand side by side from
// 350 units of width, one above the other below that.
ScreenAppBar {
    id: page
    objectName: "agentPage"

    property QtObject pageState: null
    readonly property bool hasState: pageState !== null
    // Read through the views' translate function, so that every binding calling it follows
    // a language change.
    function pageText(keys) { return hasState && SharedViews.translate ? pageState.pageText(keys) : "" }
    readonly property var labelStyle: {
        Brand.isBrello // follow style changes
        return Brand.sectionLabelStyle()
    }
    readonly property string description: pageText(["agent_desc"])

    titleText: pageText(["agent_page_title"])
    scrollTarget: flick

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        clip: true

        ColumnLayout {
            id: column
            x: 20
            y: 20
            width: flick.width - 40
            spacing: 12

            HtmlContentView {
                objectName: "agentDescHtml"
                Layout.fillWidth: true
                visible: page.hasState && page.pageState.isHtml(page.description)
                html: visible ? page.description : ""
            }
            Text {
                objectName: "agentDescText"
                Layout.fillWidth: true
                visible: page.hasState && !page.pageState.isHtml(page.description)
                text: page.description
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: Brand.foregroundColor
                font.family: Brand.fontFamily
                font.pixelSize: 15
            }

            Text {
                objectName: "walletLabel"
                text: page.pageText(["usdt_wallet_addr"])
                color: page.labelStyle.color
                font.family: Brand.fontFamily
                font.pixelSize: page.labelStyle.pixelSize
                font.bold: page.labelStyle.bold
            }
            InputField {
                id: wallet
                objectName: "walletField"
                Layout.fillWidth: true
                hint: page.pageText(["placeholder_usdt_wallet_addr", ""])
                text: page.hasState ? page.pageState.walletText : ""
                field.onTextEdited: page.pageState.walletText = field.text
                field.onAccepted: email.field.forceActiveFocus()
            }

            Text {
                objectName: "emailLabel"
                text: page.pageText(["agent_contact_email", "email"])
                color: page.labelStyle.color
                font.family: Brand.fontFamily
                font.pixelSize: page.labelStyle.pixelSize
                font.bold: page.labelStyle.bold
            }
            InputField {
                id: email
                objectName: "emailField"
                Layout.fillWidth: true
                hint: page.pageText(["placeholder_agent_contact_email", "placeholder_email", ""])
                text: page.hasState ? page.pageState.emailText : ""
                field.inputMethodHints: Qt.ImhEmailCharactersOnly
                field.onTextEdited: page.pageState.emailText = field.text
                field.onAccepted: page.pageState.save()
            }

            BrandButton {
                objectName: "agentSaveButton"
                look: "plain"
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: !(page.hasState && page.pageState.tablet)
                Layout.preferredWidth: page.hasState && page.pageState.tablet ? 400 : -1
                Layout.topMargin: 8
                text: page.pageText(["save"])
                enabled: page.hasState && !page.pageState.busy
                onClicked: page.pageState.save()
            }

            GridLayout {
                id: navigation
                objectName: "agentNavigation"
                Layout.fillWidth: true
                Layout.topMargin: 8
                readonly property bool sideBySide: column.width >= 350
                columns: sideBySide && withdraw.visible ? 2 : 1
                columnSpacing: 12
                rowSpacing: 12

                BrandButton {
                    objectName: "goToShareButton"
                    look: "card"
                    labelSize: 15
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: page.pageText(["go_to_share_btn"])
                    onClicked: page.pageState.openSharePoster()
                }
                BrandButton {
                    id: withdraw
                    objectName: "agentWithdrawButton"
                    look: "card"
                    labelSize: 15
                    visible: page.hasState && page.pageState.withdrawAllowed
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: page.pageText(["agent_withdraw_btn"])
                    onClicked: page.pageState.openWithdrawal()
                }
            }
        }
    }
}
