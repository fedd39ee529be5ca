import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmor.Account
import Velmor.Menus
import Velmor.Shell
import Velmor.Style
import Velmor.Views

// The completion page: logo, title, the account field of the page's kind, the password, the
// code (with the image code of a username account, or the resend button), the referral
// code and newsletter choice of a sign-up, and the submit button. The state holds the form
// and runs the resend and the submit; Enter moves through the form as the state says.
ScreenAppBar {
    id: page
    objectName: "completionPage"

    property QtObject pageState: null
    readonly property string kind: pageState ? pageState.kind : "email"
    readonly property bool registering: pageState ? pageState.mode === "register" : true

    function focusOn(target) {
        if (target === "password")
            passwordField.field.forceActiveFocus()
        else if (target === "code")
            codeField.field.forceActiveFocus()
        else if (target === "referral")
            referralField.field.forceActiveFocus()
        else if (target === "newsletter")
            newsletterBox.forceActiveFocus()
        else
            focusSink.forceActiveFocus()
    }

    Connections {
        target: page.pageState
        function onFocusRequested(target) { page.focusOn(target) }
    }

    Item {
        id: focusSink
        objectName: "completion_focus_sink"
        activeFocusOnTab: false
    }

    // Enter in a plain field goes to the state, which moves the focus or submits.
    component EnterKeys: Item {
        property string field: ""
        Keys.onPressed: function(event) {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                page.pageState.enter(field)
                event.accepted = true
            }
        }
    }
    component FormLabel: Text {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.family: Brand.fontFamily
        color: Brand.foregroundColor
    }

    EnterKeys { id: usernameKeys; field: "username" }
    EnterKeys { id: codeKeys; field: "code" }
    EnterKeys { id: referralKeys; field: "referral" }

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
                objectName: "completion_logo"
                Layout.fillWidth: true
                Layout.preferredHeight: 100
                fillMode: Image.PreserveAspectFit
                source: page.pageState ? page.pageState.logo : ""
                visible: source.toString() !== ""
            }
            FormLabel {
                objectName: "completion_title"
                horizontalAlignment: Text.AlignHCenter
                font.bold: true
                font.pixelSize: 22
                text: page.pageState ? page.pageState.texts.title : ""
            }
            FormLabel {
                objectName: "completion_account_label"
                font.bold: true
                text: page.pageState ? page.pageState.texts.accountLabel : ""
            }

            PhoneEntry {
                id: phoneEntry
                objectName: "phone_field"
                Layout.fillWidth: true
                visible: page.kind === "phone"
                entry: page.pageState ? page.pageState.phone : null
                hint: page.pageState ? page.pageState.texts.accountHint : ""
            }
            EmailCompletionField {
                id: emailField
                objectName: "email_field"
                Layout.fillWidth: true
                visible: page.kind === "email"
                completion: page.pageState ? page.pageState.email : null
                hint: page.pageState ? page.pageState.texts.accountHint : ""
            }
            InputField {
                id: usernameField
                objectName: "username_field"
                Layout.fillWidth: true
                visible: page.kind === "username"
                hint: page.pageState ? page.pageState.texts.accountHint : ""
                keyTargets: [usernameKeys]
                suffix: Component {
                    MaterialIcon {
                        objectName: "username_copy_button"
                        name: "content_copy"
                        size: 20
                        MouseArea {
                            anchors.fill: parent
                            onClicked: page.pageState.copyUsername()
                        }
                    }
                }
            }
            Binding {
                target: usernameField.field
                property: "text"
                value: page.pageState ? page.pageState.username : ""
            }
            Connections {
                target: usernameField.field
                function onTextEdited() {
                    const caret = usernameField.field.cursorPosition
                    const kept = page.pageState.editUsername(usernameField.field.text)
                    if (kept !== usernameField.field.text) {
                        usernameField.field.text = kept
                        usernameField.field.cursorPosition = caret
                    }
                }
            }

            FormLabel { text: SharedViews.translate("password") }
            PasswordField {
                id: passwordField
                Layout.fillWidth: true
                textVisible: page.pageState ? page.pageState.passwordVisible : false
                text: page.pageState ? page.pageState.password : ""
                onSubmitted: page.pageState.enter("password")
                onToggleRequested: page.pageState.togglePasswordVisible()
                field.onTextEdited: page.pageState.editPassword(field.text)
            }

            FormLabel { text: SharedViews.translate("verification_code") }
            RowLayout {
                objectName: "code_image_row"
                visible: page.kind === "username"
                spacing: 12
                Item {
                    Layout.preferredWidth: 100
                    Layout.preferredHeight: 100
                    Image {
                        objectName: "code_image"
                        anchors.fill: parent
                        fillMode: Image.PreserveAspectFit
                        visible: page.pageState && !page.pageState.sending
                        source: page.pageState ? page.pageState.codeImage : ""
                    }
                    BusyIndicator {
                        objectName: "code_image_progress"
                        anchors.centerIn: parent
                        running: visible
                        visible: page.pageState && page.pageState.sending
                    }
                }
                MaterialIcon {
                    objectName: "code_reload_button"
                    name: "refresh"
                    size: 28
                    color: Brand.accentColor
                    visible: page.pageState && page.pageState.reloadShown
                    ToolTip.visible: reloadArea.containsMouse
                    ToolTip.text: "Reload"
                    MouseArea {
                        id: reloadArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: page.pageState.resendCode()
                    }
                }
            }
            InputField {
                id: codeField
                objectName: "verification_code_field"
                Layout.fillWidth: true
                hint: page.pageState ? page.pageState.texts.codeHint : ""
                keyTargets: [codeKeys]
                field.inputMethodHints: Qt.ImhDigitsOnly
            }
            Binding {
                target: codeField.field
                property: "text"
                value: page.pageState ? page.pageState.code : ""
            }
            Connections {
                target: codeField.field
                function onTextEdited() {
                    const kept = page.pageState.editCode(codeField.field.text)
                    if (kept !== codeField.field.text)
                        codeField.field.text = kept
                }
            }
            RowLayout {
                Layout.fillWidth: true
                visible: page.kind !== "username"
                spacing: 8
                Text {
                    font.family: Brand.fontFamily
                    color: Brand.foregroundColor
                    text: SharedViews.translate("code_not_receive")
                }
                Text {
                    id: resendButton
                    objectName: "code_resend_button"
                    readonly property bool available: page.pageState && page.pageState.countdown === 0
                    font.family: Brand.fontFamily
                    font.bold: true
                    color: available ? Brand.accentColor : Brand.foregroundColor
                    text: page.pageState ? page.pageState.texts.resendLabel : ""
                    MouseArea {
                        anchors.fill: parent
                        enabled: resendButton.available
                        onClicked: page.pageState.resendCode()
                    }
                }
                Item { Layout.fillWidth: true }
            }

            FormLabel {
                visible: page.registering
                text: page.pageState ? page.pageState.texts.referralLabel : ""
            }
            InputField {
                id: referralField
                objectName: "referral_field"
                Layout.fillWidth: true
                visible: page.registering
                hint: page.pageState ? page.pageState.texts.referralHint : ""
                keyTargets: [referralKeys]
                field.onTextEdited: page.pageState.editReferral(referralField.field.text)
            }
            Binding {
                target: referralField.field
                property: "text"
                value: page.pageState ? page.pageState.referral : ""
            }
            RowLayout {
                Layout.fillWidth: true
                visible: page.registering
                CheckBox {
                    id: newsletterBox
                    objectName: "newsletter_checkbox"
                    onToggled: page.pageState.toggleNewsletter()
                }
                Binding {
                    target: newsletterBox
                    property: "checked"
                    value: page.pageState ? page.pageState.newsletter : true
                }
                FormLabel {
                    objectName: "newsletter_label"
                    text: SharedViews.translate("signup_agreement_checkbox")
                    MouseArea {
                        anchors.fill: parent
                        onClicked: page.pageState.toggleNewsletter()
                    }
                }
            }

            FocusScope {
                id: submitHolder
                objectName: "register_submit_focus"
                Layout.fillWidth: true
                Layout.preferredHeight: submitButton.height
                activeFocusOnTab: true
                Keys.onPressed: function(event) {
                    if (((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && event.text.length > 0)
                            || event.key === Qt.Key_Select)
                        page.pageState.submit()
                    event.accepted = false
                }
                LoadingButton {
                    id: submitButton
                    objectName: "register_submit_button"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(currentWidth, submitHolder.width)
                    label: page.pageState ? page.pageState.texts.submitLabel : ""
                    progress: page.pageState && page.pageState.busy ? 1 : 0
                    onPressed: page.pageState.submit()
                }
            }
        }
    }
}
