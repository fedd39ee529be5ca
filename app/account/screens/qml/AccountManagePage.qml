import QtQuick
import Velmor.Account
import Velmor.Menus
import Velmor.Shell
import Velmor.Views

// The account management page: the e-mail, phone and password sections, 30 apart. Each
// section's state moves the focus where it asks; key events are passed on.
ScreenAppBar {
    id: page
    objectName: "accountManagePage"

    property QtObject pageState: null
    readonly property QtObject email: pageState ? pageState.emailSection : null
    readonly property QtObject phone: pageState ? pageState.phoneSection : null
    readonly property QtObject password: pageState ? pageState.passwordSection : null

    titleText: SharedViews.translate("account_manage_title")
    scrollTarget: flick

    Connections {
        target: page.email
        function onFocusRequested(field) {
            if (field === "first")
                newEmailField.field.forceActiveFocus()
            else if (field === "repeat")
                repeatEmailField.field.forceActiveFocus()
            else if (field === "password")
                emailPassword.field.forceActiveFocus()
            else if (field === "code")
                emailCode.codeField.forceActiveFocus()
        }
    }
    Connections {
        target: page.phone
        function onFocusRequested(field) {
            if (field === "first")
                phoneField.field.forceActiveFocus()
            else if (field === "password")
                phonePassword.field.forceActiveFocus()
            else if (field === "code")
                phoneCode.codeField.forceActiveFocus()
        }
    }
    Connections {
        target: page.password
        function onFocusRequested(field) {
            if (field === "first" || field === "password")
                newPasswordField.field.forceActiveFocus()
        }
    }

    Flickable {
        id: flick
        objectName: "accountManageList"
        anchors.fill: parent
        anchors.margins: 16
        contentWidth: width
        contentHeight: content.implicitHeight
        clip: true

        Column {
            id: content
            width: flick.width
            spacing: 30

            AccountEditCard {
                id: emailCard
                objectName: "email_section"
                width: parent.width
                section: page.email

                EmailCompletionField {
                    id: newEmailField
                    objectName: "email_field"
                    width: parent.width
                    completion: page.email ? page.email.newEmail : null
                    hint: page.email ? page.email.texts.newEmailHint : ""
                    errorText: page.email ? page.email.newEmailError : ""
                }
                EmailCompletionField {
                    id: repeatEmailField
                    objectName: "email_field"
                    width: parent.width
                    completion: page.email ? page.email.repeatEmail : null
                    hint: page.email ? page.email.texts.repeatEmailHint : ""
                    errorText: page.email ? page.email.repeatEmailError : ""
                }
                PasswordField {
                    id: emailPassword
                    width: parent.width
                    textVisible: page.email ? page.email.passwordVisible : false
                    text: page.email ? page.email.password : ""
                    field.placeholderText: page.email ? page.email.texts.passwordHint : ""
                    field.onTextEdited: page.email.setPassword(emailPassword.field.text)
                    onSubmitted: page.email.passwordEntered()
                    onToggleRequested: page.email.togglePasswordVisible()
                }
                AccountCodeStep {
                    id: emailCode
                    width: parent.width
                    section: page.email
                }
            }

            AccountEditCard {
                id: phoneCard
                objectName: "phone_section"
                width: parent.width
                section: page.phone

                PhoneEntry {
                    id: phoneField
                    objectName: "phone_field"
                    width: parent.width
                    entry: page.phone ? page.phone.phone : null
                    hint: page.phone ? page.phone.texts.phoneHint : ""
                    field.maximumLength: 15
                }
                PasswordField {
                    id: phonePassword
                    width: parent.width
                    textVisible: page.phone ? page.phone.passwordVisible : false
                    text: page.phone ? page.phone.password : ""
                    field.placeholderText: page.phone ? page.phone.texts.passwordHint : ""
                    field.onTextEdited: page.phone.setPassword(phonePassword.field.text)
                    onSubmitted: page.phone.passwordEntered()
                    onToggleRequested: page.phone.togglePasswordVisible()
                }
                AccountCodeStep {
                    id: phoneCode
                    width: parent.width
                    section: page.phone
                }
            }

            AccountEditCard {
                id: passwordCard
                objectName: "password_section"
                width: parent.width
                section: page.password

                PasswordField {
                    id: newPasswordField
                    width: parent.width
                    textVisible: page.password ? page.password.passwordVisible : false
                    text: page.password ? page.password.password : ""
                    field.placeholderText: page.password ? page.password.texts.passwordHint : ""
                    field.onTextEdited: page.password.setPassword(newPasswordField.field.text)
                    onSubmitted: page.password.passwordEntered()
                    onToggleRequested: page.password.togglePasswordVisible()
                }
                FocusScope {
                    objectName: "confirm_focus"
                    width: parent.width
                    height: passwordConfirm.height
                    activeFocusOnTab: true
                    Keys.onPressed: function(event) {
                        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                            page.password.confirmChange()
                        event.accepted = false
                    }
                    LoadingButton {
                        id: passwordConfirm
                        objectName: "confirm_change_button"
                        anchors.horizontalCenter: parent.horizontalCenter
                        label: page.password ? page.password.texts.confirmChange : ""
                        labelSize: 16
                        progress: page.password && page.password.confirmBusy ? 1 : 0
                        Behavior on progress { NumberAnimation { duration: 1000 } }
                        onPressed: page.password.confirmChange()
                    }
                }
            }
        }
    }
}
