import QtQuick
import QtQuick.Controls
import Velmor.Shell
import Velmor.Style

// The code-send button of a contact section, or, once a code was sent, the code field, the
// resend button with its countdown and the confirm button. Enter on a focused button runs
// it and is passed on.
Column {
    id: step

    property QtObject section: null
    readonly property bool codeSent: section !== null && section.codeSent
    readonly property alias codeField: codeInput.field

    spacing: 0

    function isEnter(event) {
        return event.key === Qt.Key_Return || event.key === Qt.Key_Enter
    }

    FocusScope {
        id: sendHolder
        objectName: "code_send_focus"
        visible: !step.codeSent
        width: parent.width
        height: visible ? sendButton.height : 0
        activeFocusOnTab: visible
        Keys.onPressed: function(event) {
            if (step.isEnter(event))
                step.section.sendCode()
            event.accepted = false
        }
        LoadingButton {
            id: sendButton
            objectName: "code_send_button"
            anchors.horizontalCenter: parent.horizontalCenter
            label: step.section ? step.section.texts.codeSend : ""
            labelSize: 16
            progress: step.section && step.section.sendBusy ? 1 : 0
            Behavior on progress { NumberAnimation { duration: 1000 } }
            onPressed: step.section.sendCode()
        }
    }

    InputField {
        id: codeInput
        objectName: "verification_code_field"
        visible: step.codeSent
        width: parent.width
        hint: step.section ? step.section.texts.codeHint : ""
        text: step.section ? step.section.code : ""
        field.inputMethodHints: Qt.ImhDigitsOnly
        field.validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
        field.onTextEdited: step.section.setCode(codeInput.field.text)
        field.onAccepted: step.section.confirmChange()
    }
    Item { width: 1; height: step.codeSent ? 7 : 0 }
    Text {
        visible: step.codeSent
        width: parent.width
        text: step.section ? step.section.texts.codeNotReceive : ""
        font.family: Brand.fontFamily
        font.pixelSize: 14
        color: "#8A000000"
        wrapMode: Text.Wrap
    }
    Button {
        id: resendButton
        objectName: "code_resend_button"
        visible: step.codeSent
        flat: true
        enabled: step.section !== null && step.section.resendEnabled
        text: step.section ? step.section.resendLabel : ""
        onClicked: step.section.sendCode()
        contentItem: Text {
            text: resendButton.text
            font.family: Brand.fontFamily
            font.pixelSize: 14
            color: resendButton.enabled ? Brand.accentColor : "#61000000"
        }
        background: Item {}
    }
    Item { width: 1; height: step.codeSent ? 15 : 0 }
    FocusScope {
        id: confirmHolder
        objectName: "confirm_focus"
        visible: step.codeSent
        width: parent.width
        height: visible ? confirmButton.height : 0
        activeFocusOnTab: visible
        Keys.onPressed: function(event) {
            if (step.isEnter(event))
                step.section.confirmChange()
            event.accepted = false
        }
        LoadingButton {
            id: confirmButton
            objectName: "confirm_change_button"
            anchors.horizontalCenter: parent.horizontalCenter
            label: step.section ? step.section.texts.confirmChange : ""
            labelSize: 16
            progress: step.section && step.section.confirmBusy ? 1 : 0
            Behavior on progress { NumberAnimation { duration: 1000 } }
            onPressed: step.section.confirmChange()
        }
    }
}
