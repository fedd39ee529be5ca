import QtQuick

// A button in one of the brand's looks, as wide as the dialog's content, that closes the
// dialog it sits in with `answer`.
BrandButton {
    id: answerButton
    objectName: "dialogAnswerButton"

    property QtObject dialogState: null
    property var answer: null
    readonly property bool fillsWidth: true
    wrapLabel: true

    onClicked: {
        if (dialogState)
            dialogState.closeWith(answer)
    }
}
