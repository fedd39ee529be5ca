import QtQuick
import QtQuick.Controls
import Velmor.Shell
import Velmor.Style

// The country picker: a sheet from the bottom as tall as the window less the space above
// it, with the search field and the countries named in the current language; a tap picks.
Item {
    id: sheet
    objectName: "countryPickerSheet"

    property QtObject pageState: null
    readonly property bool ready: pageState !== null

    focus: true
    Keys.onEscapePressed: (event) => { event.accepted = true; if (sheet.ready) sheet.pageState.close() }

    MouseArea {
        objectName: "country_picker_backdrop"
        anchors.fill: parent
        onClicked: sheet.pageState.close()
    }

    Rectangle {
        id: card
        objectName: "country_picker_card"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.max(0, sheet.height - (sheet.ready ? sheet.pageState.topInset : 0))
        radius: 16
        color: Brand.dialogColor

        // Taps on the card stay on it.
        MouseArea { anchors.fill: parent }

        Rectangle {
            id: searchBox
            objectName: "country_picker_search_box"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 16
            height: 40
            radius: 20
            color: "#14000000"

            MaterialIcon {
                id: searchIcon
                objectName: "country_picker_search_icon"
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                size: 20
                color: "#8A000000"
            }
            TextField {
                objectName: "country_picker_search"
                anchors.left: searchIcon.right
                anchors.right: parent.right
                anchors.leftMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                background: null
                color: "#DD000000"
                font.family: Brand.fontFamily
                font.pixelSize: 15
                placeholderText: sheet.ready ? sheet.pageState.searchLabel : ""
                text: sheet.ready ? sheet.pageState.search : ""
                onTextEdited: sheet.pageState.search = text
            }
        }

        ListView {
            objectName: "country_picker_list"
            anchors.top: searchBox.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.topMargin: 8
            clip: true
            model: sheet.ready ? sheet.pageState.countries : []

            delegate: Item {
                id: entry
                required property var modelData
                objectName: modelData.objectName
                width: ListView.view.width
                height: 44

                MouseArea {
                    objectName: "country_picker_tap"
                    anchors.fill: parent
                    onClicked: sheet.pageState.pick(entry.modelData.code)
                }
                Text {
                    objectName: "country_picker_name"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 20
                    anchors.rightMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Brand.fontFamily
                    font.pixelSize: 15
                    color: "#DD000000"
                    text: entry.modelData.name
                }
            }
        }
    }
}
