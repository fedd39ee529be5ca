import QtQuick
import QtQuick.Window
import Velmor.Account
import Velmor.App

// The e-mail entry with its domain list open: a local part and "@" typed, the second
// domain highlighted; below it a field whose typed domain leaves one candidate.
Item {
    // The list shows while the field has the focus, which needs the active window.
    readonly property bool windowActive: Window.active
    onWindowActiveChanged: if (windowActive) field.field.forceActiveFocus()

    EmailCompletionState {
        id: open
        text: "ann@"
        Component.onCompleted: highlightNext()
    }
    EmailCompletionState {
        id: narrowed
        text: "bob@out"
    }

    Column {
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 14

        SheetTitle { text: "EmailCompletionField: typed domain and its candidates" }
        EmailCompletionField {
            id: field
            objectName: "email_field"
            width: parent.width
            hint: "E-mail"
            completion: open
        }
    }

    Column {
        x: 12
        y: 400
        width: parent.width - 24
        spacing: 14

        SheetTitle { text: "a field without focus shows no list" }
        EmailCompletionField {
            width: parent.width
            hint: "E-mail"
            completion: narrowed
        }
    }
}
