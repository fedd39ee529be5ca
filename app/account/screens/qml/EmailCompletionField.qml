import QtQuick
import QtQuick.Controls
import Velmor.Account
import Velmor.Shell
import Velmor.Style

// The e-mail entry with mail-domain completion. The page hands over its completion state
// (the text controller), the hint and its objectName; the domains offered for the text
// open in a list under the field, inside the field's own height, so the list pushes what
// follows down instead of covering it and a click there reaches what was clicked. The
// arrow keys move the highlight, which is drawn in the focus colour and kept in the middle
// of the list; Enter and a pointer choice go to the state; Escape and the focus leaving
// the field close the list.
Item {
    id: view
    objectName: "emailCompletionField"

    property EmailCompletionState completion: null
    property string hint: ""
    property bool disabled: false
    property string errorText: ""
    readonly property alias field: input.field
    readonly property bool listShown: view.completion !== null && view.completion.suggestions.length > 0
                                      && input.field.activeFocus

    implicitWidth: 300
    implicitHeight: input.implicitHeight + (view.listShown ? suggestionsBox.height + 2 : 0)

    InputField {
        id: input
        anchors.left: parent.left
        anchors.right: parent.right
        hint: view.hint
        disabled: view.disabled
        errorText: view.errorText
        keyTargets: [keys]
    }

    Binding {
        target: input.field
        property: "text"
        value: view.completion ? view.completion.text : ""
    }

    Connections {
        target: input.field
        function onTextEdited() {
            if (view.completion)
                view.completion.edit(input.field.text)
        }
    }

    Connections {
        target: input.field
        function onActiveFocusChanged() {
            if (!input.field.activeFocus && view.completion)
                view.completion.dismiss()
        }
    }

    Connections {
        target: view.completion
        function onFocusRequested() {
            input.field.forceActiveFocus()
            input.field.cursorPosition = input.field.length
        }
    }

    // The keys the list takes while it is open, ahead of the field's own handling.
    Item {
        id: keys
        Keys.onPressed: function(event) {
            if (!view.completion)
                return
            if (event.key === Qt.Key_Down && view.listShown) {
                view.completion.highlightNext()
                event.accepted = true
            } else if (event.key === Qt.Key_Up && view.listShown) {
                view.completion.highlightPrevious()
                event.accepted = true
            } else if (event.key === Qt.Key_Escape && view.listShown) {
                view.completion.dismiss()
                event.accepted = true
            } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                view.completion.submit()
                event.accepted = true
            }
        }
    }

    Rectangle {
        id: suggestionsBox
        objectName: "emailSuggestionsBox"
        y: input.implicitHeight + 2
        width: view.width
        height: list.height
        visible: view.listShown
        color: "#FFFFFFFF"
        radius: 4
        border.width: 1
        border.color: "#1F000000"

        ListView {
            id: list
            objectName: "emailSuggestions"
            width: parent.width
            height: Math.min(count * 40, 200)
            clip: true
            model: view.completion ? view.completion.suggestions : []
            currentIndex: view.completion ? view.completion.highlightedIndex : -1
            onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Center)
            boundsBehavior: Flickable.StopAtBounds

            delegate: ItemDelegate {
                id: suggestion
                required property int index
                required property var modelData
                objectName: "emailSuggestion_" + index
                width: ListView.view.width
                height: 40
                focusPolicy: Qt.NoFocus
                text: modelData
                font.family: Brand.fontFamily
                // The toolkit's focus colour for the highlighted option.
                background: Rectangle {
                    color: suggestion.index === list.currentIndex ? "#1F000000" : "transparent"
                }
                contentItem: Text {
                    text: suggestion.modelData
                    leftPadding: 8
                    verticalAlignment: Text.AlignVCenter
                    font.family: Brand.fontFamily
                    font.pixelSize: 14
                    color: "#DD000000"
                }
                onClicked: view.completion.choose(index)
            }
        }
    }
}
