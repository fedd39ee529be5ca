import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmor.Account
import Velmor.Menus
import Velmor.Shell
import Velmor.Style
import Velmor.Views

// The code request page: logo, title, the label and the entry of the current method, the
// send button, the other methods under a divider (sign-up only) and the login link. The
// state holds the entries and runs the send action; Enter in an entry or on the focused
// send button runs it too.
ScreenAppBar {
    id: page
    objectName: "codeRequestPage"

    property QtObject pageState: null
    // Shows the phone entry with its country picker open.
    property bool phonePickerOpen: false
    readonly property string method: pageState ? pageState.method : "email"
    readonly property bool ownUsername: pageState ? pageState.selectedSuggestion < 0 : true

    // Enter in the username field runs the send action.
    Item {
        id: usernameKeys
        Keys.onPressed: function(event) {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                page.pageState.send()
                event.accepted = true
            }
        }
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
                objectName: "code_logo"
                // Scaled into the column: a wide logo must not widen the form.
                Layout.fillWidth: true
                Layout.preferredHeight: 72
                fillMode: Image.PreserveAspectFit
                source: page.pageState ? page.pageState.logo : ""
                visible: source.toString() !== ""
            }
            Text {
                objectName: "code_title"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.bold: true
                font.pixelSize: 22
                font.family: Brand.fontFamily
                color: Brand.foregroundColor
                text: page.pageState ? page.pageState.texts.title : ""
            }
            Text {
                objectName: "code_label"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.bold: true
                font.family: Brand.fontFamily
                color: Brand.foregroundColor
                text: page.pageState ? page.pageState.texts.label : ""
            }

            PhoneEntry {
                id: phoneEntry
                objectName: "phone_field"
                Layout.fillWidth: true
                visible: page.method === "phone"
                entry: page.pageState ? page.pageState.phone : null
                pickerOpenAtStart: page.phonePickerOpen
                hint: page.pageState ? page.pageState.texts.phoneHint : ""
            }
            EmailCompletionField {
                id: emailField
                objectName: "email_field"
                Layout.fillWidth: true
                visible: page.method === "email"
                completion: page.pageState ? page.pageState.email : null
                hint: page.pageState ? page.pageState.texts.emailHint : ""
            }

            // The username: the suggestions as radio choices, the last one for an own name.
            ColumnLayout {
                objectName: "username_suggestions"
                Layout.fillWidth: true
                visible: page.method === "username" && page.pageState && page.pageState.suggestions.length > 0
                spacing: 0
                Repeater {
                    model: page.pageState ? page.pageState.suggestions : []
                    delegate: RadioButton {
                        required property int index
                        required property var modelData
                        objectName: "username_suggestion_" + index
                        Layout.fillWidth: true
                        text: modelData
                        font.family: Brand.fontFamily
                        checked: page.pageState && page.pageState.selectedSuggestion === index
                        onClicked: page.pageState.chooseSuggestion(index)
                    }
                }
                RadioButton {
                    objectName: "username_suggestion_own"
                    Layout.fillWidth: true
                    text: SharedViews.translate("create_username_option")
                    font.family: Brand.fontFamily
                    checked: page.ownUsername
                    onClicked: page.pageState.chooseSuggestion(-1)
                }
            }
            InputField {
                id: usernameField
                objectName: "username_field"
                Layout.fillWidth: true
                visible: page.method === "username" && page.ownUsername
                hint: page.pageState ? page.pageState.texts.usernameHint : ""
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
            Text {
                objectName: "username_requirements"
                Layout.fillWidth: true
                visible: usernameField.visible
                wrapMode: Text.Wrap
                font.family: Brand.fontFamily
                font.pixelSize: 12
                color: "#8A000000"
                text: SharedViews.translate("valid_username_req_title")
            }

            FocusScope {
                id: sendHolder
                objectName: "verification_submit_focus"
                Layout.fillWidth: true
                Layout.preferredHeight: sendButton.height
                activeFocusOnTab: true
                Keys.onPressed: function(event) {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && event.text.length > 0)
                        page.pageState.send()
                    event.accepted = false
                }
                LoadingButton {
                    id: sendButton
                    objectName: "verification_submit_button"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(currentWidth, sendHolder.width)
                    label: page.pageState ? page.pageState.texts.sendLabel : ""
                    progress: page.pageState && page.pageState.busyButton === "send" ? 1 : 0
                    onPressed: page.pageState.send()
                }
            }

            // The other methods (sign-up with at least two).
            RowLayout {
                objectName: "code_divider"
                Layout.fillWidth: true
                visible: page.pageState && page.pageState.methodButtons.length > 0
                Rectangle { Layout.fillWidth: true; height: 1; color: "#1F000000" }
                Text {
                    font.family: Brand.fontFamily
                    color: Brand.foregroundColor
                    text: SharedViews.translate("connect_or_label")
                }
                Rectangle { Layout.fillWidth: true; height: 1; color: "#1F000000" }
            }
            Repeater {
                model: page.pageState ? page.pageState.methodButtons : []
                delegate: LoadingButton {
                    required property var modelData
                    objectName: modelData.key
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: Math.min(currentWidth, column.width)
                    label: modelData.label
                    progress: page.pageState && modelData.kind === "username" && page.pageState.busyButton === "username" ? 1 : 0
                    onPressed: page.pageState.switchMethod(modelData.kind)
                }
            }

            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                Text {
                    font.family: Brand.fontFamily
                    color: Brand.foregroundColor
                    text: SharedViews.translate("has_account")
                }
                Text {
                    objectName: "code_login_link"
                    font.family: Brand.fontFamily
                    font.underline: true
                    color: Brand.accentTextColor
                    text: SharedViews.translate("login")
                    MouseArea { anchors.fill: parent; onClicked: page.pageState.openLogin() }
                }
            }
        }
    }
}
