import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmor.Account
import Velmor.Shell
import Velmor.Style
import Velmor.Views

// The phone entry: the country button (flag and dial code) that opens the picker, and the
// field with the national part of the number. The page hands over the entry's state, the
// hint and its objectName (the element key). Edits go to the state, which may replace the
// text and place the caret; Enter goes to the state's submit.
Item {
    id: view
    objectName: "phoneEntry"

    property PhoneEntryState entry: null
    property string hint: ""
    // Opens the picker as soon as the entry is shown.
    property bool pickerOpenAtStart: false
    readonly property alias field: input.field
    readonly property alias pickerOpen: picker.opened

    function openPicker() {
        if (view.entry)
            view.entry.search = ""
        picker.open()
        search.field.forceActiveFocus()
    }

    implicitWidth: 300
    implicitHeight: input.implicitHeight
    Component.onCompleted: if (pickerOpenAtStart) Qt.callLater(openPicker)

    RowLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 8

        Rectangle {
            id: countryButton
            objectName: "phoneCountryButton"
            Layout.preferredWidth: countryRow.implicitWidth + 16
            Layout.preferredHeight: input.field.height
            radius: 4
            border.width: 1
            border.color: "#FF000000"
            color: "#FFFFFFFF"
            RowLayout {
                id: countryRow
                anchors.centerIn: parent
                spacing: 4
                Image {
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 16
                    fillMode: Image.PreserveAspectFit
                    source: view.entry ? view.entry.flag : ""
                    visible: status === Image.Ready
                }
                Text {
                    objectName: "phoneDialCode"
                    font.family: Brand.fontFamily
                    font.pixelSize: 14
                    color: "#FF000000"
                    text: view.entry ? view.entry.dialCode : ""
                }
                MaterialIcon {
                    name: "arrow_drop_down"
                    size: 18
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: view.openPicker()
            }
        }

        InputField {
            id: input
            Layout.fillWidth: true
            hint: view.hint
            keyTargets: [keys]
            field.inputMethodHints: Qt.ImhDialableCharactersOnly
        }
    }

    Binding {
        target: input.field
        property: "text"
        value: view.entry ? view.entry.text : ""
    }

    Connections {
        target: input.field
        function onTextEdited() {
            if (view.entry)
                view.entry.edit(input.field.text, input.field.cursorPosition)
        }
    }

    Connections {
        target: view.entry
        function onTextReplaced(cursor) {
            input.field.text = view.entry.text
            input.field.cursorPosition = cursor >= 0 ? cursor : input.field.length
        }
    }

    Item {
        id: keys
        Keys.onPressed: function(event) {
            if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && view.entry) {
                view.entry.submit()
                event.accepted = true
            }
        }
    }

    // The country picker: the offered countries in list order, searched by name and dial code.
    Popup {
        id: picker
        objectName: "phoneCountryPicker"
        parent: Overlay.overlay
        modal: true
        focus: true
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        width: parent ? Math.min(parent.width - 32, 380) : 380
        height: parent ? Math.min(parent.height - 64, 520) : 520
        padding: 12
        background: Rectangle {
            color: "#FFFFFFFF"
            radius: 8
        }

        contentItem: ColumnLayout {
            spacing: 8
            InputField {
                id: search
                objectName: "country_dial_code_search"
                Layout.fillWidth: true
                hint: SharedViews.translate("country_dial_code_search")
                field.onTextEdited: if (view.entry) view.entry.search = search.field.text
            }
            Binding {
                target: search.field
                property: "text"
                value: view.entry ? view.entry.search : ""
            }
            ListView {
                id: countries
                objectName: "phoneCountries"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: view.entry ? view.entry.countries : []
                boundsBehavior: Flickable.StopAtBounds
                delegate: ItemDelegate {
                    id: country
                    required property var modelData
                    objectName: "phoneCountry_" + modelData.isoCode
                    width: ListView.view.width
                    height: 44
                    focusPolicy: Qt.NoFocus
                    contentItem: RowLayout {
                        spacing: 8
                        Image {
                            Layout.preferredWidth: 28
                            Layout.preferredHeight: 20
                            fillMode: Image.PreserveAspectFit
                            source: country.modelData.flag
                            visible: status === Image.Ready
                        }
                        Text {
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                            font.family: Brand.fontFamily
                            font.pixelSize: 14
                            color: "#DD000000"
                            text: country.modelData.name
                        }
                        Text {
                            font.family: Brand.fontFamily
                            font.pixelSize: 14
                            color: "#8A000000"
                            text: country.modelData.dialCode
                        }
                    }
                    onClicked: {
                        view.entry.pickCountry(modelData.isoCode)
                        picker.close()
                        input.field.forceActiveFocus()
                    }
                }
            }
        }
    }
}
