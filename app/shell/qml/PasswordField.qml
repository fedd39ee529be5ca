import QtQuick
import QtQuick.Controls
import Velmor.Style
import Velmor.Views

// The password field: obscured with "•" unless shown, "done" submits, and a toggle button
// over its end. The owner keeps the shown flag and flips it when the toggle asks.
Item {
    id: view
    objectName: "passwordFieldView"

    property bool textVisible: false
    // False: the toggle is disabled (owners switch it off while busy).
    property bool toggleEnabled: true
    property alias text: field.text
    readonly property alias field: field
    signal submitted()
    signal toggleRequested()

    implicitWidth: 300
    implicitHeight: field.implicitHeight

    TextField {
        id: field
        objectName: "password_field"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        rightPadding: toggle.width + 4
        echoMode: view.textVisible ? TextInput.Normal : TextInput.Password
        passwordCharacter: "\u2022"
        // Smart punctuation stays off while the text is hidden.
        inputMethodHints: view.textVisible ? Qt.ImhNone
                                           : (Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase)
        horizontalAlignment: TextInput.AlignLeft
        // Black on the white box, as every other field's text; the accent colour is for
        // the caret and the selection.
        color: "#FF000000"
        selectionColor: Brand.accentColor
        font.family: Brand.fontFamily
        placeholderText: SharedViews.translate("placeholder_pass", "")
        placeholderTextColor: "#8A000000"
        focus: false
        onAccepted: view.submitted()
        background: Rectangle {
            implicitHeight: 40
            color: "#FFFFFFFF"
            radius: 4
            border.width: 1
            border.color: "#FF000000"
        }
    }

    AbstractButton {
        id: toggle
        objectName: "password_visibility_toggle"
        anchors.right: parent.right
        anchors.verticalCenter: field.verticalCenter
        width: 40
        height: 40
        enabled: view.toggleEnabled
        onClicked: view.toggleRequested()
        ToolTip.visible: hovered
        ToolTip.text: SharedViews.translate("password_visiblility_toggle")
        contentItem: MaterialIcon {
            name: view.textVisible ? "visibility" : "visibility_off"
            size: 24
            color: toggle.enabled ? "#8A000000" : "#42000000"
        }
        background: Item {}
    }
}
