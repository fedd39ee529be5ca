import QtQuick
import QtQuick.Controls
import Velmor.Style
import Velmor.Views

// A text field with the app's input decoration: hint, error text below it in the look's
// red, white fill (grey when shown as disabled; the field still takes input), a 1-unit
// black outline with 4-unit corners, and an optional view at its end.
Item {
    id: view
    objectName: "inputField"

    property string hint: ""
    property bool disabled: false
    property string errorText: ""
    property Component suffix: null
    // Items that see the field's key presses before the field does.
    property list<Item> keyTargets
    property alias text: field.text
    readonly property alias field: field
    readonly property var decoration: {
        Brand.isBrello // follow style changes
        return SharedViews.inputDecoration(hint, disabled, errorText)
    }

    implicitWidth: 300
    implicitHeight: field.implicitHeight + (error.visible ? error.implicitHeight + 4 : 0)

    TextField {
        id: field
        objectName: "inputFieldText"
        anchors.left: parent.left
        anchors.right: parent.right
        placeholderText: view.decoration.hint
        placeholderTextColor: "#8A000000"
        color: "#FF000000"
        font.family: Brand.fontFamily
        rightPadding: suffixLoader.item ? suffixLoader.width + 8 : 8
        Keys.forwardTo: view.keyTargets
        topPadding: 8
        bottomPadding: 8
        background: Rectangle {
            implicitHeight: 40
            color: view.decoration.fill
            radius: view.decoration.radius
            border.width: view.decoration.borderWidth
            border.color: view.decoration.borderColor
        }
    }

    Loader {
        id: suffixLoader
        anchors.right: field.right
        anchors.rightMargin: 4
        anchors.verticalCenter: field.verticalCenter
        sourceComponent: view.suffix
    }

    Text {
        id: error
        objectName: "inputFieldError"
        anchors.top: field.bottom
        anchors.topMargin: 4
        anchors.left: parent.left
        anchors.right: parent.right
        visible: view.decoration.hasError
        text: view.decoration.errorText
        wrapMode: Text.Wrap
        font.family: Brand.fontFamily
        font.pixelSize: 12
        color: view.decoration.errorColor
    }
}
