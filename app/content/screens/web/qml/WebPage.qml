import QtQuick
import QtQuick.Controls
import Velmor.Style

// The in-app browser page: the address bar (a field; while it has the focus clear and
// search, otherwise reload, back and forward), a thin divider in the accent colour while
// the field has the focus, and the platform's web view filling the rest.
Rectangle {
    id: page
    objectName: "webPage"

    property QtObject pageState: null
    readonly property bool focusedBar: pageState !== null && pageState.addressFocused

    color: "#FFFFFFFF"

    Connections {
        target: page.pageState
        // The state drops the focus after a load; the field follows at once.
        function onAddressFocusedChanged() {
            if (!page.pageState.addressFocused && field.activeFocus)
                viewArea.forceActiveFocus()
        }
    }

    Row {
        id: bar
        objectName: "web_page_address_bar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 48

        TextField {
            id: field
            objectName: "web_page_address_field"
            width: bar.width - buttons.width
            height: bar.height
            verticalAlignment: TextInput.AlignVCenter
            leftPadding: 12
            color: "#FF000000"
            placeholderText: page.pageState ? page.pageState.hint : ""
            placeholderTextColor: "#8A000000"
            font.family: Brand.fontFamily
            font.pixelSize: 15
            selectByMouse: true
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            background: Rectangle { color: "#FFFFFFFF" }
            text: page.pageState ? page.pageState.address : ""
            onTextEdited: if (page.pageState) page.pageState.address = text
            onAccepted: if (page.pageState) page.pageState.loadAddress(text)
            onActiveFocusChanged: if (page.pageState) page.pageState.addressFocused = activeFocus
        }

        Row {
            id: buttons
            height: bar.height

            WebBarButton {
                objectName: "web_page_clear_button"
                anchors.verticalCenter: parent.verticalCenter
                visible: page.focusedBar
                codePoint: Brand.iconCodePoint("clear")
                onClicked: page.pageState.clearAddress()
            }
            WebBarButton {
                objectName: "web_page_search_button"
                anchors.verticalCenter: parent.verticalCenter
                visible: page.focusedBar
                codePoint: Brand.iconCodePoint("search")
                onClicked: page.pageState.loadAddress(field.text)
            }
            WebBarButton {
                objectName: "web_page_reload_button"
                anchors.verticalCenter: parent.verticalCenter
                visible: !page.focusedBar
                codePoint: Brand.iconCodePoint("refresh")
                onClicked: page.pageState.reload()
            }
            WebBarButton {
                objectName: "web_page_back_button"
                anchors.verticalCenter: parent.verticalCenter
                visible: !page.focusedBar
                enabled: page.pageState !== null && page.pageState.canGoBack
                codePoint: Brand.iconCodePoint("arrow_back")
                mirrorIcon: true
                onClicked: page.pageState.goBack()
            }
            WebBarButton {
                objectName: "web_page_forward_button"
                anchors.verticalCenter: parent.verticalCenter
                visible: !page.focusedBar
                enabled: page.pageState !== null && page.pageState.canGoForward
                codePoint: Brand.iconCodePoint("arrow_forward")
                mirrorIcon: true
                onClicked: page.pageState.goForward()
            }
        }
    }

    Rectangle {
        id: divider
        objectName: "web_page_divider"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: 1
        color: page.pageState ? page.pageState.dividerColor : "#12000000"
    }

    // The web view is made inside this item; without a web-view plugin it stays empty.
    Item {
        id: viewArea
        objectName: "web_page_view_area"
        anchors.top: divider.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        focus: true
        Component.onCompleted: if (page.pageState) page.pageState.attachView(viewArea)
    }
}
