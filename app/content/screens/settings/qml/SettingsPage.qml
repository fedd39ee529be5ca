import QtQuick
import Velmor.Menus
import Velmor.Style

// The settings list: one card a row (title, optional second line, trailing arrow); a tap
// anywhere on a card opens the row's page.
ScreenAppBar {
    id: page
    objectName: "settingsPage"

    property QtObject pageState: null

    titleText: pageState ? pageState.title : ""
    scrollTarget: list

    ListView {
        id: list
        objectName: "settings_list"
        anchors.fill: parent
        anchors.leftMargin: 15
        anchors.rightMargin: 15
        topMargin: 10
        bottomMargin: 10
        spacing: 8
        clip: true
        model: page.pageState ? page.pageState.rows : []
        onContentYChanged: page.verticalScrolled(contentY + topMargin)

        delegate: SettingsRow {
            required property var modelData
            required property int index
            width: ListView.view.width
            objectName: modelData.objectName
            title: modelData.title
            subtitle: modelData.subtitle
            subtitleColor: modelData.dimmed ? Brand.secondaryColor : modelData.subtitleColor
            onTapped: page.pageState.open(index)
        }
    }
}
