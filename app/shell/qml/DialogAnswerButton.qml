import QtQuick
import Velmor.App
import QtQuick.Layouts
import Velmor.Style

// A full-width button in the brand's button look under a dialog's main button; it closes
// the dialog with its answer.
BrandButton {
    id: button
    objectName: "dialogAnswerButton"

    property QtObject dialogState: null
    property string label: ""
    property var answer: null

    look: "brand"
    text: label
    bold: true
    labelSize: 16
    Layout.fillWidth: true
    // Takes the width of the place it is shown in.
    readonly property bool fillsWidth: true
    onClicked: if (dialogState) dialogState.closeWith(answer)
}
