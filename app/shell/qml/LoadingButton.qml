import QtQuick
import Velmor.Style
import Velmor.Views

// A button that shrinks into a spinner while its owner works. The owner drives `progress`
// (0 to 1) with its own animation: forward when the work starts, reset when it ends.
FocusScope {
    id: button
    objectName: "loadingButton"

    property string label: ""
    property real progress: 0
    property real labelSize: 20
    // Undefined: black in the Brello look, white in the Zorvane look.
    property var labelColor: undefined
    // {color, borderColor, borderWidth, radius}; null: the brand's look.
    property var decoration: null
    // False: the button is inert.
    property bool interactive: true
    signal pressed()

    readonly property alias currentWidth: state.width
    readonly property alias showsSpinner: state.showsSpinner

    width: state.width
    height: 50
    activeFocusOnTab: interactive

    LoadingButtonState {
        id: state
        progress: button.progress
        focused: button.activeFocus
        hasLabelColorOption: button.labelColor !== undefined
        labelColorOption: button.labelColor === undefined ? "black" : button.labelColor
    }

    Rectangle {
        id: box
        objectName: "loadingButtonBox"
        anchors.fill: parent
        readonly property bool custom: button.decoration !== null && button.decoration !== undefined
        color: custom ? (button.decoration.color || "transparent") : state.fill
        border.width: custom ? (button.decoration.borderWidth || 0) : state.borderWidth
        border.color: custom ? (button.decoration.borderColor || "transparent") : state.borderColor
        radius: custom && button.decoration.radius !== undefined ? button.decoration.radius
                                                                 : (state.radius < 0 ? height / 2 : state.radius)
    }

    // The press feedback: the accent at 10 %.
    Rectangle {
        anchors.fill: parent
        radius: Math.min(70, height / 2)
        color: Qt.rgba(Brand.accentColor.r, Brand.accentColor.g, Brand.accentColor.b, 0.1)
        visible: tap.pressed
    }

    Text {
        objectName: "loadingButtonLabel"
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        visible: !state.showsSpinner
        text: button.label
        elide: Text.ElideRight
        maximumLineCount: 1
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.family: Brand.fontFamily
        font.pixelSize: button.labelSize
        font.weight: Font.Bold
        color: state.labelColor
    }

    ProgressRing {
        objectName: "loadingButtonSpinner"
        anchors.centerIn: parent
        width: 30
        height: 30
        visible: state.showsSpinner
        strokeWidth: 1
        color: state.spinnerColor
    }

    MouseArea {
        id: tap
        anchors.fill: parent
        enabled: button.interactive
        onClicked: button.pressed()
    }

    Keys.onReturnPressed: if (interactive) button.pressed()
    Keys.onEnterPressed: if (interactive) button.pressed()
    Keys.onSpacePressed: if (interactive) button.pressed()
}
