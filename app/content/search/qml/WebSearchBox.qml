import QtQuick
import QtQuick.Controls
import Velmor.Shell
import Velmor.Style

// The web search box: a raised rounded box with a leading mark, the field and a search
// button; submitting or pressing the button opens the text (the host hands over the state).
// A tap outside the field takes the focus away.
Item {
    id: box
    objectName: "webSearchBox"

    property QtObject boxState: null
    readonly property bool brello: boxState ? boxState.brello : true

    implicitWidth: 320
    implicitHeight: 52

    // Below the box: a tap anywhere outside the field drops whatever holds the focus.
    MouseArea {
        objectName: "web_search_box_outside"
        parent: box.Window.contentItem ? box.Window.contentItem : box
        anchors.fill: parent
        z: -1
        onPressed: function(mouse) {
            if (field.activeFocus)
                field.focus = false
            mouse.accepted = false
        }
    }

    Rectangle {
        id: shadow
        anchors.fill: frame
        anchors.topMargin: 2
        radius: frame.radius
        color: "#1F000000"
    }

    Rectangle {
        id: frame
        objectName: "web_search_box_frame"
        anchors.fill: parent
        radius: box.boxState ? box.boxState.cornerRadius : 8
        color: "#FFFFFFFF"
        border.width: 1
        border.color: box.boxState ? box.boxState.borderColor : "#FF000000"

        // The leading mark: the web, which the field opens; the search itself is the
        // trailing button's.
        MaterialIcon {
            id: mark
            objectName: "web_search_box_mark"
            name: "public"
            size: 24
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            color: box.brello ? "#FF000000" : Brand.accentColor
        }

        TextField {
            id: field
            objectName: "web_search_box_field"
            anchors.left: mark.right
            anchors.leftMargin: 8
            anchors.right: button.left
            anchors.verticalCenter: parent.verticalCenter
            color: "#FF000000"
            font.family: Brand.fontFamily
            font.pixelSize: 16
            topPadding: 10
            bottomPadding: 10
            placeholderText: box.boxState ? box.boxState.hint : ""
            placeholderTextColor: "#8A000000"
            selectByMouse: true
            background: Item {}
            text: box.boxState ? box.boxState.text : ""
            onTextEdited: if (box.boxState) box.boxState.text = text
            onAccepted: if (box.boxState) box.boxState.submit()
            onActiveFocusChanged: if (box.boxState) box.boxState.focused = activeFocus
        }

        ToolButton {
            id: button
            objectName: "web_search_box_button"
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            width: 42
            height: 42
            focusPolicy: Qt.NoFocus
            contentItem: MaterialIcon {
                name: "search"
                size: 30
                color: "#FF000000"
            }
            onClicked: if (box.boxState) box.boxState.submit()
        }
    }
}
