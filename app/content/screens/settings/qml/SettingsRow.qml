import QtQuick
import QtQuick.Layouts
import Velmor.Shell
import Velmor.Style

// One card of the settings pages: a title, an optional second line and, when `arrow`, a
// trailing arrow; `tapped` when `enabled` and clicked anywhere on the card.
Rectangle {
    id: card

    property string title: ""
    property string subtitle: ""
    property color subtitleColor: Brand.secondaryTextColor
    property bool arrow: true
    signal tapped()

    implicitHeight: lines.implicitHeight + 28
    radius: Brand.cornerRadius
    color: Brand.cardFillColor

    MouseArea {
        objectName: "settings_row_tap"
        anchors.fill: parent
        enabled: card.enabled
        onClicked: card.tapped()
    }

    ColumnLayout {
        id: lines
        anchors.left: parent.left
        anchors.right: chevron.left
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Text {
            objectName: "settings_row_title"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Brand.fontFamily
            font.pixelSize: 16
            color: Brand.foregroundColor
            text: card.title
        }
        Text {
            objectName: "settings_row_subtitle"
            Layout.fillWidth: true
            visible: card.subtitle !== ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Brand.fontFamily
            font.pixelSize: 13
            color: card.subtitleColor
            text: card.subtitle
        }
    }

    MaterialIcon {
        id: chevron
        objectName: "settings_row_arrow"
        visible: card.arrow
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron_right"
        mirrorInRtl: true
        size: 22
        color: Brand.secondaryColor
    }
}
