import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmor.Shell
import Velmor.Style

// The guest offer's whole body: the guest trial, "or", the sign-in with its description,
// and the sign-up link. Each button closes the dialog with its answer.
ColumnLayout {
    id: content
    objectName: "guestTrialContent"

    property QtObject dialogState: null
    property string guestLabel: ""
    property string guestDescription: ""
    property string orLabel: ""
    property string loginLabel: ""
    property string loginDescription: ""
    property string noAccountLabel: ""
    property string registerLabel: ""

    // Takes the width of the place it is shown in.
    readonly property bool fillsWidth: true
    spacing: 10

    BrandButton {
        objectName: "guest_trial_button"
        Layout.fillWidth: true
        text: content.guestLabel
        labelSize: 20
        bold: true
        onClicked: if (content.dialogState) content.dialogState.closeWith("guest")
    }
    Text {
        Layout.fillWidth: true
        text: content.guestDescription
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        font.family: Brand.fontFamily
    }
    RowLayout {
        Layout.fillWidth: true
        Rectangle { Layout.fillWidth: true; height: 1; color: Brand.dividerColor }
        Text { text: content.orLabel; font.family: Brand.fontFamily }
        Rectangle { Layout.fillWidth: true; height: 1; color: Brand.dividerColor }
    }
    BrandButton {
        objectName: "guest_login_button"
        Layout.fillWidth: true
        text: content.loginLabel
        onClicked: if (content.dialogState) content.dialogState.closeWith("login")
    }
    Text {
        Layout.fillWidth: true
        text: content.loginDescription
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        font.family: Brand.fontFamily
    }
    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        Text { text: content.noAccountLabel; font.bold: true; font.family: Brand.fontFamily }
        Button {
            objectName: "guest_register_button"
            flat: true
            text: content.registerLabel
            palette.buttonText: Brand.accentColor
            onClicked: if (content.dialogState) content.dialogState.closeWith("code")
        }
    }
}
