import QtQuick
import QtQuick.Layouts
import Velmor.Account
import Velmor.Menus
import Velmor.Shell
import Velmor.Style
import Velmor.Views

// The login page: logo, title, the account and password fields with their links, the login
// button and the sign-up link. The state holds the form and runs the sign-in; the view
// moves the focus where the state asks and passes every key event on.
ScreenAppBar {
    id: page
    objectName: "loginPage"

    property QtObject pageState: null

    // Under region masking the page has no back control and refuses the back action.
    automaticLeading: pageState ? !pageState.backRefused : true
    Keys.onBackPressed: (event) => { event.accepted = true; if (page.pageState) page.pageState.goBack() }

    function focusOn(target) {
        if (target === "account")
            accountField.field.forceActiveFocus()
        else if (target === "password")
            passwordField.field.forceActiveFocus()
        else if (target === "login")
            loginHolder.forceActiveFocus()
    }

    // The form may have been filled before the view came.
    onPageStateChanged: if (pageState) Qt.callLater(function() { if (page.pageState) page.focusOn(page.pageState.focusTarget) })
    Connections {
        target: page.pageState
        function onFocusTargetChanged() { page.focusOn(page.pageState.focusTarget) }
    }
    Connections {
        target: page.pageState ? page.pageState.account : null
        function onSubmitted() { passwordField.field.forceActiveFocus() }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        clip: true

        ColumnLayout {
            id: column
            x: 24
            y: 20
            width: scroller.width - 48
            spacing: 12

            Image {
                objectName: "login_logo"
                // Scaled into the column: a wide logo must not widen the form.
                Layout.fillWidth: true
                Layout.preferredHeight: 72
                fillMode: Image.PreserveAspectFit
                source: page.pageState ? page.pageState.logo : ""
                visible: source.toString() !== ""
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                font.bold: true
                font.pixelSize: 22
                font.family: Brand.fontFamily
                color: Brand.foregroundColor
                text: SharedViews.translate("login_title")
            }
            RowLayout {
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    font.family: Brand.fontFamily
                    color: Brand.foregroundColor
                    text: page.pageState ? page.pageState.texts.accountLabel : ""
                }
                Text {
                    objectName: "recover_username_button"
                    font.family: Brand.fontFamily
                    color: Brand.accentTextColor
                    text: page.pageState ? page.pageState.texts.recoveryLink : ""
                    MouseArea { anchors.fill: parent; onClicked: page.pageState.openRecovery() }
                }
            }
            EmailCompletionField {
                id: accountField
                objectName: "email_field"
                Layout.fillWidth: true
                completion: page.pageState ? page.pageState.account : null
                hint: page.pageState ? page.pageState.texts.accountHint : ""
            }
            RowLayout {
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    font.family: Brand.fontFamily
                    color: Brand.foregroundColor
                    text: SharedViews.translate("password")
                }
                Text {
                    objectName: "forgot_password_button"
                    font.family: Brand.fontFamily
                    color: Brand.accentTextColor
                    text: SharedViews.translate("pass_recovery")
                    MouseArea { anchors.fill: parent; onClicked: page.pageState.forgotPassword() }
                }
            }
            PasswordField {
                id: passwordField
                objectName: "passwordFieldView"
                Layout.fillWidth: true
                textVisible: page.pageState ? page.pageState.passwordShown : false
                toggleEnabled: page.pageState ? !page.pageState.passwordRestored : true
                text: page.pageState ? page.pageState.password : ""
                onSubmitted: page.pageState.submit()
                onToggleRequested: page.pageState.togglePasswordShown()
                field.onTextEdited: page.pageState.editPassword(field.text)
                field.onActiveFocusChanged: {
                    if (field.activeFocus && page.pageState && page.pageState.selectAllOnFocus())
                        field.selectAll()
                }
                // Over a restored password the first key that types a character replaces
                // it; any other key (Enter, Tab, a deletion, Escape) goes on to the field.
                field.Keys.onPressed: function(event) {
                    if (event.text.length > 0 && page.pageState && page.pageState.passwordRestored
                            && page.pageState.passwordKey(event.text)) {
                        field.cursorPosition = field.length
                        event.accepted = true
                    } else {
                        event.accepted = false
                    }
                }
            }
            FocusScope {
                id: loginHolder
                objectName: "login_button_focus"
                Layout.fillWidth: true
                Layout.preferredHeight: loginButton.height
                activeFocusOnTab: true
                Keys.onPressed: function(event) {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && event.text.length > 0)
                        page.pageState.submit()
                    event.accepted = false
                }
                Keys.onReleased: function(event) {
                    if (event.key === Qt.Key_Select)
                        page.pageState.submit()
                    event.accepted = false
                }
                LoadingButton {
                    id: loginButton
                    objectName: "login_button"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(currentWidth, loginHolder.width)
                    label: SharedViews.translate("login_button")
                    progress: page.pageState && page.pageState.busy ? 1 : 0
                    onPressed: page.pageState.submit()
                }
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                Text {
                    font.family: Brand.fontFamily
                    color: Brand.foregroundColor
                    text: SharedViews.translate("have_no_account")
                }
                Text {
                    objectName: "register_button"
                    font.family: Brand.fontFamily
                    font.underline: true
                    color: Brand.accentTextColor
                    text: SharedViews.translate("login_register")
                    MouseArea { anchors.fill: parent; onClicked: page.pageState.signUp() }
                }
            }
        }
    }
}
