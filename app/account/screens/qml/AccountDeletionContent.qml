import QtQuick
import Velmor.Shell
import Velmor.Style

// The body of the account deletion's confirmation: the message, the instruction, the field
// for the confirmation phrase and, while the field holds something else, the error line.
Column {
    id: body
    objectName: "accountDeletionContent"

    property QtObject confirmation: null
    property QtObject dialogState: null
    // Takes the width of the dialog's content.
    readonly property bool fillsWidth: true

    spacing: 0

    Loader {
        width: parent.width
        active: body.confirmation !== null && body.confirmation.message !== ""
        visible: active
        sourceComponent: body.confirmation && body.confirmation.messageHtml ? messageHtml : messageText
    }
    Item { width: 1; height: 10 }
    Loader {
        width: parent.width
        active: body.confirmation !== null && body.confirmation.instruction !== ""
        visible: active
        sourceComponent: body.confirmation && body.confirmation.instructionHtml ? instructionHtml : instructionText
    }
    Item { width: 1; height: 10 }
    InputField {
        id: phraseField
        objectName: "delete_confirmation_field"
        width: parent.width
        text: body.confirmation ? body.confirmation.text : ""
        field.onTextEdited: body.confirmation.setText(phraseField.field.text)
        // The keyboard's done action: the field lets go of the focus.
        field.onAccepted: phraseField.field.focus = false
        Component.onCompleted: phraseField.field.forceActiveFocus()
    }
    Item { width: 1; height: 5 }
    Text {
        objectName: "delete_confirmation_error"
        width: parent.width
        visible: body.confirmation !== null && body.confirmation.errorShown
        text: body.confirmation ? body.confirmation.errorText : ""
        wrapMode: Text.Wrap
        font.family: Brand.fontFamily
        font.pixelSize: 14
        color: "#FFF44336"
    }

    Component {
        id: messageText
        DialogText { text: body.confirmation.message; size: 16; bold: true; format: Text.PlainText }
    }
    Component {
        id: messageHtml
        DialogHtml { text: body.confirmation.message; size: 16 }
    }
    Component {
        id: instructionText
        DialogText {
            text: body.confirmation.instruction
            size: 14
            format: Text.PlainText
            horizontalAlignment: Text.AlignLeft
        }
    }
    Component {
        id: instructionHtml
        DialogHtml { text: body.confirmation.instruction; size: 14 }
    }
}
