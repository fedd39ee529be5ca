import QtQuick
import QtQuick.Controls
import Velmor.Menus
import Velmor.Style

// The country: the detection switch, and the country in use, which opens the picker while
// the country is picked by hand.
ScreenAppBar {
    id: page
    objectName: "countryPage"

    property QtObject pageState: null
    readonly property bool ready: pageState !== null

    titleText: ready ? pageState.title : ""

    Column {
        anchors.fill: parent
        anchors.margins: 15
        spacing: 8

        Rectangle {
            objectName: "country_automatic_card"
            width: parent.width
            height: 56
            radius: Brand.cornerRadius
            color: Brand.cardFillColor

            Text {
                objectName: "country_automatic_label"
                anchors.left: parent.left
                anchors.right: automaticSwitch.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Brand.fontFamily
                font.pixelSize: 16
                color: Brand.foregroundColor
                text: page.ready ? page.pageState.automaticLabel : ""
            }
            Switch {
                id: automaticSwitch
                objectName: "country_automatic_switch"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                checked: page.ready && page.pageState.automatic
                // The state decides; the switch shows what it holds (a refusal keeps it off).
                onToggled: {
                    const wanted = checked
                    checked = Qt.binding(() => page.ready && page.pageState.automatic)
                    page.pageState.setAutomatic(wanted)
                }
            }
        }

        SettingsRow {
            objectName: "country_row"
            width: parent.width
            title: page.ready ? page.pageState.countryTitle : ""
            subtitle: page.ready ? page.pageState.countryName : ""
            arrow: page.ready && page.pageState.countryTappable
            enabled: page.ready && page.pageState.countryTappable
            onTapped: page.pageState.tapCountry()
        }
    }
}
