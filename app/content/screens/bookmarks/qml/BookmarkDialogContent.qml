import QtQuick
import Velmor.Shell
import Velmor.Style

// The add-bookmark dialog's body: the name field with its hint, and the link field whose
// label carries "required" while the link is empty.
Column {
    id: body
    objectName: "bookmarkDialogContent"

    property QtObject form: null
    property QtObject dialogState: null
    // Takes the width of the dialog's content.
    readonly property bool fillsWidth: true

    spacing: 6

    Text {
        objectName: "bookmark_name_label"
        text: body.form ? body.form.nameLabel : ""
        font.family: Brand.fontFamily
        font.pixelSize: 14
        color: "#FF000000"
    }
    InputField {
        id: nameField
        objectName: "bookmark_name_field"
        width: parent.width
        hint: body.form ? body.form.nameHint : ""
        field.onTextEdited: body.form.setName(nameField.field.text)
        Component.onCompleted: nameField.field.forceActiveFocus()
    }
    Item { width: 1; height: 4 }
    Row {
        spacing: 6
        Text {
            objectName: "bookmark_link_label"
            anchors.baseline: required.baseline
            text: body.form ? body.form.linkLabel : ""
            font.family: Brand.fontFamily
            font.pixelSize: 14
            color: "#FF000000"
        }
        Text {
            id: required
            objectName: "bookmark_link_required"
            visible: body.form ? body.form.linkEmpty : true
            text: body.form ? body.form.requiredText : ""
            font.family: Brand.fontFamily
            font.pixelSize: 10
            color: "#FFF44336"
        }
    }
    InputField {
        id: linkField
        objectName: "bookmark_link_field"
        width: parent.width
        field.onTextEdited: body.form.setLink(linkField.field.text)
        field.onAccepted: linkField.field.focus = false
    }
}
